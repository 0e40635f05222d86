#pragma once

#include <juce_core/juce_core.h>

// Text formats of the level, time and controller parameters, shared by hosts and the
// editor's text boxes. All six are pure functions.
namespace corvale
{
juce::String levelValueToText (float value, int maximumStringLength);
float levelTextToValue (const juce::String& text);

juce::String timeValueToText (float seconds, int maximumStringLength);
float timeTextToValue (const juce::String& text);

juce::String midiCcValueToText (int value, int maximumStringLength);
int midiCcTextToValue (const juce::String& text);
} // namespace corvale
