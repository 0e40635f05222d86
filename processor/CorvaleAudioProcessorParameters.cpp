#include "CorvaleAudioProcessor.h"
#include "ParameterText.h"

#include <memory>
#include <vector>

namespace corvale
{
juce::String levelValueToText (float value, int)
{
    const float percent = value * 100.0f;
    return juce::String ((double) percent, 1) + "%";
}

float levelTextToValue (const juce::String& text)
{
    return (float) text.getDoubleValue() / 100.0f;
}

juce::String timeValueToText (float seconds, int)
{
    if (seconds < 1.0f)
    {
        const float milliseconds = seconds * 1000.0f;
        return juce::String ((double) milliseconds, 0) + " ms";
    }

    return juce::String ((double) seconds, 2) + " s";
}

float timeTextToValue (const juce::String& text)
{
    const auto trimmed = text.trim();
    float scale = 0.001f;

    if (trimmed.endsWithIgnoreCase ("s"))
        scale = trimmed.trim().endsWithIgnoreCase ("ms") ? 0.001f : 1.0f;

    return (float) text.getDoubleValue() * scale;
}

juce::String midiCcValueToText (int value, int)
{
    if (value < 0)
        return "Off";

    return juce::String (value);
}

int midiCcTextToValue (const juce::String& text)
{
    if (text.trim().equalsIgnoreCase ("Off"))
        return -1;

    return text.getIntValue();
}
} // namespace corvale

namespace
{
juce::AudioParameterFloatAttributes levelAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction (corvale::levelValueToText)
        .withValueFromStringFunction (corvale::levelTextToValue);
}

juce::AudioParameterFloatAttributes timeAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction (corvale::timeValueToText)
        .withValueFromStringFunction (corvale::timeTextToValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout CorvaleAudioProcessor::createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "hold", 1 }, "Hold", false));

    params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 },
                                                                    "Mode",
                                                                    juce::StringArray { "Momentary", "Latch" },
                                                                    0));

    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "effectLevel", 1 },
                                                                   "Effect Level",
                                                                   Range (0.0f, 1.25f, 0.001f, 1.0f),
                                                                   1.0f,
                                                                   levelAttributes()));

    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "dryLevel", 1 },
                                                                   "Dry Level",
                                                                   Range (0.0f, 1.25f, 0.001f, 1.0f),
                                                                   1.0f,
                                                                   levelAttributes()));

    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "attack", 1 },
                                                                   "Attack",
                                                                   Range (0.001f, 2.0f, 0.001f, 0.35f),
                                                                   0.025f,
                                                                   timeAttributes()));

    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "release", 1 },
                                                                   "Release",
                                                                   Range (0.005f, 5.0f, 0.001f, 0.35f),
                                                                   0.35f,
                                                                   timeAttributes()));

    auto midiCcAttributes = juce::AudioParameterIntAttributes()
                                .withStringFromValueFunction (corvale::midiCcValueToText)
                                .withValueFromStringFunction (corvale::midiCcTextToValue);

    params.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "holdMidiCc", 1 },
                                                                 "Hold MIDI CC",
                                                                 -1,
                                                                 119,
                                                                 64,
                                                                 midiCcAttributes));

    juce::StringArray channelChoices { "All" };
    for (int channel = 1; channel <= 16; ++channel)
        channelChoices.add (juce::String (channel));

    params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "holdMidiChannel", 1 },
                                                                    "Hold MIDI Channel",
                                                                    channelChoices,
                                                                    0));

    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "directMidiEnabled", 1 }, "Direct MIDI", true));

    return { params.begin(), params.end() };
}
