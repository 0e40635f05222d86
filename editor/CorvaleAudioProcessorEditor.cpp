/*
 * Builds and runs the plug-in window. The constructor fills the hold button, the three MIDI boxes,
 * the two MIDI buttons and the four knobs, then binds them to the processor's parameter tree
 * through attachments. resized() works out four panel rectangles and places every control inside
 * them. paint() and getHeaderGeometry() draw the header and panels from those rectangles. A 33 ms
 * timer polls hold and learn state straight from the processor, and that poll drives both the
 * status display and the button texts.
 */
#include "CorvaleAudioProcessorEditor.h"

#include "CorvaleResources.h"

#include <algorithm>

namespace
{
// The address the Support button writes to, chosen when the plug-in is built.
constexpr const char* supportAddress = CORVALE_SUPPORT_ADDRESS;
} // namespace

// Returns a mailto link to the build-time address, with the subject already percent-encoded.
juce::String CorvaleAudioProcessorEditor::getSupportLink()
{
    // Checked at compile time, so a build whose address holds any character outside the plain set
    // fails before the link can ever reach the system's URL opener.
    static_assert (isPlainMailAddress (supportAddress), "the support address must be a plain e-mail address");
    return juce::String ("mailto:") + supportAddress + "?subject=Corvale%20Support";
}

CorvaleAudioProcessorEditor::CorvaleAudioProcessorEditor (CorvaleAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
      iconImage (juce::ImageCache::getFromMemory (BinaryData::CorvaleIcon_png, BinaryData::CorvaleIcon_pngSize)),
      holdButton (processorToEdit.parameters.getParameter ("hold"))
{
    // The tooltip window is given the same look explicitly. The destructor clears both looks
    // before the lookAndFeel member is destroyed.
    setLookAndFeel (&lookAndFeel);
    tooltipWindow.setLookAndFeel (&lookAndFeel);

    // When the window is activated with no control chosen, the framework gives the keyboard
    // focus to the first component that wants it: the window itself, so that an arrow key
    // never switches the mode box without the player having chosen it. A click on the
    // window's background, like one on the hold button, leaves the focus where it is.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);

    // The hold button gets no attachment; it drives the "hold" parameter itself through the
    // pointer handed to its constructor.
    addAndMakeVisible (holdButton);

    modeBox.setName ("Mode");
    // ID 2 is Latch; getHeaderGeometry tests for that ID to choose the latch hint.
    modeBox.addItem ("Momentary", 1);
    modeBox.addItem ("Latch", 2);
    modeBox.setTooltip ("Momentary follows the Hold press/release. Latch toggles once per press, including Hold automation.");

    holdMidiCcBox.setName ("Hold MIDI CC");
    // Off is the first item. Each CC number n then takes ID n + 2, so CC 0 is ID 2 and CC 119 is
    // ID 121.
    holdMidiCcBox.addItem ("Off", 1);
    for (int cc = 0; cc < 120; ++cc)
        holdMidiCcBox.addItem ("CC " + juce::String (cc), cc + 2);
    holdMidiCcBox.setTooltip ("Hold CC: values 64 to 127 press; 0 to 63 release. Off disables MIDI Hold.");

    holdMidiChannelBox.setName ("Hold MIDI Channel");
    // "All channels" is ID 1 and channel n is ID n + 1, so the items run in channel order.
    holdMidiChannelBox.addItem ("All channels", 1);
    for (int channel = 1; channel <= 16; ++channel)
        holdMidiChannelBox.addItem ("Channel " + juce::String (channel), channel + 1);
    holdMidiChannelBox.setTooltip ("Listen to all MIDI channels or only the selected channel. Route your controller to this plugin in your host.");

    addAndMakeVisible (modeBox);
    addAndMakeVisible (holdMidiCcBox);
    addAndMakeVisible (holdMidiChannelBox);

    // Clicks flip the toggle state. The attachment carries that state to "directMidiEnabled", and
    // the look-and-feel fills toggled buttons in the dark accent.
    directMidiButton.setClickingTogglesState (true);
    directMidiButton.setTooltip ("Enable or disable direct MIDI Hold. Manual Hold and host automation remain available.");
    learnButton.setTooltip ("Learn the next MIDI controller number together with its MIDI channel. Learning switches Direct MIDI on. "
                            "After learning, press the foot controller again before it controls Hold.");

    learnButton.onClick = [this]
    {
        // A plain read and a separate write: the audio thread only ever replaces an armed
        // state with a learnt code, and writing idle over that code drops the learn.
        auto& learnState = processorRef.midiLearnState;
        const auto current = learnState.load (std::memory_order_acquire);
        learnState.store (current == CorvaleAudioProcessor::midiLearnIdle ? CorvaleAudioProcessor::midiLearnArmed
                                                                          : CorvaleAudioProcessor::midiLearnIdle,
                          std::memory_order_release);
        // Updates the button text at once instead of waiting up to 33 ms for the next poll.
        timerCallback();
    };

    for (auto* button : { &directMidiButton, &learnButton })
    {
        // The same text colour in both states, so toggling changes only the fill, not the text.
        button->setColour (juce::TextButton::textColourOffId, CorvaleLookAndFeel::textColour);
        button->setColour (juce::TextButton::textColourOnId, CorvaleLookAndFeel::textColour);
        addAndMakeVisible (*button);
    }

    // All four knobs share one size, drag sensitivity and caption style; their order here matches
    // the arrays that resized() lays out as a 2 x 2 grid.
    configureRotarySlider (effectLevelSlider, effectLevelLabel, "Effect Level");
    configureRotarySlider (dryLevelSlider, dryLevelLabel, "Dry Level");
    configureRotarySlider (attackSlider, attackLabel, "Attack");
    configureRotarySlider (releaseSlider, releaseLabel, "Release");

    effectLevelSlider.setTooltip ("Held-layer level. Double-click to reset to 100%.");
    dryLevelSlider.setTooltip ("Live input level. Double-click to reset to 100%.");
    attackSlider.setTooltip ("Fade-in time for a new held layer. Enter ms or seconds (e.g. 25 ms, 1.5 s).");
    releaseSlider.setTooltip ("Fade-out time when Hold is released. Enter ms or seconds (e.g. 350 ms, 2 s).");

    // The framework built each knob's value box when the knob was made, with the colours of
    // the default look-and-feel and no tooltip; build them again with this window's look and
    // their knob's tooltip, so that typing a value shows the palette and hovering shows the tip.
    for (auto* slider : { &effectLevelSlider, &dryLevelSlider, &attackSlider, &releaseSlider })
        slider->sendLookAndFeelChange();

    // The parameters' defaults in plain units.
    effectLevelSlider.setDoubleClickReturnValue (true, corvale::levelDefault, juce::ModifierKeys::altModifier);
    // With Alt held, a double-click sets the knob straight to its default value.
    dryLevelSlider.setDoubleClickReturnValue (true, corvale::levelDefault, juce::ModifierKeys::altModifier);
    attackSlider.setDoubleClickReturnValue (true, corvale::attackDefault, juce::ModifierKeys::altModifier);
    releaseSlider.setDoubleClickReturnValue (true, corvale::releaseDefault, juce::ModifierKeys::altModifier);

    // This property is what makes the look-and-feel draw the Support button with its footer style
    // and medium font.
    supportButton.getProperties().set (CorvaleLookAndFeel::desktopFooterProperty, true);
    supportButton.setColour (juce::TextButton::buttonColourId, CorvaleLookAndFeel::windowColour);
    supportButton.setColour (juce::TextButton::textColourOffId, CorvaleLookAndFeel::textColour);
    supportButton.setColour (juce::TextButton::textColourOnId, CorvaleLookAndFeel::textColour);
    addAndMakeVisible (supportButton);

    supportButton.onClick = []
    {
        juce::URL (getSupportLink()).launchInDefaultBrowser();
    };

    auto& tree = processorRef.parameters;
    // Each attachment pushes its parameter's current value into its control when made, so controls
    // show the stored state before the first paint.
    modeAttachment = std::make_unique<ComboBoxAttachment> (tree, "mode", modeBox);
    holdMidiCcAttachment = std::make_unique<ComboBoxAttachment> (tree, "holdMidiCc", holdMidiCcBox);
    holdMidiChannelAttachment = std::make_unique<ComboBoxAttachment> (tree, "holdMidiChannel", holdMidiChannelBox);
    directMidiAttachment = std::make_unique<ButtonAttachment> (tree, "directMidiEnabled", directMidiButton);
    effectLevelAttachment = std::make_unique<SliderAttachment> (tree, "effectLevel", effectLevelSlider);
    dryLevelAttachment = std::make_unique<SliderAttachment> (tree, "dryLevel", dryLevelSlider);
    attackAttachment = std::make_unique<SliderAttachment> (tree, "attack", attackSlider);
    releaseAttachment = std::make_unique<SliderAttachment> (tree, "release", releaseSlider);

    // The limits span both layouts: below 680 wide or 480 high, resized() switches to the compact
    // one.
    setResizable (true, true);
    setResizeLimits (570, 420, 1000, 640);
    // At 760 x 480 neither width nor height is below its threshold, so the window opens in the
    // full layout.
    setSize (760, 480);

    // One poll before the timer starts, so the first paint already shows the processor's hold and
    // learn state.
    timerCallback();
    startTimer (33);
}

CorvaleAudioProcessorEditor::~CorvaleAudioProcessorEditor()
{
    // The timer stops first so that no poll runs while members are being destroyed.
    stopTimer();
    tooltipWindow.setLookAndFeel (nullptr);
    // The editor's base class outlives the lookAndFeel member, so its pointer to that member must
    // be cleared here.
    setLookAndFeel (nullptr);
}

void CorvaleAudioProcessorEditor::configureRotarySlider (juce::Slider& slider, juce::Label& caption, const juce::String& text)
{
    slider.setName (text);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 23);
    // Dragging 160 px sweeps the knob over its whole range.
    slider.setMouseDragSensitivity (160);
    addAndMakeVisible (slider);

    caption.setText (text, juce::dontSendNotification);
    caption.setFont (lookAndFeel.makeFont (false, 12.0f));
    caption.setColour (juce::Label::textColourId, CorvaleLookAndFeel::mutedTextColour);
    caption.setJustificationType (juce::Justification::centred);
    // A click on a caption leaves the keyboard focus where it is, just like a click on the window.
    caption.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (caption);
}

//==============================================================================
void CorvaleAudioProcessorEditor::resized()
{
    juce::Slider* sliders[] = { &effectLevelSlider, &dryLevelSlider, &attackSlider, &releaseSlider };
    juce::Label* captions[] = { &effectLevelLabel, &dryLevelLabel, &attackLabel, &releaseLabel };

    // Each layout pass reapplies the same text box size and caption font that
    // configureRotarySlider set.
    for (auto* slider : sliders)
        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 23);

    for (auto* caption : captions)
        caption->setFont (lookAndFeel.makeFont (false, 12.0f));

    const auto width = getWidth();
    const auto height = getHeight();

    // Worked example at 760 x 480: not compact, so margin 24, gap 16 and header 58, leaving an
    // inner area of 712 x 432.
    compactLayout = width < 680 || height < 480;
    const auto margin = compactLayout ? 12 : 24;
    const auto gap = compactLayout ? (height < 300 ? 8 : 12) : 16;
    const auto headerHeight = compactLayout ? (height < 300 ? 44 : 52) : 58;

    const auto innerWidth = std::max (width - 2 * margin, 0);
    const auto innerHeight = std::max (height - 2 * margin, 0);

    // Header, then footer and control row from the bottom up; the panels get what is left.
    const auto header = std::min (innerHeight, headerHeight);
    const auto top = margin + header;
    auto remaining = innerHeight - header;

    const auto footerHeight = std::min (remaining, 22);
    // Continuing the example: top is 82 and remaining is 374, so the footer sits at y 434 and
    // remaining drops to 352, then to 344 after the 8 px spacer.
    footerBounds = { margin, top + remaining - footerHeight, innerWidth, footerHeight };
    remaining -= footerHeight;

    if (compactLayout)
        footerBounds.setWidth (innerWidth - std::min (innerWidth, 6));

    remaining -= std::min (remaining, 8);

    const auto rowHeight = std::min (remaining, compactLayout ? headerHeight : 68);
    // Example: a 68 px row at y 358 leaves 276, and after the 16 px gap the panels are 260 high.
    controlRowBounds = { margin, top + remaining - rowHeight, innerWidth, rowHeight };
    remaining -= rowHeight;
    remaining -= std::min (remaining, gap);

    const auto panelHeight = remaining;

    // Compact: 28% of the width, clamped to 220–300, so 546 wide gives 220. Full: 40%, so 712
    // gives 285 and the controls panel is 712 - 285 - 16 = 411 wide.
    auto statusWidth = compactLayout ? juce::jlimit (220, 300, juce::roundToInt ((float) innerWidth * 0.28f))
                                     : juce::roundToInt ((float) innerWidth * 0.4f);
    statusWidth = std::min (statusWidth, innerWidth);
    statusPanelBounds = { margin, top, statusWidth, panelHeight };

    const auto panelGap = std::min (innerWidth - statusWidth, gap);
    controlsPanelBounds = { margin + statusWidth + panelGap, top, innerWidth - statusWidth - panelGap, panelHeight };

    // Status panel: the hold button centred below a 40 px band, the mode box top right.
    const auto& s = statusPanelBounds;
    // The side is at least 104 px even when the panel is smaller. Example: min(260 - 52, 285 - 24)
    // = 208, placed at x 62, y 128.
    const auto side = std::max (std::min (s.getHeight() - 52, s.getWidth() - 24), 104);
    holdButton.setBounds (s.getX() + s.getWidth() / 2 - side / 2,
                          s.getY() + (s.getHeight() - side - 40) / 2 + 40,
                          side,
                          side);
    // Fixed at 112 x 26, 12 px in from the panel's right edge.
    modeBox.setBounds (s.getX() + s.getWidth() - 124, s.getY() + 10, 112, 26);

    // Controls panel: a 2 x 2 grid of knobs with their captions above them.
    const auto& c = controlsPanelBounds;
    // Example: panel 411 x 260 gives cells of 189 x 120, so each knob is 173 wide with a 22 px
    // caption and an 88 px slider.
    const auto cellWidth = std::max (c.getWidth() - 32, 0) / 2;
    const auto cellHeight = std::max (c.getHeight() - 20, 0) / 2;

    for (int index = 0; index < 4; ++index)
    {
        const auto column = index % 2;
        const auto row = index / 2;
        const auto x = c.getX() + 16 + column * cellWidth + 8;
        const auto y = c.getY() + 10 + row * cellHeight + 3;
        const auto w = std::max (cellWidth - 16, 0);
        const auto h = std::max (cellHeight - 6, 0);
        const auto captionHeight = std::min (h, 22);

        captions[index]->setBounds (x, y, w, captionHeight);
        sliders[index]->setBounds (x, y + captionHeight + 2, w, std::max (h - captionHeight - 4, 0));
    }

    // Control row: one 36 px line, each item taking its width from what is left.
    const auto& r = controlRowBounds;
    const auto lineY = r.getY() + (std::max (r.getHeight(), 0) - 36) / 2;
    // For rows at least 24 px wide this adds nothing. For narrower rows it shifts the start right
    // by half the shortfall; a 20 px row starts 14 px in.
    auto lineX = r.getX() + 12 + (std::max (r.getWidth() - 24, 0) - (r.getWidth() - 24)) / 2;
    auto lineRemaining = r.getWidth() - 24;

    // Each placement takes the gap only as far as width remains, so lineRemaining never goes
    // negative through the gaps.
    auto place = [&] (juce::Component* item, int itemWidth, int gapAfter)
    {
        item->setBounds (lineX, lineY, itemWidth, 36);
        lineX += itemWidth;
        lineRemaining -= itemWidth;
        const auto gapWidth = std::min (lineRemaining, gapAfter);
        lineX += gapWidth;
        lineRemaining -= gapWidth;
    };

    place (&directMidiButton, std::min (lineRemaining, 148), 8);
    place (&learnButton, std::min (lineRemaining, 88), 12);
    // Example at 688 px of line: after 148 + 8 and 88 + 12, 432 remain, so the CC box takes
    // round(424 × 0.45) = 191 and the channel box the last 233.
    place (&holdMidiCcBox, std::min (lineRemaining, juce::roundToInt ((float) (lineRemaining - 8) * 0.45f)), 8);
    // The channel box takes everything left, so the row always ends at its right padding.
    place (&holdMidiChannelBox, lineRemaining, 0);

    // Footer: the Support button at its right end.
    const auto& f = footerBounds;
    const auto supportWidth = std::min (f.getWidth(), compactLayout ? 76 : 90);
    supportButton.setBounds (f.getRight() - supportWidth, f.getY(), supportWidth, f.getHeight());
}

//==============================================================================
CorvaleAudioProcessorEditor::HeaderGeometry CorvaleAudioProcessorEditor::getHeaderGeometry() const
{
    // Must match the margin that resized() chose, since it depends on the same compactLayout flag.
    const auto margin = compactLayout ? 12 : 24;
    const auto iconY = compactLayout ? margin : 18;
    const auto& s = statusPanelBounds;

    HeaderGeometry geometry;
    geometry.icon = { (float) margin, (float) iconY, 40.0f, 40.0f };
    geometry.title = { margin + 52, iconY + 4, 280, 32 };
    geometry.statusDot = { (float) (s.getX() + 20), (float) (s.getY() + 22), 8.0f, 8.0f };
    // The status text stops 6 px short of the mode box, so the two never overlap.
    geometry.statusText = { s.getX() + 36, s.getY() + 15, modeBox.getX() - (s.getX() + 36) - 6, 22 };

    const auto holdBottom = holdButton.getBottom();
    // The hint appears only in the full layout, and only when 21 px fit below the hold button
    // inside the panel; otherwise hint stays empty and paintHeader skips it.
    if (! compactLayout && holdBottom + 21 <= s.getBottom())
        geometry.hint = { s.getX(), holdBottom + 1, s.getWidth(), 20 };

    geometry.status = holdingDisplay ? "HOLDING" : "READY";
    // Latch (ID 2) releases on the next press, while Momentary fades when the press ends.
    geometry.hintText = holdingDisplay ? (modeBox.getSelectedId() == 2 ? "PRESS TO RELEASE" : "RELEASE TO FADE")
                                       : "PRESS TO CAPTURE";
    return geometry;
}

void CorvaleAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (CorvaleLookAndFeel::windowColour);

    g.setColour (CorvaleLookAndFeel::outlineColour.withAlpha (0.65f));
    // The stroke is inset half a pixel so the 1 px line falls on whole pixels.
    g.drawRoundedRectangle (0.5f,
                            0.5f,
                            (float) std::max (getWidth() - 1, 0),
                            (float) std::max (getHeight() - 1, 0),
                            9.0f,
                            1.0f);

    paintHeader (g);
}

void CorvaleAudioProcessorEditor::paintHeader (juce::Graphics& g)
{
    const auto geometry = getHeaderGeometry();

    g.drawImage (iconImage, geometry.icon, juce::RectanglePlacement::centred);

    g.setFont (lookAndFeel.makeFont (true, 21.0f));
    g.setColour (CorvaleLookAndFeel::titleColour);
    g.drawText ("Corvale", geometry.title, juce::Justification::centredLeft, true);

    // Panels are painted here, after the header, because the status dot and text must sit on top
    // of the status panel.
    paintPanel (g, statusPanelBounds);
    paintPanel (g, controlsPanelBounds);
    paintPanel (g, controlRowBounds);

    g.setColour (holdingDisplay ? CorvaleLookAndFeel::accentColour : CorvaleLookAndFeel::mutedTextColour.darker (0.5f));
    g.fillEllipse (geometry.statusDot);

    g.setFont (lookAndFeel.makeFont (true, 11.0f));
    g.setColour (holdingDisplay ? CorvaleLookAndFeel::textColour : CorvaleLookAndFeel::mutedTextColour);
    g.drawText (geometry.status, geometry.statusText, juce::Justification::centredLeft, true);

    if (! geometry.hint.isEmpty())
    {
        g.setFont (lookAndFeel.makeFont (false, 11.0f));
        g.setColour (CorvaleLookAndFeel::mutedTextColour);
        g.drawText (geometry.hintText, geometry.hint, juce::Justification::centred, true);
    }
}

void CorvaleAudioProcessorEditor::paintPanel (juce::Graphics& g, juce::Rectangle<int> r)
{
    const auto panel = CorvaleLookAndFeel::panelColour;
    // Fill runs from slightly brighter at the top-left corner to the plain panel colour at the
    // bottom-right.
    g.setGradientFill (juce::ColourGradient (panel.brighter (0.035f),
                                             (float) r.getX(),
                                             (float) r.getY(),
                                             panel,
                                             (float) r.getRight(),
                                             (float) r.getBottom(),
                                             false));
    g.fillRoundedRectangle (r.toFloat(), 8.0f);

    g.setColour (CorvaleLookAndFeel::outlineColour.withAlpha (0.65f));
    g.drawRoundedRectangle ((float) r.getX() + 0.5f,
                            (float) r.getY() + 0.5f,
                            (float) std::max (r.getWidth() - 1, 0),
                            (float) std::max (r.getHeight() - 1, 0),
                            8.0f,
                            1.0f);
}

void CorvaleAudioProcessorEditor::timerCallback()
{
    // A relaxed load is enough here, because this value only picks what to draw.
    const auto held = processorRef.holdEngaged.load (std::memory_order_relaxed);
    if (held != holdingDisplay)
    {
        holdingDisplay = held;
        // Only the status panel is repainted, and only when the hold state actually flips, not on
        // every poll.
        repaint (statusPanelBounds);
    }
    holdButton.setHeldDisplay (held);
    // Polled here because no callback reports the window leaving the desktop.
    holdButton.releaseIfWindowless();

    const auto learnState = processorRef.midiLearnState.load (std::memory_order_acquire);
    learnButton.setButtonText (learnState == CorvaleAudioProcessor::midiLearnIdle ? "Learn" : "Cancel Learn");

    auto& tree = processorRef.parameters;
    const auto directMidi = tree.getRawParameterValue ("directMidiEnabled")->load (std::memory_order_acquire);
    const auto holdMidiCc = tree.getRawParameterValue ("holdMidiCc")->load (std::memory_order_acquire);
    // Off while the parameter is below 0.5. Otherwise a negative raw CC value means no controller
    // is assigned.
    directMidiButton.setButtonText (directMidi < 0.5f    ? "Direct MIDI: Off"
                                    : holdMidiCc >= 0.0f ? "Direct MIDI: On"
                                                         : "Direct MIDI: Unassigned");
}
