/*
 * Tests how the processor turns MIDI control changes and the "hold" parameter into its hold
 * decision. The cases cover Momentary and Latch modes, channel and controller filters, panic
 * messages, settings changes, state restore, MIDI learn and malformed raw parameter values.
 * HoldRig feeds silent 512-sample blocks at 48 kHz and reads holdEngaged after each one, so a test
 * sees only the state at a block's end. AudibleRun instead compares two full runs over a sine wave
 * and reports the first sample where they part, which shows where inside a block the engine saw
 * the change.
 */
#include "ProcessorTestHelpers.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace corvale::test;

namespace
{
// One control change, placed at a sample offset within the block it is sent with.
struct ControlChange
{
    int position;
    int channel; // 1 to 16
    int controller;
    int value;
};

// Events are added in list order; JUCE keeps events at an equal position in the order they were
// added, which the same-sample tests rely on.
juce::MidiBuffer midiOf (std::initializer_list<ControlChange> events)
{
    juce::MidiBuffer midi;
    for (const auto& e : events)
        midi.addEvent (juce::MidiMessage::controllerEvent (e.channel, e.controller, e.value), e.position);
    return midi;
}

// A prepared processor fed with silent blocks; the hold decision is read back
// through holdEngaged after each block.
class HoldRig
{
public:
    static constexpr int blockSize = 512;

    HoldRig() { processor.prepareToPlay (48000.0, blockSize); }

    // Each call processes one cleared stereo block and returns the decision as it stands after the
    // block, so a release at the block's last sample already reads as off.
    bool run (juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        processor.processBlock (buffer, midi);
        return processor.holdEngaged.load();
    }

    bool run (std::initializer_list<ControlChange> events) { return run (midiOf (events)); }

    // Mode 1 is used as Latch and mode 0 as Momentary throughout these tests.
    void setLatch() { setPlain (processor, "mode", 1.0f); }
    void setHold (bool on) { setPlain (processor, "hold", on ? 1.0f : 0.0f); }

    CorvaleAudioProcessor processor;
};

class HoldControl : public ::testing::Test,
                    public HoldRig
{
};
} // namespace

// Controller 64 at 64 or above presses and at 63 or below releases; since the state is read after
// each block, only the last event of a block decides the result.
TEST_F (HoldControl, ControllerValueSplitsPressFromRelease)
{
    EXPECT_FALSE (run());
    EXPECT_TRUE (run ({ { 100, 1, 64, 127 } }));
    EXPECT_FALSE (run ({ { 0, 1, 64, 63 } }));
    EXPECT_TRUE (run ({ { 0, 1, 64, 64 } }));
    EXPECT_FALSE (run ({ { 511, 1, 64, 0 } }));
    EXPECT_FALSE (run()) << "no event keeps the released state";
}

// Presses are tracked per channel: channel 1 releasing at sample 30 leaves channel 2 holding until
// its own release.
TEST_F (HoldControl, AllChannelsHoldUntilEveryChannelReleases)
{
    EXPECT_TRUE (run ({ { 10, 1, 64, 127 }, { 20, 2, 64, 127 }, { 30, 1, 64, 0 } }));
    EXPECT_TRUE (run());
    EXPECT_FALSE (run ({ { 0, 2, 64, 0 } }));
}

TEST_F (HoldControl, SingleListenedChannelIgnoresOthers)
{
    // An empty block runs between the setting change and the first press, since a changed MIDI
    // setting drops presses.
    setPlain (processor, "holdMidiChannel", 5.0f);
    run();

    EXPECT_FALSE (run ({ { 0, 4, 64, 127 }, { 1, 6, 64, 127 }, { 2, 16, 64, 127 } }));
    EXPECT_TRUE (run ({ { 0, 5, 64, 127 } }));
    EXPECT_TRUE (run ({ { 0, 4, 120, 0 }, { 1, 4, 123, 0 }, { 2, 1, 123, 0 }, { 3, 4, 64, 0 } }))
        << "All Sound Off / All Notes Off on another channel are ignored";
    EXPECT_FALSE (run ({ { 0, 5, 64, 0 } }));
}

TEST_F (HoldControl, AllSoundOffAndAllNotesOffClearMidiPresses)
{
    // Controllers 120 and 123 are the All Sound Off and All Notes Off panic messages; each gets a
    // fresh rig so no press or latch carries over between them.
    for (const int controller : { 120, 123 })
    {
        SCOPED_TRACE (controller);
        HoldRig fresh;

        // Momentary: two channels press, then the panic message releases both.
        EXPECT_TRUE (fresh.run ({ { 0, 1, 64, 127 }, { 0, 2, 64, 127 } }));
        // A panic on channel 2 also clears channel 1's press while every channel is listened to.
        EXPECT_FALSE (fresh.run ({ { 50, 2, controller, 0 } }));

        // With "hold" on, Hold follows the parameter alone afterwards.
        EXPECT_TRUE (fresh.run ({ { 0, 1, 64, 127 } }));
        fresh.setHold (true);
        // The panic drops the MIDI press, but the parameter keeps Hold on; once the parameter
        // turns off, nothing is left holding.
        EXPECT_TRUE (fresh.run ({ { 0, 1, controller, 0 } }));
        fresh.setHold (false);
        EXPECT_FALSE (fresh.run());

        // Latch: the latch is released even while "hold" is on...
        fresh.setLatch();
        fresh.setHold (true);
        EXPECT_TRUE (fresh.run());
        EXPECT_FALSE (fresh.run ({ { 0, 1, controller, 0 } }));
        EXPECT_FALSE (fresh.run()) << "a hold that stays on is no new press";

        // ...and latches again only on a new rising edge.
        EXPECT_FALSE (fresh.run ({ { 0, 1, 64, 127 } }));
        fresh.setHold (false);
        fresh.run ({ { 0, 1, 64, 0 } });
        // Releasing first leaves both sources up, so channel 3's press is a rising edge and
        // latches again.
        EXPECT_TRUE (fresh.run ({ { 0, 3, 64, 127 } }));
    }
}

TEST_F (HoldControl, NoControllerOrDirectMidiOffIgnoresEveryControlChange)
{
    struct Case
    {
        const char* id;
        float value;
    };

    for (const auto& c : { Case { "holdMidiCc", -1.0f }, Case { "directMidiEnabled", 0.0f } })
    {
        SCOPED_TRACE (c.id);
        // Every iteration starts from the same Momentary, controller 64, direct-MIDI-on state with
        // channel 1 released, so the first case leaves nothing behind for the second.
        setPlain (processor, "mode", 0.0f);
        setPlain (processor, "holdMidiCc", 64.0f);
        setPlain (processor, "directMidiEnabled", 1.0f);
        setHold (false);
        run ({ { 0, 1, 64, 0 } });

        setPlain (processor, c.id, c.value);
        // With listening off, no controller presses, whether it is the configured 64 or one of the
        // range ends 0 and 127.
        EXPECT_FALSE (run ({ { 0, 1, 64, 127 }, { 0, 1, 0, 127 }, { 0, 1, 127, 127 } }));

        setLatch();
        setHold (true);
        // The parameter alone still latches; the panic messages that follow must leave that latch
        // standing, since MIDI is not read.
        EXPECT_TRUE (run());
        setHold (false);
        EXPECT_TRUE (run ({ { 10, 1, 120, 0 }, { 20, 1, 123, 0 } })) << "panic messages do not release the latch";
    }
}

TEST_F (HoldControl, EventsAtOneSampleAreAppliedInOrder)
{
    // Both events sit on sample 100; applied in order, the release comes last and the block ends
    // off.
    EXPECT_FALSE (run ({ { 100, 1, 64, 127 }, { 100, 1, 64, 0 } }));

    setLatch();
    run();
    // Press, release, press gives two rising edges, so the latch toggles on and off again; the
    // next block's release-then-press is a single edge and latches.
    EXPECT_FALSE (run ({ { 100, 1, 64, 127 }, { 100, 1, 64, 0 }, { 100, 1, 64, 127 } }))
        << "two rising edges toggle the latch twice";
    EXPECT_TRUE (run ({ { 100, 1, 64, 0 }, { 100, 1, 64, 127 } }));
}

TEST_F (HoldControl, PositionsOutsideTheBlockAreLimitedToIt)
{
    // Positions before the block are applied at its start, and positions at or past its end before
    // the block finishes, so each event still decides the state read after this block.
    EXPECT_TRUE (run ({ { -5, 1, 64, 127 } }));
    EXPECT_FALSE (run ({ { blockSize, 1, 64, 0 } }));
    EXPECT_TRUE (run ({ { std::numeric_limits<int>::max(), 1, 64, 127 } }));
    EXPECT_FALSE (run ({ { std::numeric_limits<int>::min(), 1, 64, 0 } }));
}

TEST_F (HoldControl, LatchTogglesOnEveryRisingEdgeOfEitherSource)
{
    // Each source alone first: the parameter's rising edges toggle at the first and third steps,
    // and the CC's rising edges do the same.
    setLatch();

    setHold (true);
    EXPECT_TRUE (run());
    setHold (false);
    EXPECT_TRUE (run());
    setHold (true);
    EXPECT_FALSE (run());
    setHold (false);
    EXPECT_FALSE (run());

    EXPECT_TRUE (run ({ { 0, 1, 64, 127 } }));
    EXPECT_TRUE (run ({ { 0, 1, 64, 0 } }));
    EXPECT_FALSE (run ({ { 0, 1, 64, 127 } }));
    EXPECT_FALSE (run ({ { 0, 1, 64, 0 } }));

    // A press of one source while the other is already down is no edge.
    EXPECT_TRUE (run ({ { 0, 1, 64, 127 } }));
    setHold (true);
    EXPECT_TRUE (run());
    EXPECT_TRUE (run ({ { 0, 1, 64, 0 } }));
    EXPECT_TRUE (run ({ { 0, 2, 64, 127 } }));
    setHold (false);
    EXPECT_TRUE (run ({ { 0, 2, 64, 0 } }));
    EXPECT_FALSE (run ({ { 0, 2, 64, 127 } }));
}

TEST_F (HoldControl, ChangedMidiSettingsClearPressesAndLatch)
{
    struct Case
    {
        const char* id;
        float value;
    };

    // Each MIDI setting is changed twice per rig: first to a new value, then back to its default,
    // and each change counts as a change.
    for (const auto& c : { Case { "holdMidiCc", 65.0f }, Case { "holdMidiChannel", 1.0f }, Case { "directMidiEnabled", 0.0f } })
    {
        SCOPED_TRACE (c.id);
        HoldRig fresh;

        // Momentary: a MIDI press is dropped by the change.
        EXPECT_TRUE (fresh.run ({ { 0, 1, 64, 127 } }));
        setPlain (fresh.processor, c.id, c.value);
        EXPECT_FALSE (fresh.run());

        // Latch: the latch is dropped and a "hold" already on is not a new press.
        fresh.setLatch();
        fresh.setHold (true);
        EXPECT_TRUE (fresh.run());
        // Setting the parameter back to its default through the host path is the second change,
        // and it drops the latch set just above.
        auto& changed = parameter (fresh.processor, c.id);
        changed.setValueNotifyingHost (changed.getDefaultValue());
        EXPECT_FALSE (fresh.run());
        fresh.setHold (false);
        EXPECT_FALSE (fresh.run());
    }
}

TEST_F (HoldControl, SwitchingToLatchWithHoldOnLatchesAtOnce)
{
    setHold (true);
    EXPECT_TRUE (run());
    // The latch engages on the mode change itself and survives the parameter turning off.
    setLatch();
    EXPECT_TRUE (run());
    setHold (false);
    EXPECT_TRUE (run());

    // Back to Momentary clears the latch.
    setPlain (processor, "mode", 0.0f);
    EXPECT_FALSE (run());
}

TEST_F (HoldControl, RestoredStateRestartsEdgeDetection)
{
    setLatch();
    setHold (true);
    // The saved state has Latch and the parameter on, so a restore presents a parameter that is
    // already on.
    const auto saved = saveState (processor);

    EXPECT_TRUE (run());
    setHold (false);
    run();
    setHold (true);
    EXPECT_FALSE (run()) << "second press unlatches";

    restoreState (processor, saved);
    EXPECT_TRUE (run()) << "after a restore a hold that is on latches at once";

    // A MIDI press held over a restore is dropped.
    setPlain (processor, "mode", 0.0f);
    setHold (false);
    EXPECT_TRUE (run ({ { 0, 1, 64, 127 } }));
    // Saving and restoring the current state changes no setting, yet it still drops the MIDI
    // press.
    restoreState (processor, saveState (processor));
    EXPECT_FALSE (run());
}

TEST_F (HoldControl, MidiLearnCapturesTheNextControllerAndTheTimerAppliesIt)
{
    // With direct MIDI off, controller 64 does not hold before learning either.
    setPlain (processor, "directMidiEnabled", 0.0f);
    EXPECT_FALSE (run ({ { 0, 1, 64, 127 } }));

    processor.midiLearnState = CorvaleAudioProcessor::midiLearnArmed;
    // While armed no control change holds; the first one is captured and the second is ignored.
    EXPECT_FALSE (run ({ { 10, 3, 7, 0 }, { 20, 5, 10, 127 } }));
    // 391 matches 7 + 3 × 128, the same controller-plus-128-per-channel form as 64 + 128 in the
    // next test.
    EXPECT_EQ (processor.midiLearnState.load(), 391) << "first controller wins; value and channel choice play no part";

    // The captured value is written on the message thread by a timer, so the loop is pumped until
    // the state is idle again; HostNotifications records the gestures the write sends to the host.
    HostNotifications notifications (processor);
    ASSERT_TRUE (pumpUntil ([&]
                            { return processor.midiLearnState.load() == CorvaleAudioProcessor::midiLearnIdle; }));

    EXPECT_EQ (plain (processor, "holdMidiCc"), 7.0f);
    EXPECT_EQ (plain (processor, "holdMidiChannel"), 3.0f);
    EXPECT_EQ (plain (processor, "directMidiEnabled"), 1.0f);

    using K = HostNotifications::Kind;
    // Three parameters are written, each in its own begin, change and end gesture, one after
    // another.
    const std::vector<HostNotifications::Entry> expected { { K::begin, 6 }, { K::change, 6 }, { K::end, 6 }, { K::begin, 7 }, { K::change, 7 }, { K::end, 7 }, { K::begin, 8 }, { K::change, 8 }, { K::end, 8 } };
    EXPECT_EQ (notifications.entries, expected);

    // The learnt controller now holds on its own channel only.
    EXPECT_FALSE (run ({ { 0, 4, 7, 127 }, { 0, 3, 64, 127 } }));
    EXPECT_TRUE (run ({ { 0, 3, 7, 127 } }));
    EXPECT_FALSE (run ({ { 0, 3, 7, 0 } }));
}

TEST_F (HoldControl, ArmedLearnIgnoresReservedControllersAndSilencesDirectHold)
{
    EXPECT_TRUE (run ({ { 0, 1, 64, 127 } }));

    processor.midiLearnState = CorvaleAudioProcessor::midiLearnArmed;
    // Arming alone, with no new event, drops the press that was holding.
    EXPECT_FALSE (run()) << "arming drops the MIDI press";

    juce::MidiBuffer reserved;
    // Controllers 120 to 127 go out on separate samples, and none of them is captured.
    for (int controller = 120; controller < 128; ++controller)
        reserved.addEvent (juce::MidiMessage::controllerEvent (1, controller, 127), controller);
    EXPECT_FALSE (run (reserved));
    EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnArmed);

    EXPECT_FALSE (run ({ { 0, 1, 64, 127 } })) << "the hold controller is learnt, not acted on";
    // Controller 64 on channel 1 is captured as 64 + 128 instead of pressing.
    EXPECT_EQ (processor.midiLearnState.load(), 64 + 128);

    // Cancelled before the timer claims it: nothing is written.
    processor.midiLearnState = CorvaleAudioProcessor::midiLearnIdle;
    setPlain (processor, "holdMidiChannel", 2.0f);
    // The message loop runs for 200 ms; the hand-set channel still reads 2 afterwards, so the
    // cancelled capture wrote nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (plain (processor, "holdMidiChannel"), 2.0f);
}

TEST_F (HoldControl, OnlyThreeByteControlChangesAreRead)
{
    // None of these is a three-byte control change: a truncated one, a sysex whose body holds
    // control-change bytes, a note-on and a polyphonic aftertouch on number 64, a pitch wheel and
    // a program change.
    juce::MidiBuffer midi;
    const juce::uint8 shortControlChange[] = { 0xb0, 64 };
    const juce::uint8 sysex[] = { 0xf0, 0xb0, 64, 127, 0xf7 };
    midi.addEvent (shortControlChange, 2, 0);
    midi.addEvent (sysex, 5, 1);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127), 2);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 64, 127), 3);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 4);
    midi.addEvent (juce::MidiMessage::programChange (1, 64), 5);

    // Armed, none of them is captured; idle, none of them presses.
    processor.midiLearnState = CorvaleAudioProcessor::midiLearnArmed;
    EXPECT_FALSE (run (midi));
    EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnArmed);

    processor.midiLearnState = CorvaleAudioProcessor::midiLearnIdle;
    EXPECT_FALSE (run (midi));
}

TEST_F (HoldControl, NotANumberSwitchesCountAsOff)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The raw value is stored directly, so the parameter's own range handling never sees it.
    processor.parameters.getRawParameterValue ("hold")->store (nan);
    EXPECT_FALSE (run());

    processor.parameters.getRawParameterValue ("directMidiEnabled")->store (nan);
    EXPECT_FALSE (run ({ { 0, 1, 64, 127 } }));

    // Non-finite levels and times reach the engine, which must survive them.
    for (const auto* id : { "effectLevel", "dryLevel", "attack", "release" })
        processor.parameters.getRawParameterValue (id)->store (nan);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer none;
    // No expectation follows: the block only has to complete.
    processor.processBlock (buffer, none);
}

// The framework keeps the plain values of integer and choice parameters whole and in
// range, but the processor reads whatever float the raw value holds.
TEST (HoldControlValues, AnyFloatInTheMidiSettingsAndModeReadsSafely)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* id;
        float value;
        std::initializer_list<ControlChange> events;
        bool engaged;
    };

    const Case cases[] {
        // NaN reads as the parameter's lowest value: all channels, no controller.
        { "holdMidiChannel", nan, { { 0, 3, 64, 127 } }, true },
        { "holdMidiCc", nan, { { 0, 1, 64, 127 }, { 0, 1, 0, 127 } }, false },
        // Values beyond an int saturate: no channel and no controller matches.
        { "holdMidiChannel", inf, { { 0, 1, 64, 127 } }, false },
        { "holdMidiChannel", -inf, { { 0, 1, 64, 127 } }, false },
        { "holdMidiChannel", 1.0e10f, { { 0, 1, 64, 127 } }, false },
        { "holdMidiCc", inf, { { 0, 1, 64, 127 }, { 0, 1, 0, 127 } }, false },
        { "holdMidiCc", -1.0e30f, { { 0, 1, 64, 127 }, { 0, 1, 0, 127 } }, false },
        // Finite values are truncated toward zero.
        { "holdMidiCc", 7.9f, { { 0, 1, 7, 127 } }, true },
        { "holdMidiChannel", 2.9f, { { 0, 2, 64, 127 } }, true },
        { "holdMidiChannel", 2.9f, { { 0, 3, 64, 127 } }, false },
    };

    // Each case gets a fresh rig, and an empty block runs between storing the raw value and
    // sending the events, since a changed MIDI setting drops presses.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.value));
        HoldRig rig;
        rig.processor.parameters.getRawParameterValue (c.id)->store (c.value);
        rig.run();
        // For instance, 7.9 truncates to controller 7, which the press on controller 7 matches;
        // 2.9 reads as channel 2, so a press on channel 3 misses.
        EXPECT_EQ (rig.run (c.events), c.engaged);
    }

    // Mode: NaN and values beyond an int are Momentary, so Hold ends with the press.
    for (const auto value : { nan, inf, -inf, 1.0e10f })
    {
        SCOPED_TRACE (value);
        HoldRig rig;
        rig.processor.parameters.getRawParameterValue ("mode")->store (value);
        // In Latch the decision would stay on after the parameter turns off; reading false shows
        // the mode was read as Momentary.
        rig.setHold (true);
        EXPECT_TRUE (rig.run());
        rig.setHold (false);
        EXPECT_FALSE (rig.run());
    }
}

namespace
{
// Runs a fresh processor at 48 kHz over a continuous sinusoid, block by block, with
// per-block MIDI (and parameter changes), and records the left output. At 48 kHz a press
// is heard from its own sample on, so the first sample at which two runs differ shows
// where the engine saw the hold change.
struct AudibleRun
{
    static constexpr int blockSize = 512;
    static constexpr int blocks = 24;
    // The event block starts at sample 20 × 512 = 10240 of the recorded output, which
    // firstDifference subtracts.
    static constexpr int eventBlock = 20;

    using BlockEvents = std::function<void (CorvaleAudioProcessor&, juce::MidiBuffer&, int block)>;

    // Both channels get the same sine, computed from the absolute sample clock so that every run
    // sees identical input; the callback may add MIDI or change parameters before each block.
    static std::vector<float> run (const BlockEvents& events)
    {
        CorvaleAudioProcessor processor;
        processor.prepareToPlay (48000.0, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        std::vector<float> output;
        int64_t now = 0;

        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < blockSize; ++i, ++now)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, 0.5f * std::sin (0.0576f * static_cast<float> (now % 10000)));

            juce::MidiBuffer midi;
            events (processor, midi, block);
            processor.processBlock (buffer, midi);

            // Only the left channel is recorded.
            for (int i = 0; i < blockSize; ++i)
                output.push_back (buffer.getSample (0, i));
        }

        return output;
    }

    // Events only in the event block; returns the first differing sample relative to the
    // start of that block, or -1 when the two runs are identical.
    static int firstDifferenceFromSilence (std::initializer_list<ControlChange> events,
                                           const std::function<void (CorvaleAudioProcessor&)>& setUp = {})
    {
        // Both runs apply setUp in block 0, so the MIDI in the event block is the only difference
        // between them.
        const auto withEvents = run ([&] (CorvaleAudioProcessor& p, juce::MidiBuffer& midi, int block)
                                     {
                                         if (block == 0 && setUp)
                                             setUp (p);
                                         if (block == eventBlock)
                                             midi = midiOf (events); });
        const auto without = run ([&] (CorvaleAudioProcessor& p, juce::MidiBuffer&, int block)
                                  {
                                      if (block == 0 && setUp)
                                          setUp (p); });
        return firstDifference (withEvents, without);
    }

    // Example: if the outputs first differ at index 10340, the result is 10340 − 10240 = 100. Both
    // vectors come from run and have the same length.
    static int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return static_cast<int> (i) - eventBlock * blockSize;
        return -1;
    }
};
} // namespace

TEST (HoldControlAudible, PressLandsOnItsExactSample)
{
    struct Case
    {
        int position;
        int expectedFirstDifference;
    };

    // A press at 0 to 511 is heard from its own sample and earlier positions land at 0. Positions
    // at or past 512 take effect at the block's end, so the audio changes only from the next
    // block's first sample, offset 512.
    for (const auto& c : { Case { 100, 100 }, Case { 0, 0 }, Case { 511, 511 }, Case { -5, 0 }, Case { std::numeric_limits<int>::min(), 0 }, Case { 512, 512 }, Case { 4096, 512 }, Case { std::numeric_limits<int>::max(), 512 } })
    {
        SCOPED_TRACE (c.position);
        EXPECT_EQ (AudibleRun::firstDifferenceFromSilence ({ { c.position, 1, 64, 127 } }), c.expectedFirstDifference);
    }
}

TEST (HoldControlAudible, IgnoredControlChangesLeaveTheAudioUntouched)
{
    // None of the setups below lets these presses or panics engage Hold; the expected -1 shows
    // they also leave the audio untouched.
    const auto events = { ControlChange { 100, 1, 64, 127 }, ControlChange { 200, 2, 64, 127 }, ControlChange { 300, 1, 120, 0 }, ControlChange { 400, 1, 123, 0 } };

    struct Case
    {
        const char* id;
        float value;
    };

    for (const auto& c : { Case { "holdMidiCc", -1.0f }, Case { "directMidiEnabled", 0.0f }, Case { "holdMidiChannel", 5.0f }, Case { "holdMidiCc", 65.0f } })
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        EXPECT_EQ (AudibleRun::firstDifferenceFromSilence (events, [&] (CorvaleAudioProcessor& p)
                                                           { setPlain (p, c.id, c.value); }),
                   -1);
    }
}

TEST (HoldControlAudible, EmptySegmentHandsTheIntermediateStateToTheEngine)
{
    // Held since block 10: a release and a new press on one sample make the engine take
    // a new capture there, although the hold decision before and after is the same.
    auto holdFromBlockTen = [] (std::initializer_list<ControlChange> eventBlockEvents)
    {
        return AudibleRun::run ([=] (CorvaleAudioProcessor&, juce::MidiBuffer& midi, int block)
                                {
                                    if (block == 10)
                                        midi = midiOf ({ { 0, 1, 64, 127 } });
                                    if (block == AudibleRun::eventBlock)
                                        midi = midiOf (eventBlockEvents); });
    };

    // Held from block 10 with nothing in the event block; the other runs are compared against this
    // one.
    const auto steady = holdFromBlockTen ({});

    // The new layer crossfades in from sample 100 with a vanishing weight at first.
    const auto recaptured = AudibleRun::firstDifference (holdFromBlockTen ({ { 100, 1, 64, 0 }, { 100, 1, 64, 127 } }), steady);
    // The window from 100 to 110 allows the first crossfade samples to round to the steady output.
    EXPECT_GE (recaptured, 100);
    EXPECT_LE (recaptured, 110);

    // Channel 1 keeps holding throughout, so the decision never goes off and no released segment
    // reaches the engine.
    EXPECT_EQ (AudibleRun::firstDifference (holdFromBlockTen ({ { 100, 2, 64, 127 }, { 100, 2, 64, 0 } }), steady), -1)
        << "a second channel pressing and releasing while held changes nothing";
}
