// Drives a fresh processor the way a host might, from arbitrary bytes: preparation at
// any sample rate (unsupported ones too), releases, bus layouts, parameter values of any
// float (NaN and the infinities too) set as a host sets them or stored as plain values,
// MIDI learn, state round trips, and audio blocks of 0 to 8192 samples with any audio
// and any MIDI bytes at any position. Every output sample must be finite, and
// processBlock must not allocate.

#include "CorvaleAudioProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
constexpr int maximumBlockSize = 8192;
constexpr int maximumEventsPerBlock = 64;

// The framework's start-up, kept to the end of the run (the fuzzer exits without unwinding).
juce::ScopedJuceInitialiser_GUI* framework = nullptr;

// Allocations made on the thread that counts, while it counts.
thread_local bool countingAllocations = false;
thread_local long allocations = 0;

void noteAllocation (const volatile void*, size_t)
{
    if (countingAllocations)
        ++allocations;
}

void noteFree (const volatile void*) {}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "invariant violated: %s\n", what);
    std::abort();
}

double sampleRateFrom (FuzzedDataProvider& input)
{
    static constexpr double rates[] { 44100.0, 48000.0, 88200.0, 96000.0, 44100.004, 22050.0, 8000.0, 32000.0, 176400.0, 192000.0, 384000.0, 768000.0, 1.0, 0.0, -48000.0 };

    switch (input.ConsumeIntegralInRange (0, 3))
    {
        case 0:
            return rates[input.ConsumeIntegralInRange<size_t> (0, std::size (rates) - 1)];
        case 1:
            return std::numeric_limits<double>::quiet_NaN();
        case 2:
            return input.ConsumeBool() ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        default:
            return input.ConsumeFloatingPoint<double>();
    }
}

// Any float, the non-finite ones included.
float anyFloat (FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange (0, 4))
    {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -std::numeric_limits<float>::infinity();
        case 3:
            return input.ConsumeFloatingPoint<float>();
        default:
            return input.ConsumeProbability<float>();
    }
}

// Audio as a host may hand it over: ordinary levels, loud levels, silence, NaN and
// infinities. Finite samples stay within 80 dB above full scale, where the dry path's
// gain cannot overflow a float.
float anySample (FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange (0, 7))
    {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return input.ConsumeBool() ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        case 2:
            return input.ConsumeFloatingPointInRange (-1.0e4f, 1.0e4f);
        case 3:
            return 0.0f;
        default:
            return input.ConsumeFloatingPointInRange (-1.0f, 1.0f);
    }
}

juce::AudioChannelSet channelSetFrom (FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange (0, 5))
    {
        case 0:
            return juce::AudioChannelSet::mono();
        case 1:
            return juce::AudioChannelSet::disabled();
        case 2:
            return juce::AudioChannelSet::discreteChannels (input.ConsumeIntegralInRange (1, 8));
        case 3:
            return juce::AudioChannelSet::createLCR();
        default:
            return juce::AudioChannelSet::stereo();
    }
}

class Session
{
public:
    explicit Session (FuzzedDataProvider& in) : input (in) {}

    void run()
    {
        while (input.remaining_bytes() > 0)
        {
            switch (input.ConsumeIntegralInRange (0, 9))
            {
                case 0:
                    processor.prepareToPlay (sampleRateFrom (input), input.ConsumeIntegralInRange (0, maximumBlockSize));
                    break;
                case 1:
                    processor.releaseResources();
                    break;
                case 2:
                    changeLayout();
                    break;
                case 3:
                    setParameter();
                    break;
                case 4:
                    processor.midiLearnState.store (input.ConsumeBool() ? CorvaleAudioProcessor::midiLearnArmed
                                                                        : CorvaleAudioProcessor::midiLearnIdle);
                    break;
                case 5:
                    // The processor's timer applies a learnt controller.
                    ((juce::Timer*) &processor)->timerCallback();
                    break;
                case 6:
                    roundTripState();
                    break;
                default:
                    processOneBlock();
                    break;
            }
        }
    }

private:
    void changeLayout()
    {
        // Hosts change the layout while the processor is released; a refused layout
        // leaves the old one in place.
        processor.releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSetFrom (input));
        layout.outputBuses.add (channelSetFrom (input));
        processor.setBusesLayout (layout);
    }

    void setParameter()
    {
        const auto& parameters = processor.getParameters();
        auto* parameter = parameters[input.ConsumeIntegralInRange (0, parameters.size() - 1)];
        const auto value = anyFloat (input);

        if (input.ConsumeBool())
        {
            // As the host sets a normalised value, or as the editor does with a gesture.
            parameter->setValue (value);
        }
        else if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            // Whatever plain value the raw cell may hold.
            processor.parameters.getRawParameterValue (ranged->paramID)->store (value);
        }
    }

    void roundTripState()
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    void processOneBlock()
    {
        const int numChannels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        const int numSamples = input.ConsumeIntegralInRange (0, maximumBlockSize);
        buffer.setSize (numChannels, numSamples, false, false, true);

        // A few sample values repeated through the block keep the input short.
        std::vector<float> pattern (static_cast<size_t> (input.ConsumeIntegralInRange (1, 16)));
        for (auto& sample : pattern)
            sample = anySample (input);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, pattern[static_cast<size_t> (i + channel) % pattern.size()]);

        midi.clear();
        const int numEvents = input.ConsumeIntegralInRange (0, maximumEventsPerBlock);

        for (int e = 0; e < numEvents; ++e)
        {
            juce::uint8 bytes[4] {};
            const auto numBytes = input.ConsumeIntegralInRange (1, 4);
            for (int b = 0; b < numBytes; ++b)
                bytes[b] = input.ConsumeIntegral<juce::uint8>();

            const int position = input.ConsumeBool() ? input.ConsumeIntegralInRange (-16, numSamples + 16)
                                                     : input.ConsumeIntegral<int>();
            midi.addEvent (bytes, numBytes, position);
        }

        countingAllocations = true;
        allocations = 0;
        processor.processBlock (buffer, midi);
        countingAllocations = false;

        if (allocations != 0)
            fail ("processBlock allocated");

        for (int channel = 0; channel < processor.getTotalNumOutputChannels(); ++channel)
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    fail ("a non-finite output sample");
    }

    FuzzedDataProvider& input;
    CorvaleAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, maximumBlockSize };
    juce::MidiBuffer midi;
};
} // namespace

// The entry points that libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    framework = new juce::ScopedJuceInitialiser_GUI();
    __sanitizer_install_malloc_and_free_hooks (noteAllocation, noteFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);
    Session (input).run();
    return 0;
}
