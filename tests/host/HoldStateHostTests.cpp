/*
 * Runs the plug-in bundle in-process to check when hold presses take effect and how its saved
 * component state behaves. HostRun owns one prepared instance, drives it with a repeatable
 * 0.5-amplitude sine and keeps every left-channel sample in output, so two runs fed the same input
 * can be compared sample by sample with firstDifference. The timing tests run a pair of instances
 * in lockstep that differ in one event. The latch test watches for silence block by block. The
 * state tests read, write and parse the raw component state and compare the values saved under
 * each parameter ID.
 */
#include "CraftedStates.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using namespace corvale::host;

namespace
{
constexpr double sampleRate = 48000.0;
// With 512-sample blocks, block 20 starts at output sample 20 * 512 = 10240, the base the timing
// tests expect their first difference from.
constexpr int blockSize = 512;

// Loads and prepares the bundle, then runs it over a continuous sinusoid block by block,
// with the MIDI of each block given by the test, and records the left output.
class HostRun
{
public:
    // Loads at the same rate and block size it prepares with; a null plugin is left for each
    // test's ASSERT_NE to catch, and the constructor and destructor both skip the instance then.
    HostRun() : plugin (loadPlugin (sampleRate, blockSize)), buffer (2, blockSize)
    {
        if (plugin != nullptr)
            plugin->prepareToPlay (sampleRate, blockSize);
    }

    ~HostRun()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    // Returns the named parameter, or records a failure and returns the private dummy, so that a
    // following setValue lands on the dummy instead of dereferencing null.
    juce::AudioProcessorParameter& parameter (const juce::String& name)
    {
        auto* p = findParameter (*plugin, name);
        EXPECT_NE (p, nullptr) << name;
        return p != nullptr ? *p : dummy;
    }

    // Fills, processes and records one block; code that must process a block some other way, such
    // as processWithControllerChange, calls fillInput and keepOutput around it itself.
    void runBlock (juce::MidiBuffer midi = {})
    {
        fillInput();
        plugin->processBlock (buffer, midi);
        keepOutput();
    }

    // A step of 0.0576 rad per sample gives about 0.0576 * 48000 / (2 * pi) ≈ 440 Hz. The phase
    // restarts every 10000 samples, a jump that every run shares, and now advances once per sample
    // so that blocks join without a gap.
    void fillInput()
    {
        for (int i = 0; i < blockSize; ++i, ++now)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, 0.5f * std::sin (0.0576f * static_cast<float> (now % 10000)));
    }

    void keepOutput()
    {
        for (int i = 0; i < blockSize; ++i)
            output.push_back (buffer.getSample (0, i));
    }

    void runBlocks (int count)
    {
        for (int i = 0; i < count; ++i)
            runBlock();
    }

    // The last block's left output.
    std::vector<float> lastBlock() const { return { output.end() - blockSize, output.end() }; }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> buffer;
    std::vector<float> output;
    // Running sample count across all blocks, also the time index of the input sine.
    int64_t now = 0;

private:
    juce::AudioParameterFloat dummy { "dummy", "dummy", 0.0f, 1.0f, 0.0f };
};

// Builds one block's MIDI holding a single controller change at the given sample; the tests use
// channel 1, controller 64, the Hold MIDI CC value the state test reads back by default.
juce::MidiBuffer controlChange (int channel, int controller, int value, int position)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, value), position);
    return midi;
}

// First sample from which the two outputs differ, or -1.
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares only up to the shorter length, so a run that is merely longer reports -1.
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return static_cast<int> (i);
    return -1;
}

bool isSilent (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float x)
                        { return x == 0.0f; });
}

// Both lists run in the same order, one display name per ID; the state test indexes them, and its
// saved and changed arrays, with the same i.
const char* const parameterNames[] = { "Hold", "Mode", "Effect Level", "Dry Level", "Attack", "Release", "Hold MIDI CC", "Hold MIDI Channel", "Direct MIDI" };
const char* const parameterIds[] = { "hold", "mode", "effectLevel", "dryLevel", "attack", "release", "holdMidiCc", "holdMidiChannel", "directMidiEnabled" };
} // namespace

TEST (HoldStateHost, MidiControlChangePressesOnItsExactSample)
{
    // The controller reaches the plug-in as a DAW sends it: a change of the wrapper's MIDI
    // CC parameter at a sample offset (JUCE's own host would move it to the block start).
    for (const int offset : { 100, 0, 511 })
    {
        // Offsets 0 and 511 are the first and last samples of the block, 100 one in its middle.
        SCOPED_TRACE (offset);
        HostRun withEvent, without;
        ASSERT_NE (withEvent.plugin, nullptr);
        ASSERT_NE (without.plugin, nullptr);

        withEvent.runBlocks (20);
        without.runBlocks (20);

        withEvent.fillInput();
        without.fillInput();
        // Block 20 is processed with the change at offset; the reference run makes the same call
        // with -1, and the outputs must agree up to the event's sample, e.g. 20 * 512 + 100 =
        // 10340 for offset 100.
        ASSERT_TRUE (processWithControllerChange (*withEvent.plugin, withEvent.buffer, 1, 64, 127, offset));
        ASSERT_TRUE (processWithControllerChange (*without.plugin, without.buffer, 1, 64, 127, -1));
        withEvent.keepOutput();
        without.keepOutput();

        // Two more plain blocks carry both outputs past the end of block 20.
        withEvent.runBlocks (2);
        without.runBlocks (2);

        EXPECT_EQ (firstDifference (withEvent.output, without.output), 20 * blockSize + offset);
    }
}

TEST (HoldStateHost, HostAutomatedHoldPressesAtTheBlockStart)
{
    HostRun automated, without;
    ASSERT_NE (automated.plugin, nullptr);
    ASSERT_NE (without.plugin, nullptr);

    automated.runBlocks (20);
    without.runBlocks (20);

    // A parameter change between blocks has no sample position, so it is expected to take effect
    // from sample 0 of the next block, output sample 20 * 512 = 10240.
    automated.parameter ("Hold").setValue (1.0f);
    automated.runBlocks (2);
    without.runBlocks (2);

    EXPECT_EQ (firstDifference (automated.output, without.output), 20 * blockSize);
}

TEST (HoldStateHost, LatchTogglesFromMidi)
{
    HostRun run;
    ASSERT_NE (run.plugin, nullptr);

    // Only the held layer sounds, and it dies away within a few blocks once let go.
    run.parameter ("Mode").setValue (1.0f);
    // Mode 1.0 is Latch; with dry at 0 and release at its minimum, the output is silent whenever
    // nothing is held.
    run.parameter ("Dry Level").setValue (0.0f);
    run.parameter ("Release").setValue (0.0f);
    run.runBlocks (20);
    // The output must already be silent with hold off, or the silence checks further down would
    // prove nothing.
    ASSERT_TRUE (isSilent (run.lastBlock()));

    run.runBlock (controlChange (1, 64, 127, 0));
    run.runBlocks (10);
    EXPECT_FALSE (isSilent (run.lastBlock())) << "the first press latches";

    // Value 0 lets the controller go, which in Latch must leave the layer sounding.
    run.runBlock (controlChange (1, 64, 0, 0));
    run.runBlocks (20);
    EXPECT_FALSE (isSilent (run.lastBlock())) << "letting go keeps the latch";

    run.runBlock (controlChange (1, 64, 127, 0));
    run.runBlocks (20);
    EXPECT_TRUE (isSilent (run.lastBlock())) << "the next press releases it";

    // A let-go and a press in consecutive blocks check that toggling still works after a full
    // cycle.
    run.runBlock (controlChange (1, 64, 0, 0));
    run.runBlock (controlChange (1, 64, 127, 0));
    run.runBlocks (10);
    EXPECT_FALSE (isSilent (run.lastBlock())) << "and the one after latches again";
}

TEST (HoldStateHost, ComponentStateStartsWithThePluginsOwnLayout)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto state = readComponentState (*plugin);
    // The test needs the state to parse as framed and with an XML tree whose root tag is
    // PARAMETERS.
    const auto own = parseOwnState (state);
    ASSERT_TRUE (own.framed);
    ASSERT_NE (own.xml, nullptr);
    EXPECT_EQ (own.xml->getTagName(), "PARAMETERS");
    // Nine children, as many as there are entries in parameterIds.
    EXPECT_EQ (own.xml->getNumChildElements(), 9);
    // savedValue reads plain units, not normalised ones: CC number 64 and a release of 0.35 s.
    EXPECT_EQ (savedValue (state, "holdMidiCc"), 64.0);
    EXPECT_EQ (savedValue (state, "directMidiEnabled"), 1.0);
    EXPECT_NEAR (savedValue (state, "release"), 0.35, 1.0e-6);
}

TEST (HoldStateHost, SaveChangeRestoreRecallsEveryParameter)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    // Hold MIDI CC 8/120 saves as CC 7 and channel 3/16 as channel 3, the plain values checked
    // below; the last entry turns Direct MIDI off.
    const float saved[] = { 1.0f, 1.0f, 0.2f, 0.9f, 0.6f, 0.1f, 8.0f / 120.0f, 3.0f / 16.0f, 0.0f };
    // Every changed value differs from its saved one, so a restore that skipped any parameter
    // fails its check.
    const float changed[] = { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    auto setAll = [&] (const float* values)
    {
        for (size_t i = 0; i < std::size (parameterNames); ++i)
            findParameter (*plugin, parameterNames[i])->setValue (values[i]);
    };

    for (const auto* name : parameterNames)
        ASSERT_NE (findParameter (*plugin, name), nullptr) << name;

    setAll (saved);
    juce::MemoryBlock hostState;
    // hostState comes through getStateInformation while componentBefore is the raw component
    // state, so the restore goes through the host path and is judged on the component path.
    plugin->getStateInformation (hostState);
    const auto componentBefore = readComponentState (*plugin);
    EXPECT_EQ (savedValue (componentBefore, "holdMidiCc"), 7.0);
    EXPECT_EQ (savedValue (componentBefore, "holdMidiChannel"), 3.0);

    setAll (changed);
    // Confirms the change reached the component state, so equality after the restore is not
    // trivial.
    EXPECT_NE (readComponentState (*plugin), componentBefore);

    plugin->setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
    pumpMessages (100);

    const auto componentAfter = readComponentState (*plugin);

    for (size_t i = 0; i < std::size (parameterIds); ++i)
    {
        SCOPED_TRACE (parameterIds[i]);
        EXPECT_EQ (savedValue (componentAfter, parameterIds[i]), savedValue (componentBefore, parameterIds[i]));
        // Plain saved values must match exactly; normalised values only to 1e-3.
        EXPECT_NEAR (findParameter (*plugin, parameterNames[i])->getValue(), saved[i], 1.0e-3);
    }
}

TEST (HoldStateHost, GarbageOrAForeignRootChangesNothing)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    // Non-default values, so a bad write that fell back to defaults would also show as a change.
    findParameter (*plugin, "Attack")->setValue (0.7f);
    findParameter (*plugin, "Hold MIDI CC")->setValue (0.5f);

    const auto before = readComponentState (*plugin);
    ASSERT_TRUE (parseOwnState (before).framed);

    auto foreignRoot = before;
    // The prefix's length marks where the root element's name begins in the saved block, so
    // overwriting that one byte with X leaves a block whose root is not the plug-in's own.
    std::memcpy (static_cast<char*> (foreignRoot.getData()) + std::strlen ("VC2!....<?xml version=\"1.0\" encoding=\"UTF-8\"?> <"), "X", 1);

    // The fixed seed gives the same 777 bytes on every run.
    juce::Random random (1234);
    juce::MemoryBlock noise (777);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    // Only the first 8 bytes of the valid state.
    juce::MemoryBlock truncated (before.getData(), 8);

    // Each block, the empty one included, must leave the state byte for byte as it was.
    for (const auto& garbage : { foreignRoot, noise, truncated, juce::MemoryBlock() })
    {
        writeComponentState (*plugin, garbage);
        pumpMessages (20);
        EXPECT_EQ (readComponentState (*plugin), before);
    }
}
