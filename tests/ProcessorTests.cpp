/*
 * Checks what the processor tells a host about itself. This covers the bus layouts it accepts or
 * refuses, its default stereo buses, and whether a refused layout leaves the current one in place.
 * It also pins the fixed answers (name, infinite tail, MIDI flags, editor) and the single program
 * that ignores every program call. Further tests cover the shared state a fresh processor starts
 * with, raw parameter values in plain units, and the timer started at construction. Each test
 * builds its own processor, so none depends on another's changes.
 */
#include "CorvaleAudioProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace
{
using Set = juce::AudioChannelSet;

// Adds one bus for each channel set listed; an empty list gives no bus of that kind, which the "no
// input bus" style cases rely on.
juce::AudioProcessor::BusesLayout makeLayout (std::initializer_list<Set> inputs, std::initializer_list<Set> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.addArray (inputs);
    layout.outputBuses.addArray (outputs);
    return layout;
}

struct LayoutCase
{
    const char* what;
    juce::AudioProcessor::BusesLayout layout;
    bool accepted;
};

// In these cases, a layout is accepted only with exactly one input and one output bus, each mono
// or stereo. A matching channel count is not enough: two discrete channels, or one lone left
// channel, are refused.
std::vector<LayoutCase> layoutCases()
{
    const auto mono = Set::mono();
    const auto stereo = Set::stereo();
    const auto disabled = Set::disabled();
    const auto leftOnly = Set::channelSetWithChannels ({ Set::left });

    return {
        { "mono in, mono out", makeLayout ({ mono }, { mono }), true },
        { "mono in, stereo out", makeLayout ({ mono }, { stereo }), true },
        { "stereo in, mono out", makeLayout ({ stereo }, { mono }), true },
        { "stereo in, stereo out", makeLayout ({ stereo }, { stereo }), true },
        { "disabled input", makeLayout ({ disabled }, { stereo }), false },
        { "disabled output", makeLayout ({ stereo }, { disabled }), false },
        { "no input bus", makeLayout ({}, { stereo }), false },
        { "no output bus", makeLayout ({ mono }, {}), false },
        { "no buses", makeLayout ({}, {}), false },
        { "two discrete channels in", makeLayout ({ Set::discreteChannels (2) }, { stereo }), false },
        { "two discrete channels out", makeLayout ({ stereo }, { Set::discreteChannels (2) }), false },
        { "one discrete channel in", makeLayout ({ Set::discreteChannels (1) }, { mono }), false },
        { "a single left channel in", makeLayout ({ leftOnly }, { mono }), false },
        { "left-centre-right out", makeLayout ({ stereo }, { Set::createLCR() }), false },
        { "left-centre-right in", makeLayout ({ Set::createLCR() }, { stereo }), false },
        { "quadraphonic both", makeLayout ({ Set::quadraphonic() }, { Set::quadraphonic() }), false },
        { "5.1 out", makeLayout ({ stereo }, { Set::create5point1() }), false },
        { "7.1 in", makeLayout ({ Set::create7point1() }, { stereo }), false },
    };
}

// juce::Timer is a private base of the processor; an explicit C-style conversion to it is
// allowed whatever the base's access, and lets the test read the timer's state.
const juce::Timer& timerOf (const CorvaleAudioProcessor& processor)
{
    return *(const juce::Timer*) &processor;
}
} // namespace

TEST (ProcessorBuses, LayoutsAcceptedAndRefused)
{
    CorvaleAudioProcessor processor;

    for (const auto& c : layoutCases())
    {
        SCOPED_TRACE (c.what);
        // Both entry points must give the same answer for each layout.
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted);
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.layout), c.accepted);
    }
}

TEST (ProcessorBuses, DefaultIsStereoInputAndOutputNamedAfterTheirRole)
{
    CorvaleAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    // The bus count is fixed at one each way; the host can neither add nor remove buses.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canAddBus (false));
    EXPECT_FALSE (processor.canRemoveBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

// Applying layouts: an accepted one changes the channel counts, a refused one leaves the
// processor's current layout as it was.
TEST (ProcessorBuses, ApplyingLayouts)
{
    CorvaleAudioProcessor processor;

    // Mono in and stereo out is accepted and becomes the current layout that the refusals below
    // must leave alone.
    ASSERT_TRUE (processor.setBusesLayout (makeLayout ({ Set::mono() }, { Set::stereo() })));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    EXPECT_FALSE (processor.setBusesLayout (makeLayout ({ Set::stereo() }, { Set::create5point1() })));
    EXPECT_FALSE (processor.setBusesLayout (makeLayout ({ Set::disabled() }, { Set::stereo() })));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    // Checking the layout itself, not just the counts, shows that the input is still mono after
    // the two refusals.
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), Set::mono());

    ASSERT_TRUE (processor.setBusesLayout (makeLayout ({ Set::stereo() }, { Set::mono() })));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
}

TEST (Processor, FixedAnswers)
{
    CorvaleAudioProcessor processor;

    EXPECT_EQ (processor.getName(), juce::String ("Corvale"));
    // isinf alone would also pass minus infinity, hence the extra check that the tail is positive.
    EXPECT_TRUE (std::isinf (processor.getTailLengthSeconds()));
    EXPECT_GT (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsMPE());
}

TEST (Processor, OneProgramThatCannotBeChangedOrRenamed)
{
    CorvaleAudioProcessor processor;
    // A snapshot of the parameter state, used to prove that the program calls below change no
    // parameter.
    const auto stateBefore = processor.parameters.copyState().toXmlString();

    EXPECT_EQ (processor.getNumPrograms(), 1);

    // These indices include out-of-range and extreme values, and each must be ignored: the current
    // program stays 0 and every name stays empty.
    for (int index : { 0, 1, -1, 7, INT_MAX, INT_MIN })
    {
        SCOPED_TRACE (index);
        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "Renamed");
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (index), juce::String());
    }

    EXPECT_EQ (processor.parameters.copyState().toXmlString(), stateBefore);
}

TEST (Processor, InitialSharedState)
{
    CorvaleAudioProcessor processor;

    EXPECT_EQ (CorvaleAudioProcessor::midiLearnIdle, -1);
    EXPECT_EQ (CorvaleAudioProcessor::midiLearnArmed, -2);
    EXPECT_EQ (CorvaleAudioProcessor::midiLearnApplying, -3);

    EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnIdle);
    EXPECT_FALSE (processor.holdEngaged.load());
    EXPECT_EQ (processor.stateGeneration.load(), 0);

    // The parameter state tree has the type "PARAMETERS", and no undo manager is attached.
    EXPECT_EQ (processor.parameters.state.getType().toString(), "PARAMETERS");
    EXPECT_EQ (processor.parameters.undoManager, nullptr);
}

// The raw values that the audio thread reads hold the defaults in plain units, and
// follow the parameters when they change.
TEST (Processor, RawValuesHoldPlainDefaultsAndFollowChanges)
{
    CorvaleAudioProcessor processor;

    const std::pair<const char*, float> defaults[] = {
        { "hold", 0.0f },
        { "mode", 0.0f },
        { "effectLevel", 1.0f },
        { "dryLevel", 1.0f },
        { "attack", 0.025f },
        { "release", 0.35f },
        { "holdMidiCc", 64.0f },
        { "holdMidiChannel", 0.0f },
        { "directMidiEnabled", 1.0f },
    };

    // Plain units here mean choice indices for the choice parameters: holdMidiChannel's 0 is the
    // "All" choice.
    for (const auto& [id, plain] : defaults)
    {
        SCOPED_TRACE (id);
        auto* raw = processor.parameters.getRawParameterValue (id);
        ASSERT_NE (raw, nullptr);
        EXPECT_FLOAT_EQ (raw->load(), plain);
    }

    auto* channel = processor.parameters.getParameter ("holdMidiChannel");
    // Setting through the normalised form, as a host does, must reach the raw value as the plain
    // choice index 16.
    channel->setValueNotifyingHost (channel->convertTo0to1 (16.0f));
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("holdMidiChannel")->load(), 16.0f);

    auto* holdMidiCc = processor.parameters.getParameter ("holdMidiCc");
    // Normalised 0 is the start of holdMidiCc's range, so the raw value reads -1, the "Off"
    // setting.
    holdMidiCc->setValueNotifyingHost (0.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("holdMidiCc")->load(), -1.0f);

    auto* release = processor.parameters.getParameter ("release");
    // Normalised 1 is the end of release's range, 5 seconds, whatever the skew in between.
    release->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("release")->load(), 5.0f);
}

TEST (Processor, TimerRunsAtThirtyHertzFromConstruction)
{
    CorvaleAudioProcessor processor;
    const auto& timer = timerOf (processor);

    EXPECT_TRUE (timer.isTimerRunning());
    // A 33 ms interval gives about 30.3 ticks a second; the timer is already running on a freshly
    // built processor, before any prepare call.
    EXPECT_EQ (timer.getTimerInterval(), 33);
}
