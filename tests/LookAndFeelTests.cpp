/*
 * Checks CorvaleLookAndFeel against fixed expectations: its palette and colour table, the Inter
 * faces its fonts use, the sizes of button, label and combo box fonts, button backgrounds and
 * text, label and combo box drawing, popup menu options and rotary slider drawing. Most tests
 * paint with `render` into a software image over opaque magenta and read back single pixels, which
 * `coloursNear` compares channel by channel within a tolerance. Tests that need the exact geometry
 * or gradient draw through `RecordingRenderer`, which keeps each filled path with its fill, and
 * measure corners with `cornerRadius`. Each test gets a fresh look-and-feel from the
 * `LookAndFeelTest` fixture.
 */
#include "CorvaleAudioProcessor.h"
#include "CorvaleAudioProcessorEditor.h"
#include "CorvaleLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
using LF = CorvaleLookAndFeel;

// Formats a colour as lower-case 0xaarrggbb text, alpha included, so failure messages read like
// the hex constants in the tests.
juce::String hex (juce::Colour c) { return "0x" + c.toDisplayString (true).toLowerCase(); }

::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 0)
{
    // A channel fails when its absolute difference exceeds the tolerance, so a tolerance of 0
    // demands an exact match and 40 allows values 40 apart.
    const auto differs = [tolerance] (juce::uint8 a, juce::uint8 b)
    { return std::abs ((int) a - (int) b) > tolerance; };

    // All four channels are checked, alpha included, so a right hue at the wrong opacity still
    // fails.
    if (differs (actual.getAlpha(), expected.getAlpha()) || differs (actual.getRed(), expected.getRed())
        || differs (actual.getGreen(), expected.getGreen()) || differs (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionFailure() << hex (actual) << " differs from " << hex (expected) << " by more than "
                                             << tolerance;

    return ::testing::AssertionSuccess();
}

// Paints into a small software image over an opaque magenta background, so that a
// pixel the drawing leaves alone stands out.
const juce::Colour untouched { 0xffff00ff };

// Uses a software image so pixels are drawn in-process and `getPixelAt` reads exactly what was
// painted; the image is cleared, then filled with the background before `paint` runs.
juce::Image render (int width,
                    int height,
                    const std::function<void (juce::Graphics&)>& paint,
                    juce::Colour background = untouched)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    paint (g);
    return image;
}

// A software renderer that also keeps every filled path with the fill it was given.
struct RecordingRenderer : juce::LowLevelGraphicsSoftwareRenderer
{
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // Keeps the fill current at each call so `fillPath` can pair it with the path, then forwards
    // so the pixels are still drawn.
    void setFill (const juce::FillType& newFill) override
    {
        fill = newFill;
        LowLevelGraphicsSoftwareRenderer::setFill (newFill);
    }

    // Records the path in its own coordinates, without the transform, and in call order; the tests
    // read bounds from these paths directly.
    void fillPath (const juce::Path& path, const juce::AffineTransform& transform) override
    {
        fills.push_back ({ path, fill });
        LowLevelGraphicsSoftwareRenderer::fillPath (path, transform);
    }

    // One recorded fill: the path and the fill that was current when it was drawn.
    struct Fill
    {
        juce::Path path;
        juce::FillType fill;
    };

    // The most recent fill set, copied into each `Fill` record as paths arrive.
    juce::FillType fill;
    // Appended in drawing order, so index 0 is the first path filled.
    std::vector<Fill> fills;
};

// Corner radius of a rounded rectangle path: how far below its top the straight part
// of its left edge begins.
float cornerRadius (const juce::Path& path)
{
    // The top of the bounds is where the curved corner starts; the lowest left-edge point found
    // below it marks where the straight part begins.
    const auto bounds = path.getBounds();
    // Starts at the bottom so any left-edge end point lowers it; a path with no point on its left
    // edge yields the full height.
    auto straightFrom = bounds.getBottom();

    for (juce::Path::Iterator it (path); it.next();)
    {
        // Takes each element's end point: the last control point of a cubic or quadratic,
        // otherwise the single point.
        const auto end = it.elementType == juce::Path::Iterator::cubicTo       ? juce::Point<float> (it.x3, it.y3)
                         : it.elementType == juce::Path::Iterator::quadraticTo ? juce::Point<float> (it.x2, it.y2)
                                                                               : juce::Point<float> (it.x1, it.y1);

        // Close-path elements carry no point of their own and are skipped. For a rectangle at y =
        // 0.75 whose straight left edge starts at y = 6.9, this keeps 6.9 and returns 6.15.
        if (it.elementType != juce::Path::Iterator::closePath && end.x == bounds.getX())
            straightFrom = std::min (straightFrom, end.y);
    }

    return straightFrom - bounds.getY();
}

// A fresh look-and-feel for each test, so colours or fonts set by one test never reach another.
struct LookAndFeelTest : ::testing::Test
{
    CorvaleLookAndFeel laf;
};
} // namespace

//==============================================================================
TEST_F (LookAndFeelTest, PaletteAndColourTable)
{
    // The static palette colours, compared in order with the ARGB values below; the index is
    // printed on failure.
    const juce::Colour palette[] = { LF::textColour, LF::mutedTextColour, LF::panelColour, LF::fieldColour, LF::outlineColour, LF::accentColour, LF::windowColour, LF::titleColour };
    const juce::uint32 paletteArgb[] = { 0xffeef0f5, 0xff9a9ea7, 0xff0f1319, 0xff070a0e, 0xff2b313b, 0xff8e53ff, 0xff06090d, 0xffa86cff };

    for (size_t i = 0; i < std::size (palette); ++i)
        EXPECT_EQ (palette[i].getARGB(), paletteArgb[i]) << i;

    // Colour ids the look-and-feel sets, and the exact ARGB each must report.
    const struct
    {
        int id;
        juce::uint32 argb;
    } table[] = {
        { juce::Label::textColourId, 0xffeef0f5 },
        { juce::Slider::textBoxTextColourId, 0xffeef0f5 },
        { juce::Slider::textBoxBackgroundColourId, 0xff070a0e },
        { juce::Slider::textBoxOutlineColourId, 0xff2b313b },
        { juce::Slider::textBoxHighlightColourId, 0x738e53ff },
        { juce::TextEditor::focusedOutlineColourId, 0xff2b313b },
        { juce::ComboBox::textColourId, 0xffeef0f5 },
        { juce::ComboBox::backgroundColourId, 0xff070a0e },
        { juce::ComboBox::outlineColourId, 0xff2b313b },
        { juce::ComboBox::focusedOutlineColourId, 0xff8e53ff },
        { juce::PopupMenu::backgroundColourId, 0xff0f1319 },
        { juce::PopupMenu::textColourId, 0xffeef0f5 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff5b35a4 }, // accent darker by 0.55
        { juce::TooltipWindow::backgroundColourId, 0xff0f1319 },
        { juce::TooltipWindow::textColourId, 0xffeef0f5 },
        { juce::TooltipWindow::outlineColourId, 0xff2b313b },
    };

    // Tolerance 0, so each table entry must match exactly.
    for (const auto& entry : table)
        EXPECT_TRUE (coloursNear (laf.findColour (entry.id), juce::Colour (entry.argb))) << "id 0x" << juce::String::toHexString (entry.id);

    // Everything else keeps the default dark scheme.
    juce::LookAndFeel_V4 defaults;

    // Ids the look-and-feel leaves alone; they must equal a plain LookAndFeel_V4's colours.
    const int untouchedIds[] = { juce::TextButton::buttonColourId,
                                 juce::Slider::thumbColourId,
                                 juce::Slider::rotarySliderFillColourId,
                                 juce::ResizableWindow::backgroundColourId,
                                 juce::PopupMenu::highlightedTextColourId };

    for (auto id : untouchedIds)
        EXPECT_EQ (laf.findColour (id), defaults.findColour (id)) << "id 0x" << juce::String::toHexString (id);
}

// `makeFont` takes a boldness flag and a height; `makeMediumFont` takes a height only.
TEST_F (LookAndFeelTest, FontsComeFromTheEmbeddedInterFaces)
{
    const struct
    {
        juce::Font font;
        const char* style;
        float height;
    } cases[] = {
        { laf.makeFont (false, 14.0f), "Regular", 14.0f },
        { laf.makeFont (true, 17.5f), "SemiBold", 17.5f },
        { laf.makeMediumFont (12.76f), "Medium", 12.76f },
    };

    for (const auto& c : cases)
    {
        // Labels each failure with the style under test.
        SCOPED_TRACE (c.style);
        EXPECT_EQ (c.font.getTypefaceName(), "Inter");
        EXPECT_EQ (c.font.getTypefaceStyle(), c.style);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);

        // Checks the typeface actually loaded, not just the name the font asks for.
        const auto typeface = c.font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Inter");
        EXPECT_EQ (typeface->getStyle(), c.style);
    }

    // The three are different faces: heavier ones set the same text wider.
    const auto width = [] (const juce::Font& f)
    { return f.getStringWidthFloat ("Corvale Hold 100.0 %"); };
    // Same height and text, so only the face changes the width: Regular is narrower than Medium,
    // and Medium narrower than SemiBold.
    EXPECT_LT (width (laf.makeFont (false, 20.0f)), width (laf.makeMediumFont (20.0f)));
    EXPECT_LT (width (laf.makeMediumFont (20.0f)), width (laf.makeFont (true, 20.0f)));

    // Fonts share the look-and-feel's typefaces and keep them alive after it has gone.
    auto survivor = std::make_unique<CorvaleLookAndFeel>();
    // Two heights of the same style must share one typeface pointer.
    const auto font = survivor->makeFont (true, 15.0f);
    EXPECT_EQ (font.getTypefacePtr(), survivor->makeFont (true, 30.0f).getTypefacePtr());
    const auto widthBefore = width (font);
    // Destroys the look-and-feel; the font must still name SemiBold and measure the text as
    // before.
    survivor.reset();
    EXPECT_EQ (font.getTypefaceStyle(), "SemiBold");
    EXPECT_FLOAT_EQ (width (font), widthBefore);
}

TEST_F (LookAndFeelTest, ControlFonts)
{
    // Heights are compared to 1e-4 because footer sizes come from a multiplication, such as 22 ×
    // 0.58.
    const auto expectFont = [] (const juce::Font& font, const char* style, float height)
    {
        EXPECT_EQ (font.getTypefaceName(), "Inter");
        EXPECT_EQ (font.getTypefaceStyle(), style);
        EXPECT_NEAR (font.getHeight(), height, 1.0e-4f);
    };

    expectFont (laf.getPopupMenuFont(), "Regular", 14.0f);

    juce::ComboBox box;
    // The combo box font must not depend on the box's height.
    for (auto height : { 18, 24, 40 })
    {
        box.setSize (120, height);
        expectFont (laf.getComboBoxFont (box), "Regular", 14.0f);
    }

    // Footer buttons: Inter Medium at 0.58 of the height, kept within 10 ... 13.5.
    juce::TextButton footer ("Support");
    footer.getProperties().set ("desktopFooter", true);

    // Worked heights at 0.58: 16 gives 9.28 and 17 gives 9.86, both raised to 10; 22 gives 12.76;
    // 23 gives 13.34; 24 gives 13.92, cut to 13.5.
    const struct
    {
        int buttonHeight;
        float fontHeight;
    } footerCases[] = { { 16, 10.0f }, { 17, 10.0f }, { 22, 12.76f }, { 23, 13.34f }, { 24, 13.5f }, { 30, 13.5f } };

    for (const auto& c : footerCases)
    {
        SCOPED_TRACE (c.buttonHeight);
        expectFont (laf.getTextButtonFont (footer, c.buttonHeight), "Medium", c.fontHeight);
    }

    // Every other button, including one whose footer property is false, gets SemiBold 12.
    juce::TextButton plain ("Learn");
    juce::TextButton notFooter ("Learn");
    notFooter.getProperties().set ("desktopFooter", false);

    // Height has no effect on these buttons.
    for (auto* button : { &plain, &notFooter })
        for (auto height : { 16, 22, 30 })
            expectFont (laf.getTextButtonFont (*button, height), "SemiBold", 12.0f);
}

// Only the style words matter; the label's family is always replaced by Inter.
TEST_F (LookAndFeelTest, LabelFontKeepsHeightAndBoldnessButIsAlwaysInter)
{
    const struct
    {
        const char* style;
        const char* expectedStyle;
    } cases[] = {
        { "Bold", "SemiBold" },
        { "bold", "SemiBold" },
        { "Bold Italic", "SemiBold" },
        { "SemiBold", "Regular" },
        { "Boldface", "Regular" },
        { "Regular", "Regular" },
        { "Italic", "Regular" },
    };

    juce::Label label;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        // Cases: "Bold" in any case, alone or with "Italic", becomes SemiBold. "SemiBold" and
        // "Boldface" do not count as bold. Italic is dropped in every case.
        label.setFont (juce::Font ("Some Other Family", c.style, 17.5f));
        const auto font = laf.getLabelFont (label);

        EXPECT_EQ (font.getTypefaceName(), "Inter");
        EXPECT_EQ (font.getTypefaceStyle(), c.expectedStyle);
        EXPECT_FLOAT_EQ (font.getHeight(), 17.5f);
    }
}

//==============================================================================
TEST_F (LookAndFeelTest, FooterCornerRadiusFollowsTheHeightUpToSeven)
{
    juce::TextButton footer ("Support");
    footer.getProperties().set ("desktopFooter", true);

    // The expected radii fit 0.3 × (height − 1.5), capped at 7. For example, 22 gives 20.5 × 0.3 =
    // 6.15, and 25 gives 7.05, cut to 7.
    const struct
    {
        int height;
        float radius;
    } cases[] = { { 22, 6.15f }, { 24, 6.75f }, { 25, 7.0f }, { 30, 7.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        footer.setSize (90, c.height);

        // No background is needed here; only the recorded paths are examined.
        juce::Image image (juce::Image::ARGB, 90, c.height, true, juce::SoftwareImageType());
        RecordingRenderer renderer (image);
        juce::Graphics g (renderer);
        laf.drawButtonBackground (g, footer, LF::windowColour, false, false);

        // The fill and the outline's stroke; the fill is the rounded rectangle inset by 0.75.
        ASSERT_EQ (renderer.fills.size(), 2u);
        // The first recorded fill is the body.
        const auto& fill = renderer.fills.front().path;
        const auto bounds = fill.getBounds();
        EXPECT_FLOAT_EQ (bounds.getX(), 0.75f);
        EXPECT_FLOAT_EQ (bounds.getY(), 0.75f);
        // The body is inset 0.75 on every side, so its bottom sits 0.75 above the button's.
        EXPECT_FLOAT_EQ (bounds.getBottom(), (float) c.height - 0.75f);

        EXPECT_NEAR (cornerRadius (fill), c.radius, 1.0e-4f);

        // The outline: outlineColour at alpha 0.72, along the same rounded rectangle.
        EXPECT_TRUE (coloursNear (renderer.fills[1].fill.colour, LF::outlineColour.withAlpha ((juce::uint8) 0xb8)));
        // The recorded path is the stroke's outline, whose outer edge sits half a pixel outside
        // the body's edge, so its measured radius is about 0.5 larger.
        EXPECT_NEAR (cornerRadius (renderer.fills[1].path), c.radius + 0.5f, 0.05f);
    }
}

TEST_F (LookAndFeelTest, FooterGradientEndsAtRestUnderTheMouseAndPressed)
{
    juce::TextButton footer ("Support");
    footer.getProperties().set ("desktopFooter", true);
    footer.setSize (80, 24);

    // Base colours: window at rest, brightened by 0.06 under the mouse and by 0.1 when
    // pressed (pressed wins). Top and bottom ends: base brighter by 0.04, darker by 0.2.
    const struct
    {
        const char* state;
        bool highlighted, down;
        juce::uint32 top, bottom;
    } cases[] = {
        { "rest", false, false, 0xff0f1216, 0xff05070a },
        { "under the mouse", true, false, 0xff1d1e22, 0xff101215 },
        { "pressed", false, true, 0xff24272b, 0xff17191d },
        { "pressed under the mouse", true, true, 0xff24272b, 0xff17191d },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        // The empty paint leaves the image opaque magenta, and the recorder then draws straight
        // into that image.
        auto image = render (80, 24, [] (juce::Graphics&) {});
        RecordingRenderer renderer (image);
        {
            juce::Graphics g (renderer);
            laf.drawButtonBackground (g, footer, LF::windowColour, c.highlighted, c.down);
        }

        const auto top = juce::Colour (c.top), bottom = juce::Colour (c.bottom);

        // The gradient as handed to the renderer: exact ends, straight down r's left edge.
        ASSERT_FALSE (renderer.fills.empty());
        ASSERT_TRUE (renderer.fills[0].fill.isGradient());
        const auto& gradient = *renderer.fills[0].fill.gradient;
        EXPECT_FALSE (gradient.isRadial);
        EXPECT_TRUE (coloursNear (gradient.getColour (0), top));
        EXPECT_TRUE (coloursNear (gradient.getColour (1), bottom));
        // The gradient runs from the body's top-left corner straight down to its bottom, 24 − 0.75
        // = 23.25.
        EXPECT_EQ (gradient.point1, juce::Point<float> (0.75f, 0.75f));
        EXPECT_EQ (gradient.point2, juce::Point<float> (0.75f, 23.25f));

        // And as painted: r spans y = 0.75 ... 23.25, rows 2 and 21 lie inside the outline,
        // and both ends of a row are the same colour.
        const auto at = [&] (float y)
        { return (y - 0.75f) / 22.5f; };

        // Rows are sampled at their centres. Row 2 sits at (2.5 − 0.75) / 22.5 ≈ 0.078 along the
        // gradient, and row 21 at (21.5 − 0.75) / 22.5 ≈ 0.922. Three columns show that the colour
        // does not vary across a row.
        for (auto x : { 10, 40, 69 })
        {
            // A tolerance of 1 allows for rounding in the rasterised gradient.
            EXPECT_TRUE (coloursNear (image.getPixelAt (x, 2), top.interpolatedWith (bottom, at (2.5f)), 1)) << x;
            EXPECT_TRUE (coloursNear (image.getPixelAt (x, 21), top.interpolatedWith (bottom, at (21.5f)), 1)) << x;
        }
    }
}

TEST_F (LookAndFeelTest, ToggledFooterButtonIsAccented)
{
    juce::TextButton footer ("Support");
    footer.getProperties().set ("desktopFooter", true);
    footer.setSize (80, 30);
    footer.setToggleState (true, juce::dontSendNotification);

    juce::Image image (juce::Image::ARGB, 80, 30, true, juce::SoftwareImageType());
    RecordingRenderer renderer (image);
    juce::Graphics g (renderer);
    // Red is passed as the background colour to show that a toggled footer button ignores it.
    laf.drawButtonBackground (g, footer, juce::Colours::red, false, false);

    ASSERT_EQ (renderer.fills.size(), 2u);
    const auto& fill = renderer.fills[0].fill;
    ASSERT_TRUE (fill.isGradient());
    const auto& gradient = *fill.gradient;
    EXPECT_FALSE (gradient.isRadial);
    EXPECT_EQ (gradient.point1, juce::Point<float> (0.75f, 0.75f));
    EXPECT_EQ (gradient.point2, juce::Point<float> (0.75f, 29.25f));

    // Base: accent at alpha 0xad, ignoring the colour passed in; ends brighter by 0.08
    // and darker by 0.12; outline accent brighter by 0.25 at alpha 0.8.
    EXPECT_TRUE (coloursNear (gradient.getColour (0), juce::Colour (0xad965fff)));
    EXPECT_TRUE (coloursNear (gradient.getColour (1), juce::Colour (0xad7e4ae3)));
    // The outline's alpha 0xcc is 204, which is 0.8 × 255.
    EXPECT_TRUE (coloursNear (renderer.fills[1].fill.colour, juce::Colour (0xcca475ff)));
}

TEST_F (LookAndFeelTest, PlainButtonFillAndOutline)
{
    juce::TextButton button ("Direct MIDI");
    button.setSize (60, 24);

    // The expected fill when the button is pressed or toggled.
    const auto darkAccent = juce::Colour (0xff58339f); // accent darker by 0.6

    const struct
    {
        const char* state;
        bool toggled, highlighted, down, enabled;
        juce::Colour fill, outline;
    } cases[] = {
        { "rest", false, false, false, true, LF::fieldColour, LF::outlineColour },
        { "under the mouse", false, true, false, true, LF::panelColour, LF::accentColour },
        { "pressed", false, false, true, true, darkAccent, LF::outlineColour },
        { "toggled", true, false, false, true, darkAccent, LF::outlineColour },
        { "toggled and pressed", true, false, true, true, darkAccent, LF::outlineColour },
        { "toggled under the mouse", true, true, false, true, darkAccent, LF::accentColour },
        { "disabled under the mouse", false, true, false, false, LF::panelColour, LF::outlineColour },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        // Toggle and enabled state come from the button itself, while highlight and press come in
        // as arguments.
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        const auto image = render (60, 24, [&] (juce::Graphics& g)
                                   { laf.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down); });

        // The centre pixel shows the fill.
        EXPECT_TRUE (coloursNear (image.getPixelAt (30, 12), c.fill));
        // Checks both the top outline row and the left outline column.
        EXPECT_TRUE (coloursNear (image.getPixelAt (30, 0), c.outline)); // the 1 px outline along y = 0.5
        EXPECT_TRUE (coloursNear (image.getPixelAt (0, 12), c.outline));
        // A corner pixel stays close to magenta because the rounding leaves it nearly unpainted.
        EXPECT_TRUE (coloursNear (image.getPixelAt (0, 0), untouched, 40)); // a rounded corner
    }
}

TEST_F (LookAndFeelTest, FooterTextIsFadedWhenDisabled)
{
    juce::TextButton footer ("Support");
    footer.getProperties().set ("desktopFooter", true);
    // Both text colours are set, so the colour drawn does not depend on the toggle state.
    footer.setColour (juce::TextButton::textColourOffId, LF::textColour);
    footer.setColour (juce::TextButton::textColourOnId, LF::textColour);
    footer.setSize (80, 24);

    const auto textImage = [&] (bool enabled)
    {
        footer.setEnabled (enabled);
        // A transparent background makes each pixel's alpha equal to the text's coverage times its
        // opacity.
        return render (
            80, 24, [&] (juce::Graphics& g)
            { laf.drawButtonText (g, footer, false, false); },
            juce::Colours::transparentBlack);
    };

    const auto enabled = textImage (true);
    const auto disabled = textImage (false);

    // Tracks the highest alpha in each image and counts covered pixels within the 8 px side
    // insets.
    int strongestEnabled = 0, strongestDisabled = 0, insideInset = 0;

    for (int y = 0; y < 24; ++y)
    {
        for (int x = 0; x < 80; ++x)
        {
            const auto a = enabled.getPixelAt (x, y), b = disabled.getPixelAt (x, y);
            strongestEnabled = std::max (strongestEnabled, (int) a.getAlpha());
            strongestDisabled = std::max (strongestDisabled, (int) b.getAlpha());

            // Well covered pixels show the text colour itself.
            if (a.getAlpha() >= 0xc0)
            {
                // Alpha is removed before comparing, so only the RGB values of well covered pixels
                // are tested.
                EXPECT_TRUE (coloursNear (a.withAlpha (1.0f), LF::textColour, 3)) << x << ", " << y;
            }

            // Requires at least one drawn pixel between x = 8 and x = 71.
            if (a.getAlpha() > 0)
                insideInset += (x >= 8 && x < 72) ? 1 : 0;
        }
    }

    // Fully covered pixels show the text colour's own alpha: 0.94 enabled, 0.4 disabled.
    EXPECT_EQ (strongestEnabled, 0xf0);
    // Worked values: 0.94 × 255 = 239.7, which rounds to 0xf0 (240), and 0.4 × 255 = 102, which is
    // 0x66.
    EXPECT_EQ (strongestDisabled, 0x66);
    EXPECT_GT (insideInset, 0);
}

//==============================================================================
TEST_F (LookAndFeelTest, SliderTextBoxIsAFieldWithCentredTextUnlessBeingEdited)
{
    // Sets up a rotary slider with an 80 × 24 text box below it, so the slider creates its text
    // label as a child.
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setBounds (0, 0, 100, 120);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 24);
    slider.setValue (5.0);

    juce::Label* textBox = nullptr;
    // Keeps the last Label child found; the test requires that one exists.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            textBox = label;

    ASSERT_NE (textBox, nullptr);
    textBox->setSize (80, 24);
    // The label's own colours are not used.
    textBox->setColour (juce::Label::textColourId, juce::Colours::red);
    // Red text and background colours would show up in `countTextPixels` if the look-and-feel used
    // them.
    textBox->setColour (juce::Label::backgroundColourId, juce::Colours::red);

    const auto draw = [&]
    { return render (80, 24, [&] (juce::Graphics& g)
                     { laf.drawLabel (g, *textBox); }); };

    // Scans only the interior, 2 px in from each edge, so the outline is excluded. It counts
    // bright pixels and fails on any reddish one.
    const auto countTextPixels = [] (const juce::Image& image)
    {
        int count = 0;
        for (int y = 2; y < 22; ++y)
            for (int x = 2; x < 78; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                EXPECT_FALSE (c.getRed() > c.getGreen() + 40) << "reddish pixel at " << x << ", " << y;
                count += c.getBrightness() > 0.5f ? 1 : 0;
            }
        return count;
    };

    const auto shown = draw();
    // Sits just inside the left edge, where the field shows and the text does not reach.
    EXPECT_TRUE (coloursNear (shown.getPixelAt (3, 12), LF::fieldColour));
    EXPECT_TRUE (coloursNear (shown.getPixelAt (40, 0), LF::outlineColour));
    // The corner stays near magenta because the box is rounded.
    EXPECT_TRUE (coloursNear (shown.getPixelAt (0, 0), untouched, 60)); // rounded by 4
    EXPECT_GT (countTextPixels (shown), 10);

    // Opening the editor makes `drawLabel` leave the text to the editor, while the field and
    // outline are still drawn.
    textBox->showEditor();
    ASSERT_TRUE (textBox->isBeingEdited());
    const auto editing = draw();
    EXPECT_TRUE (coloursNear (editing.getPixelAt (40, 0), LF::outlineColour));
    EXPECT_EQ (countTextPixels (editing), 0);
    EXPECT_TRUE (coloursNear (editing.getPixelAt (40, 12), LF::fieldColour));
}

TEST_F (LookAndFeelTest, CaptionLabelIsDrawnByTheBaseClassInItsOwnColours)
{
    // A label unrelated to any slider, so the look-and-feel does not treat it as a text box.
    juce::Label caption ({}, "Attack");
    caption.setSize (80, 20);
    caption.setFont (juce::Font (14.0f));
    caption.setColour (juce::Label::textColourId, juce::Colours::red);

    const auto image = render (80, 20, [&] (juce::Graphics& g)
                               { laf.drawLabel (g, caption); });

    // No text box field behind it; its text in its own colour.
    EXPECT_TRUE (coloursNear (image.getPixelAt (1, 1), untouched));
    // Corner pixels stay magenta, so no field or outline is drawn.
    EXPECT_TRUE (coloursNear (image.getPixelAt (78, 18), untouched));

    // A tolerance of 60 counts anti-aliased red pixels as well as exact ones.
    int redPixels = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x)
            redPixels += coloursNear (image.getPixelAt (x, y), juce::Colours::red, 60) ? 1 : 0;

    EXPECT_GT (redPixels, 10);
}

TEST_F (LookAndFeelTest, ComboBoxOutlineFollowsKeyboardFocus)
{
    // Without a DISPLAY variable, components can't take keyboard focus, so the test is skipped.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display to give components the keyboard focus";

    juce::Component window;
    juce::ComboBox box, other;
    window.setSize (300, 100);
    box.setBounds (10, 10, 140, 28);
    other.setBounds (160, 10, 140, 28);
    window.addAndMakeVisible (box);
    window.addAndMakeVisible (other);
    // Only a component on the desktop can take keyboard focus.
    window.addToDesktop (0);
    window.setVisible (true);

    const auto outlineAtTop = [&]
    {
        const auto image = render (140, 28, [&] (juce::Graphics& g)
                                   { laf.drawComboBox (g, 140, 28, false, 0, 0, 0, 0, box); });
        return image.getPixelAt (70, 0);
    };

    box.grabKeyboardFocus();
    // The `true` argument also counts focus held by the box's children.
    ASSERT_TRUE (box.hasKeyboardFocus (true));
    EXPECT_TRUE (coloursNear (outlineAtTop(), LF::accentColour));

    other.grabKeyboardFocus();
    // Moving focus to the sibling box must switch the outline back to the plain outline colour.
    ASSERT_FALSE (box.hasKeyboardFocus (true));
    EXPECT_TRUE (coloursNear (outlineAtTop(), LF::outlineColour));

    // Takes the window off the desktop before the locals are destroyed.
    window.removeFromDesktop();
}

TEST_F (LookAndFeelTest, ComboBoxBodyAndChevron)
{
    juce::ComboBox box;
    box.setSize (140, 28);
    // Drawn with the button down and a button area 40 px wide at x = 100, filling the full height.
    const auto image = render (140, 28, [&] (juce::Graphics& g)
                               { laf.drawComboBox (g, 140, 28, true, 100, 0, 40, 28, box); });

    EXPECT_TRUE (coloursNear (image.getPixelAt (20, 14), LF::fieldColour));
    EXPECT_TRUE (coloursNear (image.getPixelAt (70, 0), LF::outlineColour));
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 0), untouched, 60));

    // The chevron's point at (w - 18, h / 2 + 2) and its arms' ends at (w - 22 | w - 14, h / 2 - 2).
    const auto isChevron = [&] (int x, int y)
    { return image.getPixelAt (x, y).getBrightness() > 0.3f; };
    // With h = 28 the point is at (122, 16), and the arms end at (118, 12) and (126, 12). The
    // checks sample just inside the stroke, above the point, and past either arm.
    EXPECT_TRUE (isChevron (140 - 18, 15));
    EXPECT_TRUE (isChevron (140 - 21, 12));
    EXPECT_TRUE (isChevron (140 - 15, 12));
    EXPECT_FALSE (isChevron (140 - 18, 11));
    EXPECT_FALSE (isChevron (140 - 25, 14));
    EXPECT_FALSE (isChevron (140 - 11, 14));
}

TEST_F (LookAndFeelTest, ComboBoxMenuOpensInsideThePluginWindowWithTallItems)
{
    juce::Label label;
    label.setSize (100, 24);

    // A box outside any plug-in window: no parent, the menu gets a window of its own.
    juce::ComboBox loose;
    // A box with no parent component.
    loose.setSize (120, 24);
    const auto looseOptions = laf.getOptionsForComboBoxPopupMenu (loose, label);
    // Menu items are 32 px tall whatever the box.
    EXPECT_EQ (looseOptions.getStandardItemHeight(), 32);
    EXPECT_EQ (looseOptions.getTargetComponent(), &loose);
    EXPECT_EQ (looseOptions.getParentComponent(), nullptr);

    // The editor's own boxes, and a box nested deeper inside it, open inside the editor.
    CorvaleAudioProcessor processor;
    // The test needs the real editor, because its boxes must open their menus inside it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<CorvaleAudioProcessorEditor*> (editor.get()), nullptr);

    juce::Component holder;
    juce::ComboBox nested;
    holder.addAndMakeVisible (nested);
    editor->addAndMakeVisible (holder);

    // The nested box is listed first. The editor's own boxes, found among its direct children, are
    // added after it.
    std::vector<juce::ComboBox*> boxes { &nested };
    for (auto* child : editor->getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            boxes.push_back (box);

    // Requires at least one of the editor's own boxes besides the nested one.
    ASSERT_GE (boxes.size(), 2u);

    for (auto* box : boxes)
    {
        const auto options = laf.getOptionsForComboBoxPopupMenu (*box, label);
        EXPECT_EQ (options.getParentComponent(), editor.get());
        EXPECT_EQ (options.getStandardItemHeight(), 32);
    }

    // Detaches the holder from the editor before the locals are destroyed.
    editor->removeChildComponent (&holder);
}

//==============================================================================
namespace
{
// A slider's bounds, plus the diameter expected for them.
struct Dial
{
    int x, y, width, height, diameter;
};

// Start and end angles are measured clockwise from straight up. 1.2π lies low left and 2.8π lies
// low right, and the arc passes through 2π at the top.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;
} // namespace

TEST_F (LookAndFeelTest, RotaryDiameterIsTheSmallerSideLessTwelveWithinEightToEighty)
{
    juce::Slider slider;
    // The slider's own colours play no part.
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    // Red slider colours must never appear in the drawing.
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::red);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::red);

    // The diameter is the smaller side minus 12, clamped to 8 ... 80. So 92 → 80, 100 → 88 cut to
    // 80, 30 → 18, 16 → 4 raised to 8, and 47 → 35.
    const Dial dials[] = {
        { 0, 0, 100, 92, 80 },
        { 10, 6, 100, 140, 80 },
        { 3, 0, 30, 30, 18 },
        { 0, 4, 16, 40, 8 },
        { 0, 0, 60, 47, 35 },
    };

    for (const auto& dial : dials)
    {
        SCOPED_TRACE (juce::String (dial.width) + " x " + juce::String (dial.height));

        // At position 1 the value arc covers the whole track, the pointer aims low right.
        const auto image = render (dial.x + dial.width + 4,
                                   dial.y + dial.height + 4,
                                   [&] (juce::Graphics& g)
                                   {
                                       laf.drawRotarySlider (
                                           g, dial.x, dial.y, dial.width, dial.height, 1.0f, startAngle, endAngle, slider);
                                   });

        // The 3 px arc stroke at the top spans y = cy - r - 1.5 ... cy - r + 1.5.
        const auto cx = (int) std::floor ((float) dial.x + (float) dial.width * 0.5f);
        // For the first dial this gives 0 + 46 − 40 − 1.5 = 4.5. Row 5 is then the first row fully
        // inside the stroke.
        const auto arcTop = (float) dial.y + (float) dial.height * 0.5f - (float) dial.diameter * 0.5f - 1.5f;
        const auto firstFullRow = (int) std::ceil (arcTop);

        const auto xs = cx;
        // Rows 5 and 6 are sampled at the centre column, x = 50, and must show the accent. Row 3
        // must stay untouched.
        EXPECT_TRUE (coloursNear (image.getPixelAt (xs, firstFullRow), LF::accentColour, 8)) << firstFullRow;
        EXPECT_TRUE (coloursNear (image.getPixelAt (xs, firstFullRow + 1), LF::accentColour, 8));
        EXPECT_TRUE (coloursNear (image.getPixelAt (xs, firstFullRow - 2), untouched));

        // ASSERT ends the test at the first reddish pixel instead of reporting thousands.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_FALSE (coloursNear (image.getPixelAt (x, y), juce::Colours::red, 30)) << x << ", " << y;
    }
}

TEST_F (LookAndFeelTest, RotaryValueArcAndPointerAtBothEnds)
{
    juce::Slider slider;
    const Dial dial { 0, 0, 100, 92, 80 };
    // The centre and radius for a 100 × 92 dial: the diameter is min(100, 92) − 12 = 80.
    const float cx = 50.0f, cy = 46.0f, r = 40.0f;

    const auto draw = [&] (float position)
    {
        return render (100,
                       92,
                       [&] (juce::Graphics& g)
                       { laf.drawRotarySlider (g, 0, 0, dial.width, dial.height, position, startAngle, endAngle, slider); });
    };

    // Uses sine for x and minus cosine for y, matching angles measured clockwise from the top.
    const auto pointOnCircle = [&] (float angle, float radius)
    { return juce::Point<int> ((int) std::floor (cx + radius * std::sin (angle)), (int) std::floor (cy - radius * std::cos (angle))); };

    for (auto position : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (position);
        const auto image = draw (position);
        // Position 0 puts the pointer at the start angle, and position 1 puts it at the end angle.
        const auto valueAngle = position == 0.0f ? startAngle : endAngle;

        // The track's top and middle: accent once the value arc covers the whole track.
        const auto arcColour = position == 0.0f ? LF::outlineColour : LF::accentColour;
        // Samples the top of the track and the two points 0.4π to either side of it.
        for (auto angle : { juce::MathConstants<float>::twoPi, juce::MathConstants<float>::pi * 1.6f, juce::MathConstants<float>::pi * 2.4f })
        {
            const auto p = pointOnCircle (angle, r);
            EXPECT_TRUE (coloursNear (image.getPixelAt (p.x, p.y), arcColour, 30)) << angle;
        }

        // The tip dot sits at 0.62 r along the value angle; the pointer's inner end at 0.34 r.
        const auto tip = pointOnCircle (valueAngle, 0.62f * r);
        // At position 1, the tip lies at 0.62 × 40 = 24.8 along 2.8π. That gives x = 50 + 24.8 ×
        // 0.588 ≈ 64 and y = 46 + 24.8 × 0.809 ≈ 66.
        EXPECT_TRUE (coloursNear (image.getPixelAt (tip.x, tip.y), LF::textColour, 40));
        const auto mid = pointOnCircle (valueAngle, 0.45f * r);
        EXPECT_TRUE (coloursNear (image.getPixelAt (mid.x, mid.y), LF::accentColour, 40));

        // The other end's angle shows no pointer.
        const auto otherTip = pointOnCircle (position == 0.0f ? endAngle : startAngle, 0.62f * r);
        // The same radius on the opposite angle must stay dark.
        EXPECT_LT (image.getPixelAt (otherTip.x, otherTip.y).getBrightness(), 0.3f);
    }

    // The knob's gradient runs diagonally: equal along each anti-diagonal, brightest at the top left.
    const auto image = draw (1.0f);
    const auto knob = [&] (int dx, int dy)
    { return image.getPixelAt ((int) cx + dx, (int) cy + dy); };
    // Both pixels in each pair have the same x + y, so they sit on one anti-diagonal.
    EXPECT_TRUE (coloursNear (knob (-20, 0), knob (0, -20), 1));
    EXPECT_TRUE (coloursNear (knob (20, -20), knob (-20, 20), 1));
    // Brightness falls from top left towards bottom right, by more than 0.015 at each step.
    EXPECT_GT (knob (-20, -20).getBrightness(), knob (20, -20).getBrightness() + 0.015f);
    EXPECT_GT (knob (20, -20).getBrightness(), knob (20, 5).getBrightness() + 0.015f);
}
