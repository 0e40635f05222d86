// Saved states handed to the bundle's VST 3 component the way a host hands over a project or
// a preset file: through IComponent::setState with a stream, including the framework's
// private block at the end of the state. A state is taken whole, answered with kResultTrue,
// and what the component then writes it takes again; or it is refused, answered with
// kResultFalse, and changes nothing.

#include "../AllocationCounter.h"
#include "ChunkedStream.h"
#include "ComponentState.h"
#include "CraftedStates.h"
#include "PluginHost.h"
#include "Vst3Component.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>

using namespace corvale::host;
using Steinberg::kResultFalse;
using Steinberg::kResultTrue;

namespace
{
constexpr int64_t megabyte = 1 << 20;
constexpr auto stateLimit = static_cast<int64_t> (corvale::componentState::maximumBytes);

Steinberg::tresult setState (juce::AudioPluginInstance& plugin, ChunkedStream& stream)
{
    auto* component = componentOf (plugin);
    return component != nullptr ? component->setState (&stream) : Steinberg::kInternalError;
}

// Hands the bytes to the component through a stream that gives out at most `chunk` bytes per read.
Steinberg::tresult setState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state, int64_t chunk = 1 << 20, bool sizeable = true)
{
    ChunkedStream stream (state.getData(), state.getSize(), chunk, sizeable);
    return setState (plugin, stream);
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

    // The component holds the state it held before the test's restores.
    void expectUnchanged() { EXPECT_EQ (readComponentState (*plugin), before); }

    // The component holds the saved state's values and bypass.
    void expectSavedRestored()
    {
        const auto now = readComponentState (*plugin);
        EXPECT_NEAR (savedValue (now, "attack"), 0.5, 1.0e-6);
        EXPECT_NEAR (savedValue (now, "dryLevel"), 0.75, 1.0e-6);
        EXPECT_TRUE (savedBypass (now));
    }

    // What the component writes after taking a state, it takes again, and then writes the
    // same bytes, which hold every parameter's value and the bypass.
    void expectWrittenStateRestores()
    {
        const auto written = readComponentState (*plugin);
        EXPECT_EQ (setState (*plugin, written), kResultTrue);
        EXPECT_EQ (readComponentState (*plugin), written);
    }

    // Hands over a state that must be refused whole.
    void expectRefused (const juce::MemoryBlock& state, int64_t chunk = 1 << 20, bool sizeable = true)
    {
        EXPECT_EQ (setState (*plugin, state, chunk, sizeable), kResultFalse);
        expectUnchanged();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock saved, before;
};

using HostStateStream = StateFixture;

juce::MemoryBlock bytes (std::initializer_list<juce::MemoryBlock> pieces)
{
    juce::MemoryBlock joined;
    for (const auto& piece : pieces)
        joined.append (piece.getData(), piece.getSize());
    return joined;
}

juce::MemoryBlock bytes (const char* text, size_t size) { return { text, size }; }

juce::MemoryBlock value (char marker, const void* payload = nullptr, size_t payloadSize = 0)
{
    return bytes ({ bytes (&marker, 1), bytes (static_cast<const char*> (payload), payloadSize) });
}
} // namespace

TEST_F (HostStateStream, AStreamThatHandsOutFewBytesPerReadRestoresTheWholeState)
{
    for (const auto sizeable : { true, false })
    {
        for (const int64_t chunk : { 1, 64, 4096 })
        {
            SCOPED_TRACE ((sizeable ? "sized stream, " : "stream of unknown size, ") + juce::String (chunk) + " bytes per read");

            ASSERT_EQ (setState (*plugin, before), kResultTrue);
            EXPECT_EQ (setState (*plugin, saved, chunk, sizeable), kResultTrue);
            expectSavedRestored();
        }
    }
}

TEST_F (HostStateStream, APrivateBlockSizeThatDoesNotFitInsideTheStateRestoresNothing)
{
    // Before it, a state needs room for the zero word in front of the private block, the
    // size word itself and the identifier behind it. The largest word that fits leaves
    // nothing for the plug-in, which refuses that.
    const auto size = static_cast<uint64_t> (saved.getSize());
    const auto largestFitting = size - privateIdentifierSize - 16;

    for (const auto word : { uint64_t { 0x8000000000000001 }, uint64_t { 0x1000 }, size, largestFitting + 1, largestFitting })
    {
        SCOPED_TRACE ("size word " + juce::String::toHexString (static_cast<juce::int64> (word)));

        auto lying = saved;
        setPrivateSizeWord (lying, word);
        expectRefused (lying);
    }
}

TEST_F (HostStateStream, EveryTruncationAndBitFlipOfASavedStateIsTakenWholeOrChangesNothing)
{
    // Whatever the damage, the plug-in's settings and the bypass are restored together or
    // not at all, and a state that was taken is written so that it is taken again. One
    // flipped bit cannot turn both the saved Attack and Dry Level into the current ones:
    // where they stay after a flip, the plug-in did not take its part. (A truncated state
    // can lose both children and still be taken.)
    int taken = 0, refused = 0;

    auto tryState = [&] (const juce::MemoryBlock& state, bool flipped)
    {
        if (setState (*plugin, state) == kResultTrue)
        {
            ++taken;
            const auto now = readComponentState (*plugin);
            EXPECT_FALSE (flipped && savedValue (now, "attack") == savedValue (before, "attack") && savedValue (now, "dryLevel") == savedValue (before, "dryLevel"));
            expectWrittenStateRestores();
            ASSERT_EQ (setState (*plugin, before), kResultTrue);
        }
        else
        {
            ++refused;
            ASSERT_EQ (readComponentState (*plugin), before);
        }
    };

    for (size_t size = 0; size < saved.getSize(); ++size)
    {
        SCOPED_TRACE ("the first " + juce::String (size) + " bytes");
        tryState ({ saved.getData(), size }, false);
    }

    for (size_t bit = 0; bit < 8 * saved.getSize(); ++bit)
    {
        SCOPED_TRACE ("bit " + juce::String (bit) + " flipped");
        auto flipped = saved;
        static_cast<uint8_t*> (flipped.getData())[bit / 8] ^= static_cast<uint8_t> (1 << (bit % 8));
        tryState (flipped, true);
    }

    std::printf ("truncations and bit flips: %d taken, %d refused\n", taken, refused);
    EXPECT_GT (taken, 0);
    EXPECT_GT (refused, 0);
}

TEST_F (HostStateStream, APluginPartThatIsRefusedTakesTheBypassWithIt)
{
    const auto declaration = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");

    for (const auto& [name, text] : std::vector<CraftedText> {
             { "a foreign root", declaration + "<OTHER><PARAM id=\"attack\" value=\"0.5\"/></OTHER>" },
             { "broken XML", declaration + "<PARAMETERS><PARAM id=\"attack\" value=\"0.5\"/>" },
             { "a text over 64 kB", declaration + "<PARAMETERS pad=\"" + repeated ("x", 70000) + "\"><PARAM id=\"attack\" value=\"0.5\"/></PARAMETERS>" },
         })
    {
        SCOPED_TRACE (name);
        expectRefused (withPrivateBlock (framedText (text), true));
    }

    // Nothing but the private block.
    expectRefused (withPrivateBlock ({}, true));
}

TEST_F (HostStateStream, TheBypassIsTakenOnlyFromABooleanOrANumber)
{
    enum Outcome
    {
        bypassOn,
        bypassOff,
        bypassLeftAlone,
        refused,
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock tree;
        Outcome outcome;
    };

    const juce::int32 one = 1, zero = 0;
    const juce::int64 five = 5;
    const double unit = 1.0, nothing = 0.0;

    const std::vector<Case> cases {
        { "a true boolean, as the wrapper writes it", privateTree (compressedInt (1), { treeProperty ("Bypass", value (2)) }), bypassOn },
        { "a false boolean", privateTree (compressedInt (1), { treeProperty ("Bypass", value (3)) }), bypassOff },
        { "an int of 1", privateTree (compressedInt (1), { treeProperty ("Bypass", value (1, &one, 4)) }), bypassOn },
        { "an int of 0", privateTree (compressedInt (1), { treeProperty ("Bypass", value (1, &zero, 4)) }), bypassOff },
        { "a 64-bit int of 5", privateTree (compressedInt (1), { treeProperty ("Bypass", value (6, &five, 8)) }), bypassOn },
        { "a double of 1", privateTree (compressedInt (1), { treeProperty ("Bypass", value (4, &unit, 8)) }), bypassOn },
        { "a double of 0", privateTree (compressedInt (1), { treeProperty ("Bypass", value (4, &nothing, 8)) }), bypassOff },
        { "after another property", privateTree (compressedInt (2), { treeProperty ("Other", value (5, "x", 1)), treeProperty ("Bypass", value (2)) }), bypassOn },
        { "the last of two", privateTree (compressedInt (2), { treeProperty ("Bypass", value (2)), treeProperty ("Bypass", value (3)) }), bypassOff },
        // Not a boolean or a number.
        { "the text \"1\"", privateTree (compressedInt (1), { treeProperty ("Bypass", value (5, "1", 1)) }), bypassLeftAlone },
        { "a text ending inside a UTF-8 sequence", privateTree (compressedInt (1), { treeProperty ("Bypass", value (5, "\xc9", 1)) }), bypassLeftAlone },
        { "an array", privateTree (compressedInt (1), { treeProperty ("Bypass", value (7, "\1\2", 2)) }), bypassLeftAlone },
        { "binary data", privateTree (compressedInt (1), { treeProperty ("Bypass", value (8, "\1", 1)) }), bypassLeftAlone },
        { "undefined", privateTree (compressedInt (1), { treeProperty ("Bypass", value (9)) }), bypassLeftAlone },
        { "no value", privateTree (compressedInt (1), { treeProperty ("Bypass", {}) }), bypassLeftAlone },
        { "an unknown type", privateTree (compressedInt (1), { treeProperty ("Bypass", value (42, "\1", 1)) }), bypassLeftAlone },
        { "an int of the wrong size", privateTree (compressedInt (1), { treeProperty ("Bypass", value (1, &one, 2)) }), bypassLeftAlone },
        { "a boolean after one that is text", privateTree (compressedInt (2), { treeProperty ("Bypass", value (2)), treeProperty ("Bypass", value (5, "0", 1)) }), bypassLeftAlone },
        { "no bypass", privateTree (compressedInt (1), { treeProperty ("Other", value (2)) }), bypassLeftAlone },
        { "the framework's empty tree", bytes ("\0\0\0", 3), bypassLeftAlone },
        { "a hundred million children announced", hostilePrivateTrees (0)[1].bytes, bypassLeftAlone },
        // Counts and sizes that cannot be.
        { "a property count of -2^31", privateTree (bytes (smallestCount, 5), { treeProperty ("Bypass", value (2)) }), refused },
        { "a value size of -2^31", privateTree (compressedInt (1), { bytes ({ bytes ("Bypass", 7), bytes (smallestCount, 5), value (2) }) }), refused },
        { "a property count of 2^31 - 1", privateTree (bytes (largestCount, 5), { treeProperty ("Bypass", value (2)) }), refused },
        { "a value size past the block", privateTree (compressedInt (1), { bytes ({ bytes ("Bypass", 7), compressedInt (100), value (2) }) }), refused },
        { "a count of five bytes", privateTree (bytes ("\5\1\0\0\0\0", 6), { treeProperty ("Bypass", value (2)) }), refused },
        { "a property without a name", privateTree (compressedInt (1), { treeProperty ("", value (2)) }), refused },
        { "a root name without its end", bytes ("JUCEPrivateData", 15), refused },
        { "a tree over 4 kB", privateTree (compressedInt (1), { treeProperty ("Bypass", value (5, std::string (5000, 'x').data(), 5000)) }), refused },
    };

    const auto own = ownPart (saved);

    for (const auto initialBypass : { false, true })
    {
        for (const auto& [name, tree, outcome] : cases)
        {
            SCOPED_TRACE (juce::String (name) + (initialBypass ? ", bypass on before" : ", bypass off before"));

            ASSERT_EQ (setState (*plugin, withPrivateBlock (ownPart (before), initialBypass)), kResultTrue);
            const auto start = readComponentState (*plugin);
            const auto result = setState (*plugin, withPrivateTree (own, tree.getData(), tree.getSize()));
            const auto now = readComponentState (*plugin);

            if (outcome == refused)
            {
                EXPECT_EQ (result, kResultFalse);
                EXPECT_EQ (now, start);
                continue;
            }

            EXPECT_EQ (result, kResultTrue);
            EXPECT_NEAR (savedValue (now, "attack"), 0.5, 1.0e-6);
            EXPECT_EQ (savedBypass (now), outcome == bypassLeftAlone ? initialBypass : outcome == bypassOn);
        }
    }
}

TEST_F (HostStateStream, AHostStreamThatBreaksItsContractOrFailsGivesACorruptState)
{
    auto report = [] (Steinberg::int32 count)
    { return [count] (Steinberg::int32, Steinberg::int32)
      { return count; }; };
    auto moreThanAsked = [] (Steinberg::int32 asked, Steinberg::int32)
    { return asked + 1; };

    // The saved state goes in reads of 64 bytes; its last byte goes in this read.
    const auto lastRead = static_cast<int> ((saved.getSize() - 1) / 64);

    struct Case
    {
        const char* name;
        bool sizeable;
        Misread misread;
        bool taken;
    };

    const std::vector<Case> cases {
        { "a negative count", true, { 1, -1, report (-1), Steinberg::kResultOk }, false },
        { "a count of 2^31 - 1", true, { 1, -1, report (INT_MAX), Steinberg::kResultOk }, false },
        { "a count beyond what was asked for", true, { 1, -1, moreThanAsked, Steinberg::kResultOk }, false },
        { "nothing handed out before the end", true, { 2, 0, {}, Steinberg::kResultOk }, false },
        { "a read that fails", true, { 2, 0, {}, Steinberg::kResultFalse }, false },
        { "a read that fails after handing out its bytes", true, { 2, -1, {}, Steinberg::kResultFalse }, false },
        { "the last read fails after handing out its bytes", true, { lastRead, -1, {}, Steinberg::kResultFalse }, false },
        { "unknown size, a negative count", false, { 1, -1, report (-1), Steinberg::kResultOk }, false },
        { "unknown size, a count of 2^31 - 1", false, { 1, -1, report (INT_MAX), Steinberg::kResultOk }, false },
        { "unknown size, a count beyond what was asked for", false, { 1, -1, moreThanAsked, Steinberg::kResultOk }, false },
        { "unknown size, a read that fails after handing out its bytes", false, { 2, -1, {}, Steinberg::kResultFalse }, false },
        // A stream of unknown size may end with a read that fails and hands out nothing.
        { "unknown size, the read after the last byte fails", false, { lastRead + 1, 0, {}, Steinberg::kResultFalse }, true },
    };

    for (const auto& [name, sizeable, misread, taken] : cases)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (setState (*plugin, before), kResultTrue);

        ChunkedStream stream (saved.getData(), saved.getSize(), 64, sizeable, -1, misread);
        EXPECT_EQ (setState (*plugin, stream), taken ? kResultTrue : kResultFalse);

        if (taken)
            expectSavedRestored();
        else
            expectUnchanged();
    }
}

TEST_F (HostStateStream, AStateOverTheLimitIsRefusedUnread)
{
    // The limit exactly: the saved state with junk between the plug-in's part and the private
    // block, which the plug-in does not read.
    auto padded = [&] (int64_t size)
    {
        const auto own = ownPart (saved);
        juce::MemoryBlock junk (static_cast<size_t> (size) - saved.getSize(), true);
        return withPrivateBlock (bytes ({ own, junk }), true);
    };

    for (const auto sizeable : { true, false })
    {
        SCOPED_TRACE (sizeable ? "sized stream" : "stream of unknown size");

        ASSERT_EQ (setState (*plugin, before), kResultTrue);
        EXPECT_EQ (setState (*plugin, padded (stateLimit), 4096, sizeable), kResultTrue);
        expectSavedRestored();

        ASSERT_EQ (setState (*plugin, before), kResultTrue);
        expectRefused (padded (stateLimit + 1), 4096, sizeable);
    }

    // Every slow state known, as large as hosts hand them over: a stream that gives its size
    // is refused before a byte is read, one that does not after one byte beyond the limit.
    std::vector<CraftedTree> shapes;

    for (auto& [name, text] : slowTexts (4 << 20, "<PARAM id=\"attack\" value=\"0.5\"/>"))
        shapes.push_back ({ name, withPrivateBlock (framedText (text), true) });

    for (auto& [name, tree] : longPrivateTrees (4 << 20))
        shapes.push_back ({ name, withPrivateTree (ownPart (saved), tree.getData(), tree.getSize()) });

    for (auto& [name, tree] : hostilePrivateTrees (4 << 20))
        shapes.push_back ({ name, withPrivateTree (ownPart (saved), tree.getData(), tree.getSize()) });

    for (const auto& [name, shape] : shapes)
    {
        for (const auto length : { 4 * megabyte, 16 * megabyte, 64 * megabyte, 99 * megabyte, 4096 * megabyte })
        {
            for (const auto sizeable : { true, false })
            {
                SCOPED_TRACE (juce::String (name) + ", " + juce::String (length / megabyte) + " MB, " + (sizeable ? "sized" : "unknown size"));

                // The shape repeats as far as the stream goes.
                ChunkedStream stream (shape.getData(), shape.getSize(), 1 << 30, sizeable, length);
                EXPECT_EQ (setState (*plugin, stream), kResultFalse);
                EXPECT_EQ (stream.bytesHandedOut(), sizeable ? 0 : stateLimit + 1);
                expectUnchanged();
            }
        }
    }
}

TEST_F (HostStateStream, AHostilePrivateBlockIsRefusedWithoutAllocatingWhatItAnnounces)
{
    const auto own = ownPart (saved);
    const auto trees = hostilePrivateTrees (1 << 20);

    // Only the tree that announces its children can be read: the children are not, and the
    // state is taken.
    const bool taken[] = { false, true, false };

    for (size_t i = 0; i < trees.size(); ++i)
    {
        const auto& [name, tree] = trees[i];
        SCOPED_TRACE (name);
        const auto state = withPrivateTree (own, tree.getData(), tree.getSize());

        ASSERT_EQ (setState (*plugin, before), kResultTrue);
        Steinberg::tresult result;
        {
            corvale::test::ScopedAllocationCount allocations;
            result = setState (*plugin, state);
            EXPECT_LE (allocations.largest(), 2 * state.getSize());
        }

        if (taken[i])
        {
            EXPECT_EQ (result, kResultTrue);
            EXPECT_NEAR (savedValue (readComponentState (*plugin), "attack"), 0.5, 1.0e-6);
        }
        else
        {
            EXPECT_EQ (result, kResultFalse);
            expectUnchanged();
        }
    }
}

TEST_F (HostStateStream, NoExceptionLeavesSetStateOrGetState)
{
    // Each allocation in turn fails, as when memory runs out.
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);
    int failures = 0;

    for (long failing = 0;; ++failing)
    {
        ASSERT_EQ (setState (*plugin, before), kResultTrue);

        Steinberg::tresult restored = kResultTrue, written = kResultTrue;
        Steinberg::MemoryStream out;
        ChunkedStream in (saved.getData(), saved.getSize(), 1 << 20);
        bool failed = false;
        {
            corvale::test::ScopedAllocationFailure failure (failing);
            EXPECT_NO_THROW (restored = component->setState (&in));
            EXPECT_NO_THROW (written = component->getState (&out));
            failed = failure.happened();
        }

        if (! failed)
        {
            EXPECT_EQ (restored, kResultTrue);
            EXPECT_EQ (written, kResultTrue);
            break;
        }

        ++failures;
        EXPECT_TRUE (restored == Steinberg::kOutOfMemory || written == Steinberg::kOutOfMemory) << "allocation " << failing;
    }

    std::printf ("%d allocations failed in turn\n", failures);
    EXPECT_GT (failures, 0);
}

TEST_F (HostStateStream, WhatThePluginWritesAfterARestoreItRestores)
{
    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const juce::String attack = "<PARAM id=\"attack\" value=\"0.5\"/>";

    // Padded by an attribute of the root so that the text is `size` bytes long.
    auto paddedText = [&] (int size, const juce::String& children)
    {
        const auto head = declaration + "<PARAMETERS pad=\"";
        const auto tail = "\">" + children + "</PARAMETERS>";
        return head + juce::String::repeatedString ("x", size - head.length() - tail.length()) + tail;
    };

    struct Case
    {
        const char* name;
        juce::String text;
        bool taken;
    };

    const auto outOfRange = declaration + "<PARAMETERS>" + attack + "<PARAM id=\"directMidiEnabled\" value=\"8.0\"/></PARAMETERS>";
    const auto notANumber = declaration + "<PARAMETERS>" + attack + "<PARAM id=\"dryLevel\" value=\"loud\"/></PARAMETERS>";

    const std::vector<Case> cases {
        // The plug-in would write more than it reads back.
        { "256 '<' without the MIDI settings", declaration + "<PARAMETERS>" + attack + repeated ("<X/>", 4 * 252) + "</PARAMETERS>", false },
        { "60 kB of a character that is written as a reference", declaration + "<PARAMETERS note=\"" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 30000) + "\">" + attack + "</PARAMETERS>", false },
        { "65 kB of '>' in an attribute", declaration + "<PARAMETERS note=\"" + repeated (">", 65000) + "\">" + attack + "</PARAMETERS>", false },
        { "65.3 kB of text without the MIDI settings", paddedText (65300, attack), false },
        { "the longest text, one byte too long", paddedText (64 * 1024 + 1, longestParameterChildren()), false },
        { "an attribute twice", declaration + "<PARAMETERS><PARAM id=\"hold\" id=\"x\" value=\"1.0\"/></PARAMETERS>", false },
        { "an attribute twice in a deeper element", declaration + "<PARAMETERS>" + attack + "<X><Y a=\"1\" a=\"2\"/></X></PARAMETERS>", false },
        { "binary data", declaration + "<PARAMETERS base64:note=\"2000000000.\">" + attack + "</PARAMETERS>", false },
        // Taken, and written so that they are taken again.
        { "the longest text", paddedText (64 * 1024, longestParameterChildren()), true },
        { "the most '<'", declaration + "<PARAMETERS>" + longestParameterChildren() + repeated ("<X/>", 4 * (256 - 12)) + "</PARAMETERS>", true },
        { "a value out of range", outOfRange, true },
        { "a value that is not a number", notANumber, true },
        { "a value of many digits", declaration + "<PARAMETERS>" + attack + "<PARAM id=\"dryLevel\" value=\"0.2500000000000000000000000000000000000000000001\"/></PARAMETERS>", true },
        { "a value in an exponent beyond any number", declaration + "<PARAMETERS>" + attack + "<PARAM id=\"dryLevel\" value=\"1e3937252903\"/></PARAMETERS>", true },
        { "a parameter twice", declaration + "<PARAMETERS>" + attack + "<PARAM id=\"attack\" value=\"0.25\"/></PARAMETERS>", true },
        { "a parameter in another element", declaration + "<PARAMETERS><SETTING id=\"attack\" value=\"0.5\"/></PARAMETERS>", true },
        { "extra children, attributes, text and comments", declaration + "<!-- a --><PARAMETERS version=\"2\">" + attack + "text<X a=\"&lt;&amp;&#233;\"><Y/></X><![CDATA[<Z>]]></PARAMETERS>", true },
        { "a lower-case root", declaration + "<parameters>" + attack + "</parameters>", true },
    };

    for (const auto& [name, text, taken] : cases)
    {
        SCOPED_TRACE (name);
        const auto state = withPrivateBlock (framedText (text), true);

        ASSERT_EQ (setState (*plugin, before), kResultTrue);

        if (! taken)
        {
            expectRefused (state);
            continue;
        }

        EXPECT_EQ (setState (*plugin, state), kResultTrue);
        EXPECT_TRUE (savedBypass (readComponentState (*plugin)));
        expectWrittenStateRestores();
    }

    // What a value became is written, not its text.
    ASSERT_EQ (setState (*plugin, withPrivateBlock (framedText (outOfRange), true)), kResultTrue);
    EXPECT_EQ (savedValue (readComponentState (*plugin), "directMidiEnabled"), 1.0);
    ASSERT_EQ (setState (*plugin, withPrivateBlock (framedText (notANumber), true)), kResultTrue);
    EXPECT_EQ (savedValue (readComponentState (*plugin), "dryLevel"), 0.0);
}

TEST_F (HostStateStream, StatesWrittenByEarlierBuildsRestoreAsTheyWere)
{
    // The component writes these states again byte for byte: the defaults, and every
    // parameter changed with the bypass on.
    for (const auto* name : { "earlier-build-defaults.state", "earlier-build-changed.state" })
    {
        SCOPED_TRACE (name);

        juce::MemoryBlock earlier;
        ASSERT_TRUE (juce::File (CORVALE_HOST_TEST_DATA).getChildFile (name).loadFileAsData (earlier));

        ASSERT_EQ (setState (*plugin, before), kResultTrue);
        EXPECT_EQ (setState (*plugin, earlier, 64, false), kResultTrue);
        EXPECT_EQ (readComponentState (*plugin), earlier);
    }
}
