/*
 * Loads the built bundle through its VST3 wrapper and checks what a host sees: the factory
 * description, the nine visible parameters plus the wrapper's bypass, their host IDs, defaults,
 * step counts and the texts the edit controller shows and reads back, the MIDI flags, the tail
 * length and which bus layouts are accepted. The audio tests feed deterministic per-channel
 * signals with MIDI events mixed in and require the output to match the input to within 1e-6 with
 * hold off, on mono buses and when bypassed. Each table of cases sits in an anonymous namespace
 * next to the test that walks it, every row under its own SCOPED_TRACE.
 */
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvale::host;

TEST (HostLoad, FactoryDescribesThePlugin)
{
    const auto description = describeBundle();
    EXPECT_EQ (description.name, "Corvale");
    EXPECT_EQ (description.manufacturerName, "Dunmarrow");
    EXPECT_EQ (description.version, "1.0.0");
    // The category only has to contain Fx, as a VST3 category string can list several
    // subcategories.
    EXPECT_TRUE (description.category.contains ("Fx"));
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

namespace
{
// One row per visible parameter, in the order visibleParameters returns them.
struct HostParameterCase
{
    const char* id;
    const char* name;
    // Defaults follow the plug-in's mappings: Attack 0.2127 is timeNormalised (0.025, 0.001, 2.0),
    // Release 0.3924 is timeNormalised (0.35, 0.005, 5.0), and Hold MIDI CC 65/120 shows as 64.
    float defaultNormalised;
    const char* defaultText;
    // Hold MIDI Channel has 17 steps: All, then channels 1 to 16.
    int numSteps; // 0: continuous as the host sees it
};

// Integer parameters look continuous to a VST3 host; switches and choices are stepped.
const HostParameterCase hostParameterCases[] = {
    { "hold", "Hold", 0.0f, "Off", 2 },
    { "mode", "Mode", 0.0f, "Momentary", 2 },
    { "effectLevel", "Effect Level", 0.8f, "100.0%", 0 },
    { "dryLevel", "Dry Level", 0.8f, "100.0%", 0 },
    { "attack", "Attack", 0.2127f, "25 ms", 0 },
    { "release", "Release", 0.3924f, "350 ms", 0 },
    { "holdMidiCc", "Hold MIDI CC", 65.0f / 120.0f, "64", 0 },
    { "holdMidiChannel", "Hold MIDI Channel", 0.0f, "All", 17 },
    { "directMidiEnabled", "Direct MIDI", 1.0f, "On", 2 },
};

// The wrapper numbers a parameter by a 31-bit hash of its ID string; hosts store
// automation and saved values under that number.
juce::String hostParameterIdFor (const char* id)
{
    // The mask clears the sign bit, so the ID is written as a non-negative decimal number.
    return juce::String ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu);
}
} // namespace

TEST (HostParameters, NineParametersAndTheWrappersBypass)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto visible = visibleParameters (*plugin);
    // Ten visible: the nine rows of hostParameterCases in order, then the bypass at index 9.
    ASSERT_EQ (visible.size(), 10);
    // All the rest are hidden: 16 * 130 = 2080 MIDI controller parameters.
    EXPECT_EQ (plugin->getParameters().size() - visible.size(), 16 * 130) << "hidden MIDI controller parameters";

    for (int i = 0; i < 9; ++i)
    {
        const auto& c = hostParameterCases[i];
        SCOPED_TRACE (c.name);
        auto* parameter = visible[i];

        EXPECT_EQ (parameter->getName (1024), juce::String (c.name));
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_NEAR (parameter->getDefaultValue(), c.defaultNormalised, 1.0e-4f);
        // A freshly loaded instance sits at its defaults.
        EXPECT_NEAR (parameter->getValue(), parameter->getDefaultValue(), 1.0e-6f);
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 1024), juce::String (c.defaultText));

        // Stepped parameters must report their exact step count; for the others only that they are
        // not discrete is checked.
        if (c.numSteps != 0)
            EXPECT_EQ (parameter->getNumSteps(), c.numSteps);
        else
            EXPECT_FALSE (parameter->isDiscrete());

        // The cast reaches the host-side ID, which must equal the masked hash of the plug-in's
        // string ID.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), hostParameterIdFor (c.id));
    }

    auto* bypass = visible[9];
    // The bypass is checked by identity with the wrapper's bypass parameter and starts off.
    EXPECT_EQ (bypass, plugin->getBypassParameter());
    EXPECT_EQ (bypass->getName (1024), "Bypass");
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

namespace
{
struct HostTextCase
{
    const char* name;
    float normalised;
    const char* text;
};

// Texts the host shows for normalised values, and the normalised values it gets back for
// typed texts, both through the plug-in's edit controller.
const HostTextCase hostShowCases[] = {
    { "Hold", 1.0f, "On" },
    { "Mode", 1.0f, "Latch" },
    { "Effect Level", 0.0f, "0.0%" },
    { "Effect Level", 1.0f, "125.0%" },
    { "Dry Level", 0.4f, "50.0%" },
    { "Attack", 0.0f, "1 ms" },
    { "Attack", 0.5f, "277 ms" },
    { "Attack", 1.0f, "2.00 s" },
    { "Release", 0.0f, "5 ms" },
    { "Release", 0.5f, "694 ms" },
    { "Release", 1.0f, "5.00 s" },
    { "Hold MIDI CC", 0.0f, "Off" },
    { "Hold MIDI CC", 1.0f / 120.0f, "0" },
    { "Hold MIDI CC", 1.0f, "119" },
    { "Hold MIDI Channel", 1.0f, "16" },
    { "Hold MIDI Channel", 1.0f / 16.0f, "1" },
    { "Direct MIDI", 0.0f, "Off" },
};

// Maps seconds between start and end to a fraction raised to 0.35. For release 0.35 s: (0.35 -
// 0.005) / (5 - 0.005) ≈ 0.0691 and 0.0691^0.35 ≈ 0.3924, the Release default; attack 25 ms gives
// (0.024 / 1.999)^0.35 ≈ 0.2127.
float timeNormalised (float seconds, float start, float end)
{
    return std::pow ((seconds - start) / (end - start), 0.35f);
}

// A typed text, the normalised value the controller should read from it, and the text that value
// is shown as afterwards.
struct HostReadCase
{
    const char* name;
    const char* text;
    float normalised;
    const char* shownAs;
};

// Out-of-range texts clamp to an end: 200 for Effect Level reads as 1.0 (125%), -10 or unreadable
// text for Dry Level as 0. Hold MIDI CC reads CC n as (n + 1) / 120, so 64 gives 65/120 and 500
// clamps to 119, while Off in any case or with spaces, and negatives, read as 0.
const HostReadCase hostReadCases[] = {
    { "Effect Level", "50%", 0.5f / 1.25f, "50.0%" },
    { "Effect Level", "200", 1.0f, "125.0%" },
    { "Dry Level", "-10", 0.0f, "0.0%" },
    { "Dry Level", "abc", 0.0f, "0.0%" },
    { "Attack", "12.34 ms", timeNormalised (0.012f, 0.001f, 2.0f), "12 ms" },
    { "Attack", "1.5 s", timeNormalised (1.5f, 0.001f, 2.0f), "1.50 s" },
    { "Attack", "10 s", 1.0f, "2.00 s" },
    { "Attack", "abc", 0.0f, "1 ms" },
    { "Release", "350", timeNormalised (0.35f, 0.005f, 5.0f), "350 ms" },
    { "Release", "2 secs", timeNormalised (2.0f, 0.005f, 5.0f), "2.00 s" },
    { "Hold MIDI CC", "Off", 0.0f, "Off" },
    { "Hold MIDI CC", " off ", 0.0f, "Off" },
    { "Hold MIDI CC", "-5", 0.0f, "Off" },
    { "Hold MIDI CC", "64", 65.0f / 120.0f, "64" },
    { "Hold MIDI CC", "500", 1.0f, "119" },
    { "Hold MIDI CC", "CC 64", 1.0f / 120.0f, "0" },
};
} // namespace

TEST (HostParameters, TextsThroughTheEditController)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    for (const auto& c : hostShowCases)
    {
        SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (c.normalised));
        auto* parameter = findParameter (*plugin, juce::String (c.name));
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getText (c.normalised, 1024), juce::String (c.text));
    }

    for (const auto& c : hostReadCases)
    {
        SCOPED_TRACE (juce::String (c.name) + " reading '" + c.text + "'");
        auto* parameter = findParameter (*plugin, juce::String (c.name));
        ASSERT_NE (parameter, nullptr);
        // Reading and showing back are checked together, so a value that reads right but shows in
        // another format still fails.
        const auto normalised = parameter->getValueForText (c.text);
        EXPECT_NEAR (normalised, c.normalised, 1.0e-5f);
        EXPECT_EQ (parameter->getText (normalised, 1024), juce::String (c.shownAs));
    }
}

TEST (HostMidi, AcceptsMidiAndProducesNone)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    // Takes MIDI, which carries the hold controller, but sends none.
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST (HostAudio, TailIsInfinite)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    const auto tail = plugin->getTailLengthSeconds();
    // isinf alone would also pass negative infinity, so the sign is checked too.
    EXPECT_TRUE (std::isinf (tail) && tail > 0.0) << tail;

    plugin->releaseResources();
}

namespace
{
using Set = juce::AudioChannelSet;

// One input and one output bus, the shape the plug-in declares.
juce::AudioProcessor::BusesLayout makeLayout (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

struct HostLayoutCase
{
    const char* what;
    Set input, output;
    bool accepted;
};

// Mono and stereo are accepted in any mix of input and output; any other set on either side is
// refused.
const HostLayoutCase hostLayoutCases[] = {
    { "mono in, mono out", Set::mono(), Set::mono(), true },
    { "mono in, stereo out", Set::mono(), Set::stereo(), true },
    { "stereo in, mono out", Set::stereo(), Set::mono(), true },
    { "stereo in, stereo out", Set::stereo(), Set::stereo(), true },
    { "left-centre-right out", Set::stereo(), Set::createLCR(), false },
    { "left-centre-right in", Set::createLCR(), Set::stereo(), false },
    { "quadraphonic both", Set::quadraphonic(), Set::quadraphonic(), false },
    { "5.1 out", Set::stereo(), Set::create5point1(), false },
    { "7.1 in", Set::create7point1(), Set::mono(), false },
};
} // namespace

TEST (HostBuses, StereoByDefaultAndOnlyMonoOrStereoAccepted)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), Set::stereo());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), Set::stereo());

    for (const auto& c : hostLayoutCases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (makeLayout (c.input, c.output)), c.accepted);
    }

    // Asking leaves the plug-in on its current layout; applying an accepted one changes it.
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), Set::stereo());
    // Mono in, mono out is accepted and applied, leaving one channel each way.
    ASSERT_TRUE (plugin->setBusesLayout (makeLayout (Set::mono(), Set::mono())));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);
    // A refused layout returns false and the mono layout stays in place.
    EXPECT_FALSE (plugin->setBusesLayout (makeLayout (Set::stereo(), Set::create5point1())));
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);
}

namespace
{
// A deterministic test signal: a different sine per channel plus a little noise.
void fillSignal (juce::AudioBuffer<float>& buffer, int blockIndex)
{
    // Seeding with blockIndex + 1 makes each block's noise the same on every run and different
    // from block to block.
    juce::Random random (blockIndex + 1);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // n counts samples from the start of block 0, so the sine continues across equal-sized
            // blocks; channel ch steps 0.01 * (ch + 1) rad per sample.
            const auto n = blockIndex * buffer.getNumSamples() + i;
            buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (ch + 1) * (float) n) + 0.1f * (random.nextFloat() - 0.5f));
        }
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}

// Runs blocks of the test signal (with note and pitch-bend events, which the plug-in
// ignores) and returns the largest difference between output and input.
float runThrough (juce::AudioPluginInstance& plugin, int numChannels, int blockSize, int numBlocks)
{
    // buffer is processed in place while input keeps the untouched copy to compare against.
    juce::AudioBuffer<float> buffer (numChannels, blockSize), input (numChannels, blockSize);
    float largest = 0.0f;

    for (int block = 0; block < numBlocks; ++block)
    {
        fillSignal (input, block);
        buffer.makeCopyOf (input);

        juce::MidiBuffer midi;
        // A note at the first sample, a pitch bend mid-block and a note-off at the last sample put
        // events at both ends of the block.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), blockSize / 2);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize - 1);

        plugin.processBlock (buffer, midi);
        largest = std::max (largest, largestDifference (buffer, input));
    }

    return largest;
}
} // namespace

TEST (HostAudio, PassesAudioThroughUnchangedWithHoldOff)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        auto plugin = loadPlugin (sampleRate, 512);
        ASSERT_NE (plugin, nullptr);

        plugin->prepareToPlay (sampleRate, 512);
        EXPECT_LE (runThrough (*plugin, 2, 512, 40), 1.0e-6f);
        // This run of 37-sample blocks continues on the same instance after the 512-sample run,
        // with its signal starting again from block 0.
        EXPECT_LE (runThrough (*plugin, 2, 37, 10), 1.0e-6f) << "blocks smaller than prepared";
        plugin->releaseResources();
    }
}

TEST (HostAudio, MonoPassesThroughUnchanged)
{
    auto plugin = loadPlugin (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    // The layout is applied before prepareToPlay, so the instance is prepared for one channel each
    // way.
    ASSERT_TRUE (plugin->setBusesLayout (makeLayout (Set::mono(), Set::mono())));

    plugin->prepareToPlay (48000.0, 256);
    EXPECT_LE (runThrough (*plugin, 1, 256, 40), 1.0e-6f);
    plugin->releaseResources();
}

TEST (HostAudio, BypassedPassesAudioThrough)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    // Bypass is switched on through the host-notifying setter before the instance is prepared.
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_LE (runThrough (*plugin, 2, 512, 20), 1.0e-6f);
    plugin->releaseResources();
}
