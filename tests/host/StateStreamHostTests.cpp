// Saved states handed to the bundle's VST 3 component the way a host hands over a project or
// a preset file: through IComponent::setState with a stream, including the framework's
// private block at the end of the state.

#include "../AllocationCounter.h"
#include "ChunkedStream.h"
#include "CraftedStates.h"
#include "PluginHost.h"
#include "Vst3Component.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace corvale::host;

namespace
{
// Hands the bytes to the component through a stream that gives out at most `chunk` bytes per read.
void setState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state, int64_t chunk, bool sizeable = true)
{
    ChunkedStream stream (state.getData(), state.getSize(), chunk, sizeable);
    auto* component = componentOf (plugin);
    ASSERT_NE (component, nullptr);
    component->setState (&stream);
}

// The plug-in's own bytes of a component state: what lies before the private block.
juce::MemoryBlock ownPart (const juce::MemoryBlock& state)
{
    return { state.getData(), state.getSize() - privateIdentifierSize - 16 - static_cast<size_t> (privateSizeWord (state)) };
}

// The bypass that a component state's private block holds.
bool savedBypass (const juce::MemoryBlock& state)
{
    const auto size = static_cast<size_t> (privateSizeWord (state));
    const auto* tree = static_cast<const char*> (state.getData()) + state.getSize() - privateIdentifierSize - 8 - size;
    return static_cast<bool> (juce::ValueTree::readFromData (tree, size).getProperty ("Bypass"));
}

// A loaded bundle, with a saved state whose Attack (0.5 s), Dry Level (75 %) and bypass (on)
// differ from the component's current ones.
struct StateFixture : ::testing::Test
{
    void SetUp() override
    {
        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (findParameter (*plugin, "Attack"), nullptr);

        findParameter (*plugin, "Attack")->setValueNotifyingHost (findParameter (*plugin, "Attack")->getValueForText ("500 ms"));
        findParameter (*plugin, "Dry Level")->setValueNotifyingHost (findParameter (*plugin, "Dry Level")->getValueForText ("75"));
        pumpMessages (20);
        saved = withPrivateBlock (ownPart (readComponentState (*plugin)), true);
        ASSERT_NEAR (savedValue (saved, "attack"), 0.5, 1.0e-6);
        ASSERT_NEAR (savedValue (saved, "dryLevel"), 0.75, 1.0e-6);

        findParameter (*plugin, "Attack")->setValueNotifyingHost (findParameter (*plugin, "Attack")->getValueForText ("20 ms"));
        findParameter (*plugin, "Dry Level")->setValueNotifyingHost (findParameter (*plugin, "Dry Level")->getValueForText ("100"));
        pumpMessages (20);
        before = readComponentState (*plugin);
        ASSERT_NEAR (savedValue (before, "attack"), 0.02, 1.0e-6);
        ASSERT_FALSE (savedBypass (before));
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock saved, before;
};

using HostStateStream = StateFixture;
} // namespace

TEST_F (HostStateStream, AStreamThatHandsOutFewBytesPerReadRestoresTheWholeState)
{
    for (const auto sizeable : { true, false })
    {
        for (const int64_t chunk : { 1, 64, 4096 })
        {
            SCOPED_TRACE ((sizeable ? "sized stream, " : "stream of unknown size, ") + juce::String (chunk) + " bytes per read");

            setState (*plugin, before, 1 << 20);
            setState (*plugin, saved, chunk, sizeable);
            pumpMessages (20);

            const auto after = readComponentState (*plugin);
            EXPECT_NEAR (savedValue (after, "attack"), 0.5, 1.0e-6);
            EXPECT_NEAR (savedValue (after, "dryLevel"), 0.75, 1.0e-6);
            EXPECT_TRUE (savedBypass (after));
        }
    }
}

TEST_F (HostStateStream, APrivateBlockSizeThatDoesNotFitInsideTheStateRestoresNothing)
{
    // Before it, a state needs room for the zero word in front of the private block, the
    // size word itself and the identifier behind it.
    const auto size = static_cast<uint64_t> (saved.getSize());
    const auto largestFitting = size - privateIdentifierSize - 16;

    for (const auto word : { uint64_t { 0x8000000000000001 }, uint64_t { 0x1000 }, size, largestFitting + 1 })
    {
        SCOPED_TRACE ("size word " + juce::String::toHexString (static_cast<juce::int64> (word)));

        auto lying = saved;
        setPrivateSizeWord (lying, word);
        setState (*plugin, lying, 1 << 20);
        pumpMessages (20);

        EXPECT_EQ (readComponentState (*plugin), before);
    }

    // The largest word that fits makes the private block of everything behind the plug-in's
    // first eight bytes: nothing is left for the plug-in, whose settings stay.
    auto whole = saved;
    setPrivateSizeWord (whole, largestFitting);
    setState (*plugin, whole, 1 << 20);
    pumpMessages (20);
    EXPECT_NEAR (savedValue (readComponentState (*plugin), "attack"), 0.02, 1.0e-6);
}

TEST_F (HostStateStream, MultiMegabyteStatesAreRefusedBeforeTheyAreRead)
{
    // Each state holds a valid Attack of 0.5 s, among or behind 4 MB of what the XML reader
    // and the restore take longest over.
    for (const auto& [name, text] : slowTexts (4 << 20, "<PARAM id=\"attack\" value=\"0.5\"/>"))
    {
        SCOPED_TRACE (name);

        const auto state = withPrivateBlock (framedText (text), false);
        const auto start = std::chrono::steady_clock::now();
        setState (*plugin, state, 1 << 30);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        pumpMessages (20);

        std::printf ("%s, %.1f MB: setState returned after %.3f s\n", name, static_cast<double> (state.getSize()) / (1 << 20), seconds);
        EXPECT_EQ (readComponentState (*plugin), before);
    }
}

TEST_F (HostStateStream, AHostilePrivateBlockIsReadWithinItsBytes)
{
    const auto own = ownPart (saved);

    for (const auto& [name, tree] : hostilePrivateTrees (1 << 20))
    {
        SCOPED_TRACE (name);
        const auto state = withPrivateTree (own, tree.getData(), tree.getSize());

        setState (*plugin, before, 1 << 20);
        {
            // The wrapper keeps a copy of the state; nothing else comes near its size.
            corvale::test::ScopedAllocationCount allocations;
            setState (*plugin, state, 1 << 30);
            EXPECT_LE (allocations.largest(), 2 * state.getSize());
        }
        pumpMessages (20);

        // The state is not corrupt: the plug-in's own part is restored.
        EXPECT_NEAR (savedValue (readComponentState (*plugin), "attack"), 0.5, 1.0e-6);
    }
}
