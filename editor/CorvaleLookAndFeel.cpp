/*
 * Supplies the plug-in's palette, its three embedded Inter faces and custom drawing for buttons,
 * combo boxes, slider text boxes and rotary knobs. Index 0 holds the regular face, 1 the semibold
 * and 2 the medium, and makeFont and makeMediumFont choose among them by those indices. Buttons
 * carrying desktopFooterProperty get their own gradient style and font, while all other buttons
 * share a flat field style. A label counts as a slider text box exactly when its parent is a
 * Slider. Combo box menus are opened inside the editor window.
 */
#include "CorvaleLookAndFeel.h"

#include "CorvaleAudioProcessorEditor.h"
#include "CorvaleResources.h"

namespace
{
bool isFooterButton (const juce::Component& component)
{
    // A component without the property reads as false, so only buttons explicitly marked as footer
    // buttons take the footer path.
    return static_cast<bool> (component.getProperties().getWithDefault (CorvaleLookAndFeel::desktopFooterProperty, false));
}

juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    // Builds the typeface from the font data embedded in the binary, not from an installed font.
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

// The component's bounds as floats, shrunk by `inset` on every side and never negative.
juce::Rectangle<float> insetBounds (int width, int height, float inset)
{
    // Example: a 100 x 23 button inset by 0.5 gives (0.5, 0.5, 99, 22). The jmax keeps sizes at
    // zero for components narrower than twice the inset.
    return { inset,
             inset,
             juce::jmax (static_cast<float> (width) - 2.0f * inset, 0.0f),
             juce::jmax (static_cast<float> (height) - 2.0f * inset, 0.0f) };
}
} // namespace

CorvaleLookAndFeel::CorvaleLookAndFeel()
    : typefaces { makeTypeface (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize),
                  makeTypeface (BinaryData::InterSemiBold_ttf, BinaryData::InterSemiBold_ttfSize),
                  makeTypeface (BinaryData::InterMedium_ttf, BinaryData::InterMedium_ttfSize) }
{
    setColour (juce::Label::textColourId, textColour);
    setColour (juce::Slider::textBoxTextColourId, textColour);
    setColour (juce::Slider::textBoxBackgroundColourId, fieldColour);
    setColour (juce::Slider::textBoxOutlineColourId, outlineColour);
    setColour (juce::Slider::textBoxHighlightColourId, accentColour.withAlpha ((juce::uint8) 0x73));
    // A slider text box being typed in shows a text editor, which takes the text box colours
    // above from the box and frames itself in this one while it has the keyboard focus.
    setColour (juce::TextEditor::focusedOutlineColourId, outlineColour);
    setColour (juce::ComboBox::textColourId, textColour);
    setColour (juce::ComboBox::backgroundColourId, fieldColour);
    setColour (juce::ComboBox::outlineColourId, outlineColour);
    setColour (juce::ComboBox::focusedOutlineColourId, accentColour);
    setColour (juce::PopupMenu::backgroundColourId, panelColour);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accentColour.darker (0.55f));
    setColour (juce::TooltipWindow::backgroundColourId, panelColour);
    setColour (juce::TooltipWindow::textColourId, textColour);
    setColour (juce::TooltipWindow::outlineColourId, outlineColour);
}

CorvaleLookAndFeel::~CorvaleLookAndFeel() = default;

//==============================================================================
juce::Font CorvaleLookAndFeel::makeFont (bool semiBold, float height) const
{
    // The flag selects between regular (index 0) and semibold (index 1).
    return juce::Font (typefaces[semiBold ? 1 : 0]).withHeight (height);
}

juce::Font CorvaleLookAndFeel::makeMediumFont (float height) const
{
    return juce::Font (typefaces[2]).withHeight (height);
}

juce::Font CorvaleLookAndFeel::getPopupMenuFont()
{
    return makeFont (false, 14.0f);
}

juce::Font CorvaleLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (false, 14.0f);
}

juce::Font CorvaleLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (isFooterButton (button))
        return makeMediumFont (juce::jlimit (10.0f, 13.5f, 0.58f * static_cast<float> (buttonHeight)));

    return makeFont (true, 12.0f);
}

juce::Font CorvaleLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto font = label.getFont();
    // Keeps the label's height and bold flag but redraws it in an embedded face, with bold mapped
    // to semibold.
    return makeFont (font.isBold(), font.getHeight());
}

//==============================================================================
void CorvaleLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                               juce::Button& button,
                                               const juce::Colour& backgroundColour,
                                               bool shouldDrawButtonAsHighlighted,
                                               bool shouldDrawButtonAsDown)
{
    if (isFooterButton (button))
    {
        const auto r = insetBounds (button.getWidth(), button.getHeight(), 0.75f);
        const auto toggled = button.getToggleState();

        // A toggled footer button is tinted with the accent colour, while an untoggled one keeps
        // its own background colour.
        auto base = toggled ? accentColour.withAlpha ((juce::uint8) 0xad) : backgroundColour;

        if (shouldDrawButtonAsDown)
            base = base.brighter (0.1f);
        else if (shouldDrawButtonAsHighlighted)
            base = base.brighter (0.06f);

        // Example: a 22 px footer inset to 20.5 gives a 6.15 px radius; the cap of 7 applies from
        // about 23.3 px up.
        const auto cornerRadius = juce::jmin (0.3f * r.getHeight(), 7.0f);

        g.setGradientFill (juce::ColourGradient (base.brighter (toggled ? 0.08f : 0.04f),
                                                 r.getTopLeft(),
                                                 base.darker (toggled ? 0.12f : 0.2f),
                                                 r.getBottomLeft(),
                                                 false));
        g.fillRoundedRectangle (r, cornerRadius);

        g.setColour (toggled ? accentColour.brighter (0.25f).withAlpha (0.8f) : outlineColour.withAlpha (0.72f));
        g.drawRoundedRectangle (r, cornerRadius, 1.0f);
        return;
    }

    const auto r = insetBounds (button.getWidth(), button.getHeight(), 0.5f);

    // A toggled button keeps the pressed fill, so the Direct MIDI button shows its on state the
    // same way as a press.
    if (shouldDrawButtonAsDown || button.getToggleState())
        g.setColour (accentColour.darker (0.6f));
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (panelColour);
    else
        g.setColour (fieldColour);

    g.fillRoundedRectangle (r, 5.0f);

    // The accent outline marks hover only while the button is enabled.
    g.setColour (button.isEnabled() && shouldDrawButtonAsHighlighted ? accentColour : outlineColour);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

void CorvaleLookAndFeel::drawButtonText (juce::Graphics& g,
                                         juce::TextButton& button,
                                         bool shouldDrawButtonAsHighlighted,
                                         bool shouldDrawButtonAsDown)
{
    if (! isFooterButton (button))
    {
        // Non-footer buttons use LookAndFeel_V2's text drawing with the colours the editor set on
        // them.
        juce::LookAndFeel_V2::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (colourId).withAlpha (button.isEnabled() ? 0.94f : 0.4f));
    g.setFont (getTextButtonFont (button, button.getHeight()));

    const auto w = button.getWidth();
    const auto h = button.getHeight();
    // Footer text sits on one line with 8 px side padding and may be squeezed to 86% width before
    // it is cut short.
    g.drawFittedText (button.getButtonText(),
                      { 8, 1, juce::jmax (w - 16, 0), juce::jmax (h - 2, 0) },
                      juce::Justification::centred,
                      1,
                      0.86f);
}

//==============================================================================
void CorvaleLookAndFeel::drawComboBox (juce::Graphics& g,
                                       int width,
                                       int height,
                                       bool,
                                       int,
                                       int,
                                       int,
                                       int,
                                       juce::ComboBox& box)
{
    const auto r = insetBounds (width, height, 0.5f);

    g.setColour (fieldColour);
    g.fillRoundedRectangle (r, 5.0f);

    // The outline turns accent while the box or any of its children holds the focus.
    g.setColour (box.hasKeyboardFocus (true) ? accentColour : outlineColour);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    const auto w = static_cast<float> (width);
    const auto midY = static_cast<float> (height) / 2.0f;

    juce::Path chevron;
    // An 8 px wide downward chevron centred 18 px from the right edge.
    chevron.startNewSubPath (w - 22.0f, midY - 2.0f);
    chevron.lineTo (w - 18.0f, midY + 2.0f);
    chevron.lineTo (w - 14.0f, midY - 2.0f);

    g.setColour (mutedTextColour);
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::PopupMenu::Options CorvaleLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Open the menu inside the plug-in window rather than as a desktop window of its own.
    auto* editor = box.findParentComponentOfClass<CorvaleAudioProcessorEditor>();

    return juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label)
        .withParentComponent (editor)
        .withStandardItemHeight (32);
}

//==============================================================================
void CorvaleLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Only slider text boxes get the field style; other labels, like the knob captions, use the
    // default drawing.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) == nullptr)
    {
        juce::LookAndFeel_V2::drawLabel (g, label);
        return;
    }

    // A slider's text box: a rounded field, its text centred in Inter SemiBold.
    const auto w = label.getWidth();
    const auto h = label.getHeight();
    const auto r = insetBounds (w, h, 0.5f);

    g.setColour (fieldColour);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (outlineColour);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    // While the value is being typed, the label's text editor shows the text.
    if (label.isBeingEdited())
        return;

    g.setColour (textColour);
    g.setFont (makeFont (true, 15.0f));
    g.drawText (label.getText(),
                juce::Rectangle<float> (4.5f, 0.5f, juce::jmax (static_cast<float> (w) - 9.0f, 0.0f), r.getHeight()),
                juce::Justification::centred,
                true);
}

//==============================================================================
void CorvaleLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                           int x,
                                           int y,
                                           int width,
                                           int height,
                                           float sliderPosProportional,
                                           float rotaryStartAngle,
                                           float rotaryEndAngle,
                                           juce::Slider&)
{
    // The diameter is the knob area's smaller side minus 12, clamped to 8–80. An 88 px high slider
    // gives 76, so the radius is 38.
    const auto diameter = static_cast<float> (juce::jlimit (8, 80, juce::jmin (width, height) - 12));
    const auto radius = diameter / 2.0f;
    const auto cx = static_cast<float> (x) + static_cast<float> (width) * 0.5f;
    const auto cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
    // The position maps linearly from the start angle to the end angle.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    juce::Path track;
    // The full track is drawn in the outline colour first, then the value arc from the start to
    // the current angle on top of it in the accent.
    track.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, angle, true);

    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (outlineColour);
    g.strokePath (track, arcStroke);
    g.setColour (accentColour);
    g.strokePath (valueArc, arcStroke);

    // The knob sits 5 px inside the arcs' circle.
    const auto side = diameter - 10.0f;
    const juce::Rectangle<float> knob (cx - side / 2.0f, cy - side / 2.0f, side, side);

    g.setGradientFill (juce::ColourGradient (panelColour.brighter (0.08f),
                                             knob.getTopLeft(),
                                             fieldColour,
                                             knob.getBottomRight(),
                                             false));
    g.fillEllipse (knob);
    g.setColour (outlineColour);
    g.drawEllipse (knob, 1.0f);

    // Angles count clockwise from twelve o'clock, so x moves with the sine and y against the
    // cosine.
    const auto sine = std::sin (angle);
    const auto cosine = std::cos (angle);
    const juce::Point<float> tip (cx + 0.62f * radius * sine, cy - 0.62f * radius * cosine);

    g.setColour (accentColour);
    // The pointer runs from 0.34 to 0.62 of the radius; at radius 38 that is about 12.9 to 23.6 px
    // from the centre, ending in a 5 px dot.
    g.drawLine (cx + 0.34f * radius * sine, cy - 0.34f * radius * cosine, tip.x, tip.y, 2.5f);

    g.setColour (textColour);
    g.fillEllipse (tip.x - 2.5f, tip.y - 2.5f, 5.0f, 5.0f);
}
