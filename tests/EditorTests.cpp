/*
 * Tests for the editor's window: where its layout puts each rectangle at given sizes, when it
 * turns compact, its resize limits, the header and status geometry and the pixels that the
 * painters draw into it, what its timer shows, how its combo boxes map to parameters, the hold
 * button's gestures, keyboard focus, the knobs' value boxes, the learn button, knob resets, the
 * support link, and repeated opening and closing while audio runs. EditorTest builds a processor
 * and takes ownership of the editor that the processor creates. The test view reads the editor's
 * private state. EditorWindowTest also puts the editor on the desktop and records the "hold"
 * parameter, so that mouse and key events go through the window's peer. Every event time is taken
 * from one counter that only grows, so the framework's click counting sees only the sequences that
 * a test builds.
 */
#include "CorvaleAudioProcessorEditor.h"
#include "WindowState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>

// What the editor keeps to itself and the tests check: the layout, the status that the
// painters work from, the timer's tick and the support link.
struct CorvaleAudioProcessorEditorTestView
{
    using Editor = CorvaleAudioProcessorEditor;

    // Holds a reference only, so a view must not outlive its editor; the tests make a fresh one
    // for each question rather than keeping one.
    explicit CorvaleAudioProcessorEditorTestView (Editor& editorToView) : editor (editorToView) {}

    // Each accessor returns a copy of the field as it is at the moment of the call, so a test
    // reads it after setSize or tick and not before.
    bool compactLayout() const { return editor.compactLayout; }
    juce::Rectangle<int> statusPanelBounds() const { return editor.statusPanelBounds; }
    juce::Rectangle<int> controlsPanelBounds() const { return editor.controlsPanelBounds; }
    juce::Rectangle<int> controlRowBounds() const { return editor.controlRowBounds; }
    juce::Rectangle<int> footerBounds() const { return editor.footerBounds; }
    bool holdingDisplay() const { return editor.holdingDisplay; }
    Editor::HeaderGeometry headerGeometry() const { return editor.getHeaderGeometry(); }
    // Calls the timer's callback directly, so a test sees the refreshed state at once instead of
    // waiting for the real timer to fire.
    void tick() { editor.timerCallback(); }

    static juce::String supportLink() { return Editor::getSupportLink(); }
    // Forwards at compile time to the editor's check, so address rules can be tested without
    // building the link.
    static constexpr bool isPlainMailAddress (std::string_view address) { return Editor::isPlainMailAddress (address); }

    Editor& editor;
};

namespace juce
{
// Readable failure messages for rectangles.
template <typename ValueType>
void PrintTo (const Rectangle<ValueType>& r, std::ostream* os)
{
    *os << r.toString();
}
} // namespace juce

namespace
{
using Editor = CorvaleAudioProcessorEditor;
using View = CorvaleAudioProcessorEditorTestView;
using Rect = juce::Rectangle<int>;

// An unset or empty DISPLAY counts as no display; window tests and the lifetime test skip then.
bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// Searches direct children only and returns the first one with the name and the requested type. A
// child with the right name but another type is passed over. The fixture's accessors dereference
// the result, so a missing child ends the run rather than failing one expectation.
template <typename ComponentType = juce::Component>
ComponentType* findChild (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                return typed;

    return nullptr;
}

// Matches a label by its text, not by its component name, because captions are found by the words
// they show.
juce::Label* findCaption (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return label;

    return nullptr;
}

// Converts the plain value into the parameter's 0 to 1 range first. setValueNotifyingHost also
// informs the parameter's listeners, so a recorder sees values set this way.
void setPlainValue (CorvaleAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Reads the raw value, which is in plain units (for example -1 for an unassigned controller), not
// normalised.
float plainValue (CorvaleAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// Records what a parameter tells its listeners (and so the host): gesture starts and
// ends and every value sent, in order.
struct ParameterRecorder : juce::AudioProcessorParameter::Listener
{
    // Registers itself on construction and removes itself on destruction, so the parameter must
    // outlive the recorder. As a fixture member it is built after the processor and destroyed
    // before it.
    explicit ParameterRecorder (juce::AudioProcessorParameter& parameterToWatch)
        : parameter (parameterToWatch)
    {
        parameter.addListener (this);
    }

    ~ParameterRecorder() override { parameter.removeListener (this); }

    // Records the normalised value that listeners receive, turned into text, so the hold
    // parameter's press and release appear as "1" and "0".
    void parameterValueChanged (int, float newValue) override { events.add (juce::String (newValue)); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    // Counts exact matches only, so "begin" and "end" are told apart from value entries.
    int count (const juce::String& event) const
    {
        int n = 0;
        for (auto& e : events)
            n += e == event ? 1 : 0;
        return n;
    }

    // Zero when every gesture that began has also ended; positive while a gesture is left open.
    int openGestures() const { return count ("begin") - count ("end"); }
    juce::String joined() const { return events.joinIntoString (", "); }

    juce::AudioProcessorParameter& parameter;
    juce::StringArray events;
};

// Sends one mouse event through the window's peer to a point in the window, the way the
// windowing system delivers it.
void sendMouseEventAt (juce::Component& window, juce::Point<int> position, juce::ModifierKeys buttons, juce::int64 time)
{
    auto* peer = window.getPeer();
    // ASSERT_NE here returns from this helper only; the calling test goes on and fails on its next
    // expectation.
    ASSERT_NE (peer, nullptr);
    // The framework works out press, release or move from how the buttons changed since the
    // previous event: no buttons after none is a move, a button after none is a press, none after
    // a button is a release. The time decides whether two presses form a double click.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            position.toFloat(),
                            buttons,
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            time);
}

// The same to the centre of a component in the window.
void sendMouseEvent (juce::Component& window, juce::Component& target, juce::ModifierKeys buttons, juce::int64 time)
{
    // Translates the target's centre into the window's coordinates, because the peer takes
    // positions relative to its own window.
    sendMouseEventAt (window, window.getLocalPoint (&target, target.getLocalBounds().getCentre()), buttons, time);
}

// The normalised values 1 and then 0, sent inside one gesture: a press of HOLD followed by its
// release.
const juce::String pressAndRelease = "begin, 1, 0, end";

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor keeps track of its active editor but the fixture owns it here. A null
        // result from the cast means the editor has another type, and SetUp stops the test.
        editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    // Destroying the editor in TearDown happens before any fixture member is destroyed. A derived
    // fixture's recorder is destroyed before the base's editor pointer, so without this the
    // editor's closing gesture would reach a recorder that no longer exists.
    void TearDown() override { editor.reset(); }

    void mouseEvent (juce::Component& target, juce::ModifierKeys buttons)
    {
        // Each event comes 20 ms after the previous one, close enough for the framework to see a
        // press and a release as one click.
        sendMouseEvent (*editor, target, buttons, eventTime += 20);
    }

    void press (juce::Component& target, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        eventTime += 1000; // never part of an earlier click sequence
        // A move with no buttons first puts the mouse over the target, so the press that follows
        // lands on it.
        mouseEvent (target, {});
        mouseEvent (target, buttons);
    }

    void release (juce::Component& target) { mouseEvent (target, {}); }

    void click (juce::Component& target, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        press (target, buttons);
        release (target);
    }

    // The same move, press and release as click, sent to a point in the window rather than to a
    // component, for places that hold no child such as the background.
    void clickAt (juce::Point<int> position)
    {
        eventTime += 1000;
        for (auto buttons : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            sendMouseEventAt (*editor, position, buttons, eventTime += 20);
    }

    // A key pressed and let go while the window has the input focus, delivered as the
    // windowing system delivers it: to whatever has the keyboard focus.
    void pressKey (int keyCode)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        // The key state is marked as down around the press and then up again, as a real keyboard
        // reports it; the press itself goes to whichever component has the keyboard focus.
        peer->handleKeyUpOrDown (true);
        peer->handleKeyPress (juce::KeyPress (keyCode));
        peer->handleKeyUpOrDown (false);
    }

    // A full click, then a second press and release. The second press comes 20 ms after the first
    // release, with no 1000 ms gap, so the framework counts it as the second click of a double
    // click.
    void doubleClick (juce::Component& target)
    {
        click (target);
        mouseEvent (target, juce::ModifierKeys::leftButtonModifier);
        release (target);
    }

    // Each accessor looks the child up on every call, so it also follows a rebuilt editor after
    // editor.reset() and createEditorIfNeeded().
    Editor::MomentaryHoldButton& holdButton() { return *findChild<Editor::MomentaryHoldButton> (*editor, "Hold"); }
    juce::TextButton& textButton (const juce::String& name) { return *findChild<juce::TextButton> (*editor, name); }
    juce::ComboBox& comboBox (const juce::String& name) { return *findChild<juce::ComboBox> (*editor, name); }

    // Renders the editor and its children at scale 1, so one image pixel is one layout pixel.
    juce::Image render() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    View view() { return View (*editor); }

    // Declared before the editor, so the processor is built first and destroyed last.
    CorvaleAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    // Starts at the current time and only grows; tests add gaps to it to keep click sequences
    // apart.
    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

// The editor in a real window (under Xvfb in CI), so that mouse events travel the
// framework's whole path, with a recorder on the "hold" parameter.
class EditorWindowTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP inside SetUp skips the test body as well.
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";

        EditorTest::SetUp();
        // A desktop window with no style flags gives the editor a peer of its own, so events can
        // be sent through it.
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    // Built after the base fixture's processor exists, because its initialiser uses the
    // processor's "hold" parameter.
    ParameterRecorder holdRecorder { *processor.parameters.getParameter ("hold") };
};

//==============================================================================
struct Placement
{
    const char* what;
    Rect bounds;
};

// One editor size, whether that size should give the compact layout, and the exact rectangles
// expected there.
struct LayoutCase
{
    int width, height;
    bool compact;
    std::vector<Placement> placements;
};

// Four names map to rectangles that the editor stores. A name ending in " caption" finds a label
// by its text with the suffix removed, so "Attack caption" finds the label reading "Attack". Any
// other name finds a child component. A miss returns (-1, -1, -1, -1), which matches no expected
// rectangle, so the test fails and names the item.
Rect placedBounds (Editor& editor, const juce::String& what)
{
    if (what == "footer")
        return View (editor).footerBounds();
    if (what == "control row")
        return View (editor).controlRowBounds();
    if (what == "status panel")
        return View (editor).statusPanelBounds();
    if (what == "controls panel")
        return View (editor).controlsPanelBounds();

    if (what.endsWith (" caption"))
    {
        auto* caption = findCaption (editor, what.upToLastOccurrenceOf (" caption", false, false));
        return caption != nullptr ? caption->getBounds() : Rect (-1, -1, -1, -1);
    }

    auto* child = findChild (editor, what);
    return child != nullptr ? child->getBounds() : Rect (-1, -1, -1, -1);
}

TEST_F (EditorTest, LayoutPlacesEveryRectangleExactlyAtTheOpeningAndSmallestSizes)
{
    // The 1000 by 640 case checks only the panels and the hold button, which grow with the window.
    const std::vector<LayoutCase> cases {
        { 760, 480, false, { { "footer", { 24, 434, 712, 22 } }, { "control row", { 24, 358, 712, 68 } }, { "status panel", { 24, 82, 285, 260 } }, { "controls panel", { 325, 82, 411, 260 } }, { "Hold", { 62, 128, 208, 208 } }, { "Mode", { 185, 92, 112, 26 } }, { "Effect Level caption", { 349, 95, 173, 22 } }, { "Effect Level", { 349, 119, 173, 88 } }, { "Dry Level caption", { 538, 95, 173, 22 } }, { "Dry Level", { 538, 119, 173, 88 } }, { "Attack caption", { 349, 215, 173, 22 } }, { "Attack", { 349, 239, 173, 88 } }, { "Release caption", { 538, 215, 173, 22 } }, { "Release", { 538, 239, 173, 88 } }, { "Direct MIDI", { 36, 374, 148, 36 } }, { "Learn", { 192, 374, 88, 36 } }, { "Hold MIDI CC", { 292, 374, 191, 36 } }, { "Hold MIDI Channel", { 491, 374, 233, 36 } }, { "Support", { 646, 434, 90, 22 } } } },
        { 570, 420, true, { { "footer", { 12, 386, 540, 22 } }, { "control row", { 12, 326, 546, 52 } }, { "status panel", { 12, 64, 220, 250 } }, { "controls panel", { 244, 64, 314, 250 } }, { "Hold", { 24, 111, 196, 196 } }, { "Mode", { 108, 74, 112, 26 } }, { "Effect Level caption", { 268, 77, 125, 22 } }, { "Effect Level", { 268, 101, 125, 83 } }, { "Dry Level caption", { 409, 77, 125, 22 } }, { "Dry Level", { 409, 101, 125, 83 } }, { "Attack caption", { 268, 192, 125, 22 } }, { "Attack", { 268, 216, 125, 83 } }, { "Release caption", { 409, 192, 125, 22 } }, { "Release", { 409, 216, 125, 83 } }, { "Direct MIDI", { 24, 334, 148, 36 } }, { "Learn", { 180, 334, 88, 36 } }, { "Hold MIDI CC", { 280, 334, 116, 36 } }, { "Hold MIDI Channel", { 404, 334, 142, 36 } }, { "Support", { 476, 386, 76, 22 } } } },
        { 1000, 640, false, { { "status panel", { 24, 82, 381, 420 } }, { "controls panel", { 421, 82, 555, 420 } }, { "Hold", { 36, 133, 357, 357 } } } },
    };

    // Visit another size first each time: the layout must depend on the size alone.
    for (const auto& layout : cases)
    {
        // Sizing to 1000 by 640 first means that each case arrives from another size. For the 1000
        // by 640 case itself the second setSize repeats the size, so its layout comes from the
        // first call.
        for (auto [width, height] : { std::pair { 1000, 640 }, std::pair { layout.width, layout.height } })
            editor->setSize (width, height);

        SCOPED_TRACE (juce::String (layout.width) + " x " + juce::String (layout.height));
        // Traced with the width and height of the case, so that a failure inside the loop names
        // the size.
        EXPECT_EQ (view().compactLayout(), layout.compact);

        for (const auto& placement : layout.placements)
            EXPECT_EQ (placedBounds (*editor, placement.what), placement.bounds) << placement.what;
    }
}

TEST_F (EditorTest, LayoutTurnsCompactBelow680By480)
{
    // The full layout needs both a width of at least 680 and a height of at least 480; one pixel
    // less in either turns it compact.
    for (auto [width, height, compact] : { std::tuple { 680, 480, false }, { 679, 480, true }, { 680, 479, true }, { 1000, 640, false }, { 570, 420, true } })
    {
        editor->setSize (width, height);
        EXPECT_EQ (view().compactLayout(), compact) << width << " x " << height;

        // The Support button ends 6 px short of the inner area's right edge only when compact.
        const auto margin = compact ? 12 : 24;
        // At 760 wide: 760 - 24 = 736, matching the Support button at x 646 and width 90. At 570
        // wide: 570 - 12 - 6 = 552, matching x 476 and width 76.
        EXPECT_EQ (textButton ("Support").getRight(), width - margin - (compact ? 6 : 0)) << width << " x " << height;
    }
}

TEST_F (EditorTest, OpensAt760By480WithinItsResizeLimits)
{
    EXPECT_EQ (editor->getWidth(), 760);
    EXPECT_EQ (editor->getHeight(), 480);
    EXPECT_TRUE (editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 570);
    EXPECT_EQ (constrainer->getMinimumHeight(), 420);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1000);
    EXPECT_EQ (constrainer->getMaximumHeight(), 640);

    // setBoundsConstrained clamps through the constrainer, so sizes that are too small or too
    // large land on the minimum or the maximum.
    editor->setBoundsConstrained ({ 0, 0, 300, 200 });
    EXPECT_EQ (editor->getLocalBounds(), Rect (0, 0, 570, 420));
    editor->setBoundsConstrained ({ 0, 0, 2000, 2000 });
    EXPECT_EQ (editor->getLocalBounds(), Rect (0, 0, 1000, 640));
}

//==============================================================================
TEST_F (EditorTest, HeaderAndStatusAreDrawnWhereTheLayoutLeavesRoom)
{
    struct Expected
    {
        int width, height;
        juce::Rectangle<float> icon;
        Rect title;
        juce::Rectangle<float> dot;
        Rect statusText;
    };

    // Expected header and status rectangles at the opening size and at the smallest size; the icon
    // and the dot are float rectangles, the title and the status text integer ones.
    for (const auto& expected : { Expected { 760, 480, { 24, 18, 40, 40 }, { 76, 22, 280, 32 }, { 44, 104, 8, 8 }, { 60, 97, 119, 22 } },
                                  Expected { 570, 420, { 12, 12, 40, 40 }, { 64, 16, 280, 32 }, { 32, 86, 8, 8 }, { 48, 79, 54, 22 } } })
    {
        editor->setSize (expected.width, expected.height);
        SCOPED_TRACE (juce::String (expected.width) + " x " + juce::String (expected.height));

        const auto geometry = view().headerGeometry();
        EXPECT_EQ (geometry.icon, expected.icon);
        EXPECT_EQ (geometry.title, expected.title);
        EXPECT_EQ (geometry.statusDot, expected.dot);
        EXPECT_EQ (geometry.statusText, expected.statusText);
        // At these two heights there is no room for the hint, so its rectangle is empty.
        EXPECT_TRUE (geometry.hint.isEmpty());
    }

    // The hint needs 21 px below the hold button inside the status panel, and never shows when compact.
    for (auto [width, height, drawn] : { std::tuple { 760, 561, false }, { 760, 562, true }, { 680, 529, false }, { 680, 530, true }, { 1000, 640, false }, { 679, 640, false } })
    {
        editor->setSize (width, height);
        const auto hint = view().headerGeometry().hint;
        EXPECT_EQ (! hint.isEmpty(), drawn) << width << " x " << height;

        if (drawn)
        {
            const auto status = view().statusPanelBounds();
            // When drawn, the hint spans the status panel's full width, starts one pixel below the
            // hold button and is 20 px tall.
            EXPECT_EQ (hint, Rect (status.getX(), holdButton().getBottom() + 1, status.getWidth(), 20));
        }
    }
}

TEST_F (EditorTest, StatusAndHintTextsFollowHoldAndMode)
{
    // 600 px tall, so the full layout also has room for the hint.
    editor->setSize (760, 600);
    EXPECT_EQ (view().headerGeometry().status, "READY");
    EXPECT_EQ (view().headerGeometry().hintText, "PRESS TO CAPTURE");

    // Mode 1 is Latch. While nothing is held, the hint is the same in both modes.
    setPlainValue (processor, "mode", 1.0f);
    EXPECT_EQ (view().headerGeometry().hintText, "PRESS TO CAPTURE");

    // The held state is set directly on the processor. Only after the tick does the status read
    // HOLDING, and the hint then depends on the mode: "PRESS TO RELEASE" in Latch, "RELEASE TO
    // FADE" in Momentary.
    processor.holdEngaged = true;
    view().tick();
    EXPECT_EQ (view().headerGeometry().status, "HOLDING");
    EXPECT_EQ (view().headerGeometry().hintText, "PRESS TO RELEASE");

    // The hint changes with the mode without another tick, so it follows the mode parameter when
    // the geometry is taken.
    setPlainValue (processor, "mode", 0.0f);
    EXPECT_EQ (view().headerGeometry().hintText, "RELEASE TO FADE");
}

// Pixels of the rendered window, so that a painter drawing in the wrong place fails too.
bool isNear (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    // Compares red, green and blue only, each within the tolerance; alpha is ignored.
    return std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The hold button's rim at the top of its inner circle, as it paints it.
juce::Colour rimColour (juce::Component& holdButton)
{
    const auto image = holdButton.createComponentSnapshot (holdButton.getLocalBounds(), true, 1.0f);
    // A pixel at the horizontal middle, 10 px down from the top of the button's own snapshot,
    // which falls on the rim.
    return image.getPixelAt (image.getWidth() / 2, 10);
}

int countPixels (const juce::Image& image, Rect area, std::function<bool (juce::Colour)> predicate)
{
    int count = 0;
    // The area is clipped to the image first, so a rectangle that reaches past the image never
    // reads outside it.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += predicate (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

TEST_F (EditorTest, RenderedWindowShowsTitleDotStatusAndHintInTheirBoxes)
{
    // Only pixels clearly brighter than the muted colour, by more than 0.1 in brightness, count,
    // so muted text yields none.
    const auto brighterThanMutedText = [] (juce::Colour c)
    { return c.getBrightness() > CorvaleLookAndFeel::mutedTextColour.getBrightness() + 0.1f; };
    const auto looksLikeText = [] (juce::Colour c)
    { return c.getBrightness() > 0.3f; };

    for (auto [width, height] : { std::pair { 760, 480 }, std::pair { 570, 420 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        editor->setSize (width, height);

        // Released and ticked first, so the snapshot shows the idle status whatever an earlier
        // pass left behind.
        processor.holdEngaged = false;
        view().tick();
        auto image = render();
        juce::File (CORVALE_SNAPSHOT_DIR).createDirectory();
        juce::PNGImageFormat png;
        const auto snapshot = juce::File (CORVALE_SNAPSHOT_DIR).getChildFile ("editor-unit-" + juce::String (width) + "x" + juce::String (height) + ".png");
        // The old snapshot is deleted first because a FileOutputStream on an existing file writes
        // after its end.
        snapshot.deleteFile();
        juce::FileOutputStream out (snapshot);
        png.writeImageToStream (image, out);

        const auto geometry = view().headerGeometry();
        const auto dotCentre = geometry.statusDot.getCentre().toInt();
        // Idle: the dot's centre pixel shows the muted colour darkened by half.
        EXPECT_TRUE (isNear (image.getPixelAt (dotCentre.x, dotCentre.y), CorvaleLookAndFeel::mutedTextColour.darker (0.5f)));
        // More than 20 pixels in the title box must be near the title colour, within 8 per
        // channel.
        EXPECT_GT (countPixels (image, geometry.title, [] (juce::Colour c)
                                { return isNear (c, CorvaleLookAndFeel::titleColour, 8); }),
                   20);
        EXPECT_GT (countPixels (image, geometry.statusText, looksLikeText), 10);
        EXPECT_EQ (countPixels (image, geometry.statusText, brighterThanMutedText), 0) << "READY is drawn in the muted colour";

        processor.holdEngaged = true;
        view().tick();
        image = render();
        // Held: the dot turns to the accent colour and the status text brightens to the text
        // colour.
        EXPECT_TRUE (isNear (image.getPixelAt (dotCentre.x, dotCentre.y), CorvaleLookAndFeel::accentColour));
        EXPECT_GT (countPixels (image, geometry.statusText, brighterThanMutedText), 10) << "HOLDING is drawn in the text colour";

        // Nothing of the status is drawn outside its boxes, left of the mode box.
        const auto s = view().statusPanelBounds();
        // A strip under the status text and left of the mode box, 2 px in from the panel's edge
        // and stopping 1 px short of the hold button, that must stay free of anything bright
        // enough to be text.
        const Rect belowStatus (s.getX() + 2, geometry.statusText.getBottom() + 1, comboBox ("Mode").getX() - s.getX() - 4, holdButton().getY() - geometry.statusText.getBottom() - 2);
        EXPECT_EQ (countPixels (image, belowStatus, looksLikeText), 0);
    }

    // The hint: text under the hold button where it has room, nothing there where it has not.
    for (auto [height, drawn] : { std::pair { 562, true }, std::pair { 561, false } })
    {
        editor->setSize (760, height);
        const auto image = render();
        const auto s = view().statusPanelBounds();
        // The panel's area under the hold button, kept 2 px in from its sides and above its bottom
        // edge, so the panel's own border does not count as text.
        const Rect underButton (s.getX() + 2, holdButton().getBottom() + 1, s.getWidth() - 4, s.getBottom() - holdButton().getBottom() - 3);
        const auto textPixels = countPixels (image, underButton, looksLikeText);
        EXPECT_EQ (textPixels > 10, drawn) << "height " << height << ": " << textPixels;
    }
}

//==============================================================================
TEST_F (EditorTest, TimerShowsTheLearnStateAndTheDirectMidiState)
{
    // Every state other than idle shows "Cancel Learn": armed, applying, and values that carry a
    // learnt controller and channel (7 + 128 * 3 is controller 7 on channel 3).
    for (auto [state, text] : { std::pair { CorvaleAudioProcessor::midiLearnIdle, "Learn" },
                                { CorvaleAudioProcessor::midiLearnArmed, "Cancel Learn" },
                                { CorvaleAudioProcessor::midiLearnApplying, "Cancel Learn" },
                                { 0, "Cancel Learn" },
                                { 7 + 128 * 3, "Cancel Learn" },
                                { CorvaleAudioProcessor::midiLearnIdle, "Learn" } })
    {
        processor.midiLearnState = state;
        view().tick();
        EXPECT_EQ (textButton ("Learn").getButtonText(), text) << "state " << state;
    }

    // Off whenever the switch is below one half. When on, the label reads "Unassigned" only for
    // controller -1; controller 0 counts as assigned.
    for (auto [direct, cc, text] : { std::tuple { 1.0f, 64.0f, "Direct MIDI: On" },
                                     { 1.0f, 0.0f, "Direct MIDI: On" },
                                     { 1.0f, -1.0f, "Direct MIDI: Unassigned" },
                                     { 0.0f, 64.0f, "Direct MIDI: Off" },
                                     { 0.0f, -1.0f, "Direct MIDI: Off" } })
    {
        setPlainValue (processor, "directMidiEnabled", direct);
        setPlainValue (processor, "holdMidiCc", cc);
        view().tick();
        EXPECT_EQ (textButton ("Direct MIDI").getButtonText(), text) << direct << ", " << cc;
        // The button's toggle state follows the switch parameter at the same one-half threshold.
        EXPECT_EQ (textButton ("Direct MIDI").getToggleState(), direct >= 0.5f);
    }

    for (auto held : { true, false })
    {
        processor.holdEngaged = held;
        view().tick();
        EXPECT_EQ (view().holdingDisplay(), held);
        // The rim's colour is printed on failure, so a painter using the wrong colour shows what
        // it drew.
        EXPECT_EQ (isNear (rimColour (holdButton()), CorvaleLookAndFeel::accentColour, 8), held) << rimColour (holdButton()).toDisplayString (true);
    }
}

TEST_F (EditorTest, ComboBoxItemsMapOntoTheParameters)
{
    auto& mode = comboBox ("Mode");
    auto& cc = comboBox ("Hold MIDI CC");
    auto& channel = comboBox ("Hold MIDI Channel");
    // The controller box holds "Off" plus controllers 0 to 119; the channel box holds "All
    // channels" plus channels 1 to 16; the mode box holds the two modes.
    EXPECT_EQ (mode.getNumItems(), 2);
    EXPECT_EQ (cc.getNumItems(), 121);
    EXPECT_EQ (channel.getNumItems(), 17);

    // Parameter to item.
    setPlainValue (processor, "holdMidiCc", -1.0f);
    EXPECT_EQ (cc.getText(), "Off");
    // Item ids are the controller plus 2, so "Off" (-1) is id 1 and controller 64 is id 66, at
    // index 65.
    EXPECT_EQ (cc.getSelectedId(), 1);
    setPlainValue (processor, "holdMidiCc", 64.0f);
    EXPECT_EQ (cc.getText(), "CC 64");
    EXPECT_EQ (cc.getSelectedId(), 66);
    EXPECT_EQ (cc.getSelectedItemIndex(), 65);
    setPlainValue (processor, "holdMidiCc", 119.0f);
    EXPECT_EQ (cc.getText(), "CC 119");
    EXPECT_EQ (channel.getText(), "All channels");
    setPlainValue (processor, "mode", 1.0f);
    EXPECT_EQ (mode.getText(), "Latch");

    // Item to parameter.
    cc.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, "holdMidiCc"), 0.0f);
    cc.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, "holdMidiCc"), -1.0f);
    // Channel ids are the channel plus 1, so id 17 is channel 16 and id 1 is "All channels" (0).
    channel.setSelectedId (17, juce::sendNotificationSync);
    EXPECT_EQ (channel.getText(), "Channel 16");
    EXPECT_EQ (plainValue (processor, "holdMidiChannel"), 16.0f);
    mode.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, "mode"), 0.0f);
}

//==============================================================================
TEST_F (EditorWindowTest, HoldButtonLeftPressAndReleaseSendOneCompleteGesture)
{
    press (holdButton());
    // After the press alone the gesture is open and the value is 1; the end comes only with the
    // release.
    EXPECT_EQ (holdRecorder.joined(), "begin, 1");
    EXPECT_EQ (plainValue (processor, "hold"), 1.0f);

    release (holdButton());
    EXPECT_EQ (holdRecorder.joined(), pressAndRelease);
    EXPECT_EQ (plainValue (processor, "hold"), 0.0f);
}

TEST_F (EditorWindowTest, HoldButtonIgnoresTheRightButton)
{
    // A right-button press and release must leave the parameter untouched: no gesture, no value.
    press (holdButton(), juce::ModifierKeys::rightButtonModifier);
    release (holdButton());
    EXPECT_EQ (holdRecorder.joined(), "");
}

TEST_F (EditorWindowTest, HoldButtonHiddenWhilePressedReleasesAtOnce)
{
    press (holdButton());
    // Hiding the button while it is held ends the gesture at once, before any release arrives.
    holdButton().setVisible (false);
    EXPECT_EQ (holdRecorder.joined(), pressAndRelease);

    release (holdButton());
    EXPECT_EQ (holdRecorder.joined(), pressAndRelease) << "a mouse-up without an open gesture sends nothing";
}

TEST_F (EditorWindowTest, HoldButtonReleasesWheneverItStopsShowing)
{
    // The framework tells no component of its window being taken off the desktop; the
    // editor's timer notices within a tick.
    press (holdButton());
    // Nothing in the window hears about this directly; running the message loop for 100 ms lets
    // the editor's timer run and notice.
    editor->removeFromDesktop();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (holdRecorder.joined(), pressAndRelease) << "the window taken off the desktop";
    // The first editor is closed before the loop below creates a new one for each change.
    editor.reset();

    // Everything else releases at once. The editor sits in a window of the host's, the way
    // the plug-in wrapper shows it.
    const std::pair<const char*, std::function<void (juce::Component & window, juce::Component & content)>> changes[] = {
        { "the editor hidden", [] (juce::Component&, juce::Component& content)
          { content.setVisible (false); } },
        { "the host's window hidden", [] (juce::Component& window, juce::Component&)
          { window.setVisible (false); } },
        { "the editor taken out of the host's window", [] (juce::Component& window, juce::Component& content)
          { window.removeChildComponent (&content); } },
        { "the window minimised", [] (juce::Component& window, juce::Component&)
          {
              // As the windowing system reports it: the state changes, then the window is told.
              markMinimisedByWindowManager (*window.getPeer());
              window.getPeer()->handleMovedOrResized();
          } },
    };

    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        // A new editor for each change, placed as the child of a plain component that stands in
        // for the host's window.
        editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
        juce::Component window;
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
        // Events from earlier passes are cleared, so each pass compares only its own gesture.
        holdRecorder.events.clear();

        eventTime += 1000;
        // The move and the press go through the host window's peer, because the editor has no peer
        // of its own there.
        sendMouseEvent (window, holdButton(), {}, eventTime += 20);
        sendMouseEvent (window, holdButton(), juce::ModifierKeys::leftButtonModifier, eventTime += 20);
        ASSERT_EQ (holdRecorder.joined(), "begin, 1");

        // No message loop runs between the change and the check, so the release must come
        // synchronously from the change itself.
        change (window, *editor);
        EXPECT_EQ (holdRecorder.joined(), pressAndRelease);
        EXPECT_EQ (plainValue (processor, "hold"), 0.0f);
        editor.reset();
    }
}

TEST_F (EditorWindowTest, ClosingTheEditorWhileHoldIsPressedEndsTheGesture)
{
    press (holdButton());
    editor.reset();
    EXPECT_EQ (holdRecorder.joined(), pressAndRelease);
    EXPECT_EQ (plainValue (processor, "hold"), 0.0f);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

TEST_F (EditorWindowTest, ClickingHoldOrTheBackgroundMovesNoKeyboardFocus)
{
    auto& mode = comboBox ("Mode");

    // A first click on HOLD: the windowing system raises the window and gives it the input
    // focus, delivers the press and tells the window that it has the focus.
    auto* peer = editor->getPeer();
    // Raising the window with focus stands for the window manager activating it on the first
    // click; the check stops the test if the platform refused.
    peer->toFront (true);
    ASSERT_TRUE (peer->isFocused());
    press (holdButton());
    // The focus gain is reported after the press, in the order the windowing system uses on a
    // first click.
    peer->handleFocusGain();
    release (holdButton());
    ASSERT_TRUE (editor->hasKeyboardFocus (true)) << "the window was not activated";

    EXPECT_FALSE (mode.hasKeyboardFocus (true));
    // Down arrow would step the mode box to Latch if the click had given it the keyboard focus.
    pressKey (juce::KeyPress::downKey);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the box tells its attachment asynchronously
    EXPECT_EQ (mode.getText(), "Momentary");
    EXPECT_EQ (plainValue (processor, "mode"), 0.0f) << "an arrow key switched the mode after a click on HOLD";

    // With a control chosen, clicks on HOLD, on a knob's caption and on the window's
    // background leave the focus on it.
    auto& directMidi = textButton ("Direct MIDI");
    // A control now holds the focus; the clicks below must not take it away.
    directMidi.grabKeyboardFocus();
    ASSERT_TRUE (directMidi.hasKeyboardFocus (false));

    // A point 8 px inside the status panel's bottom-left corner; the check makes sure that no
    // child covers it, so the click lands on the editor itself.
    const auto background = view().statusPanelBounds().getBottomLeft().translated (8, -8);
    ASSERT_EQ (editor->getComponentAt (background), editor.get());

    click (holdButton());
    EXPECT_TRUE (directMidi.hasKeyboardFocus (false)) << "after a click on HOLD";
    click (*findCaption (*editor, "Attack"));
    EXPECT_TRUE (directMidi.hasKeyboardFocus (false)) << "after a click on a caption";
    clickAt (background);
    EXPECT_TRUE (directMidi.hasKeyboardFocus (false)) << "after a click on the background";
    // Two gestures: the press at the start and the click on HOLD; clicks on the caption and the
    // background start none.
    EXPECT_EQ (holdRecorder.count ("begin"), 2);
}

//==============================================================================
// The text box in which a knob shows and takes its value.
juce::Label& valueBox (juce::Slider& slider)
{
    // The first label among the slider's children is its value box.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;

    // Throwing instead of returning null makes a missing box fail the test rather than crash it.
    throw std::runtime_error ("no value box in " + slider.getName().toStdString());
}

TEST_F (EditorTest, KnobValueBoxesShowTheirKnobsTooltips)
{
    for (auto* name : { "Effect Level", "Dry Level", "Attack", "Release" })
    {
        auto& slider = *findChild<juce::Slider> (*editor, name);
        ASSERT_TRUE (slider.getTooltip().isNotEmpty()) << name;

        // What the tooltip window asks of the component under the mouse.
        auto& box = valueBox (slider);
        // The tooltip window asks the component under the mouse, so the box itself must be a
        // tooltip client and give its knob's text.
        ASSERT_NE (dynamic_cast<juce::TooltipClient*> (&box), nullptr);
        EXPECT_EQ (dynamic_cast<juce::TooltipClient&> (box).getTooltip(), slider.getTooltip()) << name;
    }
}

TEST_F (EditorWindowTest, KnobValueBoxesKeepThePaletteWhileTyping)
{
    // A click on the Attack knob's box opens it for typing, its text selected.
    editor->getPeer()->toFront (true);
    auto& box = valueBox (*findChild<juce::Slider> (*editor, "Attack"));
    click (box);
    auto* typing = box.getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    ASSERT_TRUE (typing->hasKeyboardFocus (false));
    ASSERT_FALSE (typing->getHighlightedRegion().isEmpty());

    // Renders the box's area from the editor, so the pixels include everything painted over and
    // around it.
    const auto image = editor->createComponentSnapshot (editor->getLocalArea (&box, box.getLocalBounds()), true, 1.0f);
    const auto w = image.getWidth(), h = image.getHeight();

    // The palette's field behind the text, its outline around it (the 2 px frame of a box
    // being typed in) and its accent, at the highlight's alpha, behind the selected text.
    const auto selection = CorvaleLookAndFeel::fieldColour.overlaidWith (CorvaleLookAndFeel::accentColour.withAlpha ((juce::uint8) 0x73));
    const auto pixelText = [] (juce::Colour c)
    { return c.toDisplayString (true); };

    // The top and bottom rows at mid width must show the outline; x 3 at mid height, inside the 2
    // px frame, must show the field.
    EXPECT_TRUE (isNear (image.getPixelAt (w / 2, 0), CorvaleLookAndFeel::outlineColour)) << pixelText (image.getPixelAt (w / 2, 0));
    EXPECT_TRUE (isNear (image.getPixelAt (w / 2, h - 1), CorvaleLookAndFeel::outlineColour)) << pixelText (image.getPixelAt (w / 2, h - 1));
    EXPECT_TRUE (isNear (image.getPixelAt (3, h / 2), CorvaleLookAndFeel::fieldColour)) << pixelText (image.getPixelAt (3, h / 2));
    // More than 20 pixels must match the field overlaid with the accent, showing that the selected
    // text sits on the palette's highlight.
    EXPECT_GT (countPixels (image, image.getBounds(), [&] (juce::Colour c)
                            { return isNear (c, selection); }),
               20);
}

//==============================================================================
TEST_F (EditorWindowTest, LearnButtonArmsAndCancelsAtOnce)
{
    auto& learn = textButton ("Learn");

    click (learn);
    // One click arms learning and the next cancels it, with no wait for a timer in between.
    EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnArmed);
    EXPECT_EQ (learn.getButtonText(), "Cancel Learn");

    click (learn);
    EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnIdle);
    EXPECT_EQ (learn.getButtonText(), "Learn");
}

TEST_F (EditorWindowTest, CancellingALearntCodeBeforeItIsAppliedChangesNoParameter)
{
    setPlainValue (processor, "directMidiEnabled", 0.0f);
    processor.midiLearnState = 7 + 128 * 3; // controller 7 on channel 3, not yet claimed
    // The tick makes the button show "Cancel Learn" for the learnt but unapplied code.
    view().tick();

    auto& learn = textButton ("Learn");
    EXPECT_EQ (learn.getButtonText(), "Cancel Learn");
    click (learn);
    EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnIdle);
    EXPECT_EQ (learn.getButtonText(), "Learn");

    // Give the processor's timer several periods in which it could have applied the code.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // The controller, channel and switch keep the values that the new processor started with, so
    // the cancelled code was never applied.
    EXPECT_EQ (plainValue (processor, "holdMidiCc"), 64.0f);
    EXPECT_EQ (plainValue (processor, "holdMidiChannel"), 0.0f);
    EXPECT_EQ (plainValue (processor, "directMidiEnabled"), 0.0f);
    EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnIdle);
}

TEST_F (EditorWindowTest, DoubleClickAndAltClickResetTheKnobsToTheirDefaults)
{
    // For each knob, a value away from its default, and the default that a reset must restore.
    for (auto [name, id, changed, reset] : { std::tuple { "Effect Level", "effectLevel", 0.3f, 1.0f },
                                             { "Dry Level", "dryLevel", 1.2f, 1.0f },
                                             { "Attack", "attack", 1.5f, 0.025f },
                                             { "Release", "release", 4.0f, 0.35f } })
    {
        auto& slider = *findChild<juce::Slider> (*editor, name);

        setPlainValue (processor, id, changed);
        ASSERT_NEAR (plainValue (processor, id), changed, 1.0e-6f);
        // Three clicks' worth of events, the last two forming a double click on the knob's centre.
        doubleClick (slider);
        EXPECT_NEAR (plainValue (processor, id), reset, 1.0e-6f) << name << " double-click";

        setPlainValue (processor, id, changed);
        // Keyboard modifiers reach mouse events through the framework's global key state.
        const auto keys = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = keys.withFlags (juce::ModifierKeys::altModifier);
        click (slider);
        juce::ModifierKeys::currentModifiers = keys;
        EXPECT_NEAR (plainValue (processor, id), reset, 1.0e-6f) << name << " Alt-click";
    }
}

//==============================================================================
TEST (EditorSupportLink, MailsThePlainBuildTimeAddressAndNothingElse)
{
    const auto link = View::supportLink();
    // The link carries the address fixed at build time and an encoded subject line, nothing more.
    EXPECT_EQ (link, "mailto:" + juce::String (CORVALE_SUPPORT_ADDRESS) + "?subject=Corvale%20Support");
    // Passing the link through the framework's URL class must leave it unchanged, so nothing in it
    // is re-encoded or dropped.
    EXPECT_EQ (juce::URL (link).toString (true), link) << "the framework hands on exactly this link";

    // Two ordinary addresses pass. Refused: empty text, a missing local part or domain, a domain
    // without a dot or with an empty label, a second '@', spaces, quotes, shell characters, a
    // backslash, a percent sign, query or fragment characters, and a trailing newline.
    for (auto [address, plain] : { std::pair { "support@dunmarrow.example", true },
                                   { "first.last+tag_1@mail-2.example.org", true },
                                   { "", false },
                                   { "support", false },
                                   { "@dunmarrow.example", false },
                                   { "support@", false },
                                   { "support@localhost", false },
                                   { "support@dunmarrow..example", false },
                                   { "support@.example", false },
                                   { "support@dunmarrow.", false },
                                   { "support@a@dunmarrow.example", false },
                                   { "sup port@dunmarrow.example", false },
                                   { "support\"@dunmarrow.example", false },
                                   { "$(reboot)@dunmarrow.example", false },
                                   { "`reboot`@dunmarrow.example", false },
                                   { "support;reboot@dunmarrow.example", false },
                                   { "support\\@dunmarrow.example", false },
                                   { "support%40evil.example@dunmarrow.example", false },
                                   { "support@dunmarrow.example?cc=else@evil.example", false },
                                   { "support@dunmarrow.example&body=x", false },
                                   { "support@dunmarrow.example#x", false },
                                   { "support@dunmarrow.example\n", false } })
        EXPECT_EQ (View::isPlainMailAddress (address), plain) << address;
}

//==============================================================================
TEST (EditorLifetime, OpeningAndClosingFiftyTimesWhileAudioRunsLeavesNothingBehind)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    CorvaleAudioProcessor processor;
    // The processor is prepared as a host would before audio starts: two channels in and out, 48
    // kHz, blocks of 256.
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    // Created before the audio thread starts and kept for all 50 rounds, so it sees every gesture
    // of every editor.
    ParameterRecorder recorder (*processor.parameters.getParameter ("hold"));

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // Runs blocks until told to stop, refilling the buffer with a quiet sine before each call
    // because processing writes into it; the 1 ms sleep keeps blocks coming without spinning.
    std::thread audioThread ([&]
                             {
                                 juce::AudioBuffer<float> buffer (2, 256);
                                 juce::MidiBuffer midi;
                                 while (running.load())
                                 {
                                     for (int channel = 0; channel < 2; ++channel)
                                         for (int i = 0; i < buffer.getNumSamples(); ++i)
                                             buffer.setSample (channel, i, 0.1f * std::sin (0.05f * (float) i));
                                     processor.processBlock (buffer, midi);
                                     ++blocks;
                                     std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                 } });

    auto eventTime = juce::Time::currentTimeMillis();
    // Each event comes 1000 ms after the last, so no two presses ever form a double click.
    auto mouseEvent = [&] (juce::Component& window, juce::Component& target, juce::ModifierKeys buttons)
    { sendMouseEvent (window, target, buttons, eventTime += 1000); };

    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // The editor's timer runs: it picks up a learn state set behind its back.
        auto& learn = *findChild<juce::TextButton> (*editor, "Learn");
        processor.midiLearnState = CorvaleAudioProcessor::midiLearnArmed;
        // Waits up to 100 times 10 ms for the editor's own timer to show the armed state, since
        // nothing calls it directly here.
        for (int wait = 0; wait < 100 && learn.getButtonText() != "Cancel Learn"; ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (learn.getButtonText(), "Cancel Learn");
        // Learning goes back to idle, so the next round's editor starts with "Learn".
        processor.midiLearnState = CorvaleAudioProcessor::midiLearnIdle;

        // Every other round closes the window while the hold button is held down.
        auto& hold = *findChild (*editor, "Hold");
        mouseEvent (*editor, hold, {});
        mouseEvent (*editor, hold, juce::ModifierKeys::leftButtonModifier);
        // On odd rounds the release comes before closing; on even rounds the editor closes with
        // the button still down.
        if (round % 2 == 1)
            mouseEvent (*editor, hold, {});

        // Closing must end any open gesture and reset the hold value in both cases.
        editor.reset();
        EXPECT_EQ (recorder.openGestures(), 0);
        EXPECT_EQ (plainValue (processor, "hold"), 0.0f);
        // The processor must no longer report an editor once the editor is destroyed.
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // Let any stray timer or message fire with every editor gone.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    // The audio thread is stopped and joined before releaseResources, so processBlock never runs
    // while resources are released.
    running = false;
    audioThread.join();
    processor.releaseResources();

    EXPECT_GT (blocks.load(), 0);
    // One gesture per round; each must have ended, and the last recorded event must be an end.
    EXPECT_EQ (recorder.count ("begin"), 50);
    EXPECT_EQ (recorder.count ("end"), 50);
    EXPECT_EQ (recorder.events[recorder.events.size() - 1], "end");
}
} // namespace
