/*
 * Builds the plug-in's parameter layout and the text formats its level, time and controller
 * parameters show and read. The text functions reach each parameter through an attribute object,
 * so hosts and text boxes display a value with them and parse typed text back through them. Every
 * ID, range and default comes from the shared constants, so this layout and the rest of the
 * processor use the same bounds.
 */
#include "CorvaleAudioProcessor.h"
#include "ParameterConstants.h"
#include "ParameterText.h"

#include <memory>
#include <vector>

namespace corvale
{
// A gain is shown as a percentage with one decimal: 1.0 gives "100.0%", 1.25 gives "125.0%". The
// length limit is ignored.
juce::String levelValueToText (float value, int)
{
    const float percent = value * 100.0f;
    return juce::String ((double) percent, 1) + "%";
}

float levelTextToValue (const juce::String& text)
{
    // getDoubleValue reads the leading number and ignores a trailing "%", so "80%" gives 0.8. A
    // bare "0.8" is also taken as percent and gives 0.008.
    return (float) text.getDoubleValue() / 100.0f;
}

juce::String timeValueToText (float seconds, int)
{
    // Times below one second are shown in whole milliseconds, others in seconds with two decimals:
    // 0.025 gives "25 ms", 1.5 gives "1.50 s".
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
    // Text without a unit counts as milliseconds, as does "ms"; only a trailing "s" without an "m"
    // before it selects seconds. So "250" and "250 ms" give 0.25, and "1.5 s" gives 1.5.
    float scale = 0.001f;

    if (trimmed.endsWithIgnoreCase ("s"))
        scale = trimmed.trim().endsWithIgnoreCase ("ms") ? 0.001f : 1.0f;

    return (float) text.getDoubleValue() * scale;
}

juce::String midiCcValueToText (int value, int)
{
    // The controller range's off value, -1, shows as "Off".
    if (value < 0)
        return "Off";

    return juce::String (value);
}

int midiCcTextToValue (const juce::String& text)
{
    // "Off" in any case and with surrounding spaces maps back to -1; other text is read as an
    // integer, so "64" gives 64.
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
    using namespace corvale;

    // Turns a constant range into the framework's range type with its skew, e.g. 0.35 for attack
    // and release, which gives the short times more of the control's travel.
    auto rangeOf = [] (const FloatParameterRange& range)
    {
        return juce::NormalisableRange<float> (range.start, range.end, range.interval, range.skew);
    };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    // Mode's plain value is the choice index, 0 for "Momentary" and 1 for "Latch", matching the
    // mode constants.
    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { parameterIds::hold, 1 }, "Hold", holdDefault));

    params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { parameterIds::mode, 1 },
                                                                    "Mode",
                                                                    juce::StringArray { "Momentary", "Latch" },
                                                                    modeDefault));

    // Both levels share one range, 0 to 1.25 in steps of 0.001, with 1.0 (100%) as default.
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterIds::effectLevel, 1 },
                                                                   "Effect Level",
                                                                   rangeOf (levelRange),
                                                                   levelDefault,
                                                                   levelAttributes()));

    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterIds::dryLevel, 1 },
                                                                   "Dry Level",
                                                                   rangeOf (levelRange),
                                                                   levelDefault,
                                                                   levelAttributes()));

    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterIds::attack, 1 },
                                                                   "Attack",
                                                                   rangeOf (attackRange),
                                                                   attackDefault,
                                                                   timeAttributes()));

    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterIds::release, 1 },
                                                                   "Release",
                                                                   rangeOf (releaseRange),
                                                                   releaseDefault,
                                                                   timeAttributes()));

    auto midiCcAttributes = juce::AudioParameterIntAttributes()
                                .withStringFromValueFunction (midiCcValueToText)
                                .withValueFromStringFunction (midiCcTextToValue);

    // The controller runs from -1 to 119 and defaults to 64; -1 is shown and typed as "Off".
    params.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { parameterIds::holdMidiCc, 1 },
                                                                 "Hold MIDI CC",
                                                                 holdMidiCcOff,
                                                                 holdMidiCcMaximum,
                                                                 holdMidiCcDefault,
                                                                 midiCcAttributes));

    // Index 0 is "All" and index n is "n", so 17 choices in all, and the choice index equals the
    // MIDI channel for 1 to 16.
    juce::StringArray channelChoices { "All" };
    for (int channel = 1; channel <= numMidiChannels; ++channel)
        channelChoices.add (juce::String (channel));

    params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { parameterIds::holdMidiChannel, 1 },
                                                                    "Hold MIDI Channel",
                                                                    channelChoices,
                                                                    holdMidiChannelDefault));

    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { parameterIds::directMidiEnabled, 1 }, "Direct MIDI", directMidiEnabledDefault));

    // The layout takes over the parameters from the vector in the order they were pushed.
    return { params.begin(), params.end() };
}
