#pragma once

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in window's dark look: one palette, the embedded Inter faces, and custom
// drawing of buttons, combo boxes, labels and rotary sliders.
//
// Each editor owns one instance and sets it on itself and its tooltip window. A text
// button whose "desktopFooter" property is true gets the footer style; every other
// button gets the plain style.
class CorvaleLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static inline const juce::Colour textColour { 0xffeef0f5 };
    static inline const juce::Colour mutedTextColour { 0xff9a9ea7 };
    static inline const juce::Colour panelColour { 0xff0f1319 };
    static inline const juce::Colour fieldColour { 0xff070a0e };
    static inline const juce::Colour outlineColour { 0xff2b313b };
    static inline const juce::Colour accentColour { 0xff8e53ff };
    static inline const juce::Colour windowColour { 0xff06090d };
    static inline const juce::Colour titleColour { 0xffa86cff };

    // The component property that selects the footer button style.
    static inline const juce::Identifier desktopFooterProperty { "desktopFooter" };

    CorvaleLookAndFeel();
    ~CorvaleLookAndFeel() override;

    // Inter SemiBold (or Regular) and Inter Medium at a height in pixels; a new font on every call.
    juce::Font makeFont (bool semiBold, float height) const;
    juce::Font makeMediumFont (float height) const;

    //==============================================================================
    void drawButtonBackground (juce::Graphics&,
                               juce::Button&,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&,
                         juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider&) override;

private:
    // Regular, SemiBold, Medium. Released in reverse order with the object.
    std::array<juce::Typeface::Ptr, 3> typefaces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaleLookAndFeel)
};
