#include "CorvaleLookAndFeel.h"

CorvaleLookAndFeel::CorvaleLookAndFeel() = default;
CorvaleLookAndFeel::~CorvaleLookAndFeel() = default;

juce::Font CorvaleLookAndFeel::makeFont (bool semiBold, float height) const
{
    return juce::Font (height, semiBold ? juce::Font::bold : juce::Font::plain);
}

juce::Font CorvaleLookAndFeel::makeMediumFont (float height) const
{
    return juce::Font (height);
}
