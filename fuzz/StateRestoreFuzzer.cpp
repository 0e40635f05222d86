// Feeds arbitrary bytes to the state restore of one live, prepared processor and checks
// that a rejected restore changes nothing and an accepted one leaves every parameter
// finite and inside its range. What the processor saves after an accepted restore it must
// take again, with every parameter's value unchanged, and then save the same bytes. The
// restores run on a thread with a 1 MB stack, as a host's UI thread may have, so that
// running out of stack shows. After each accepted restore the processor runs one audio
// block, so that whatever was restored also reaches the audio thread.

#include "CorvaleAudioProcessor.h"
#include "ThreadWithStack.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int blockSize = 256;

// The framework's start-up, kept to the end of the run (the fuzzer exits without unwinding).
juce::ScopedJuceInitialiser_GUI* framework = nullptr;

CorvaleAudioProcessor* processor = nullptr;
juce::AudioBuffer<float>* buffer = nullptr;
corvale::test::ThreadWithStack* smallStack = nullptr;

[[noreturn]] void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "invariant violated: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

juce::MemoryBlock savedState()
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block;
}

void checkParametersInRange()
{
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        const auto raw = processor->parameters.getRawParameterValue (ranged->paramID)->load();
        const auto normalised = ranged->getValue();

        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            fail ("plain value out of range:", ranged->paramID + " = " + juce::String (raw));

        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail ("normalised value out of range:", ranged->paramID + " = " + juce::String (normalised));
    }
}

// Every parameter's plain value, in the processor's order.
std::vector<float> rawValues()
{
    std::vector<float> values;

    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (processor->parameters.getRawParameterValue (ranged->paramID)->load());

    return values;
}

juce::String describeValues (const std::vector<float>& values)
{
    juce::StringArray texts;
    size_t i = 0;

    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && i < values.size())
            texts.add (ranged->paramID + "=" + juce::String (values[i++], 9));

    return texts.joinIntoString (" ");
}

// The XML text of a saved state, behind its magic and length words.
juce::String savedText (const juce::MemoryBlock& state)
{
    return state.getSize() > 8 ? juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, static_cast<int> (state.getSize() - 8)) : juce::String();
}

// What the processor saves after an accepted restore, it takes again: the restore is
// accepted, changes no parameter's value and is saved as the same bytes.
void checkSavedStateRestores()
{
    const auto saved = savedState();
    const auto values = rawValues();
    const auto generation = processor->stateGeneration.load();

    smallStack->call ([&]
                      { processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize())); });

    if (processor->stateGeneration.load() != generation + 1)
        fail ("the state saved after an accepted restore was refused:", savedText (saved));

    const auto valuesAgain = rawValues();

    if (valuesAgain != values)
        fail ("restoring the saved state changed parameter values:", describeValues (values) + " became " + describeValues (valuesAgain));

    const auto savedAgain = savedState();

    if (savedAgain != saved)
        fail ("the state saved after restoring a saved state differs:", savedText (saved) + " became " + savedText (savedAgain));
}

void runOneBlock()
{
    for (int channel = 0; channel < buffer->getNumChannels(); ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer->setSample (channel, i, 0.5f * std::sin (0.05f * static_cast<float> (i + channel)));

    // Presses whatever controller the restored state listens to, on every channel.
    juce::MidiBuffer midi;
    const auto controller = juce::jlimit (0, 119, static_cast<int> (processor->parameters.getRawParameterValue ("holdMidiCc")->load()));
    for (int channel = 1; channel <= 16; ++channel)
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 127), 10 + channel);

    processor->processBlock (*buffer, midi);

    for (int channel = 0; channel < buffer->getNumChannels(); ++channel)
        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (buffer->getSample (channel, i)))
                fail ("non-finite output after a restore");
}
} // namespace

// The entry points that libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    framework = new juce::ScopedJuceInitialiser_GUI();
    processor = new CorvaleAudioProcessor();
    processor->prepareToPlay (48000.0, blockSize);
    buffer = new juce::AudioBuffer<float> (2, blockSize);
    smallStack = new corvale::test::ThreadWithStack (1 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;

    // An armed learn must survive a rejected restore and be cancelled by an accepted one.
    processor->midiLearnState.store (CorvaleAudioProcessor::midiLearnArmed);
    const auto before = savedState();
    const auto generation = processor->stateGeneration.load();

    smallStack->call ([&]
                      { processor->setStateInformation (data, static_cast<int> (size)); });

    const auto newGeneration = processor->stateGeneration.load();

    if (newGeneration == generation)
    {
        if (savedState() != before)
            fail ("a rejected restore changed the parameters");

        if (processor->midiLearnState.load() != CorvaleAudioProcessor::midiLearnArmed)
            fail ("a rejected restore changed the learn state");

        return 0;
    }
    else
    {
        if (newGeneration != generation + 1)
            fail ("an accepted restore raised the generation by more than one");

        if (processor->midiLearnState.load() != CorvaleAudioProcessor::midiLearnIdle)
            fail ("an accepted restore left MIDI learn running");

        checkParametersInRange();
        checkSavedStateRestores();
    }

    // What was restored reaches the audio thread.
    runOneBlock();
    return 0;
}
