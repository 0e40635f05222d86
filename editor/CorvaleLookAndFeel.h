#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in window's dark look: one palette, the embedded Inter faces, and custom
// drawing of buttons, combo boxes, labels and rotary sliders.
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

    CorvaleLookAndFeel();
    ~CorvaleLookAndFeel() override;

    juce::Font makeFont (bool semiBold, float height) const;
    juce::Font makeMediumFont (float height) const;
};
