/*
 * Tests how the processor saves and restores its state: the byte layout of a fresh save, round
 * trips, which missing or unusable values fall back to defaults, and which inputs are refused
 * without touching any parameter, the learn state, the generation counter or host notifications.
 * Helpers build envelopes by hand (a four-byte magic, a little-endian length word, the text and a
 * trailing zero byte) so each field can be corrupted on its own. Limit tests build states exactly
 * at, and one past, maximumStateTextBytes and maximumStateMarkup. Every refusal is checked on a
 * thread with a 1 MB stack.
 */
#include "ProcessorTestHelpers.h"
#include "StateTextCheck.h"
#include "ThreadWithStack.h"
#include "host/CraftedStates.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace corvale::test;

namespace
{
// Builds the layout that FreshSaveLayout expects a save to have. The length word counts only the
// text, not the trailing zero, so a 5-byte text gives a 14-byte block whose length word reads 5.
juce::MemoryBlock envelope (const void* text, size_t numBytes)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    // OutputStream::writeInt writes little-endian, which matches what setLengthWord and
    // FreshSaveLayout read back.
    out.writeInt (static_cast<int> (numBytes));
    out.write (text, numBytes);
    out.writeByte (0);
    // Flushing trims the external block to the bytes actually written; the stream may have grown
    // it further.
    out.flush();
    return block;
}

// Passes the UTF-8 byte count, not the character count, so text with multi-byte characters keeps
// its real length.
juce::MemoryBlock envelope (const juce::String& xmlText)
{
    return envelope (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
}

// Writes the XML on one line with one PARAM child per entry. Because std::map is ordered, the
// children always appear sorted by id.
juce::String paramsXml (const juce::String& rootTag, std::map<juce::String, float> values)
{
    // The declaration followed by a single space is the same prefix that FreshSaveLayout expects
    // the plug-in to write.
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">";
    for (const auto& [id, value] : values)
        text << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return text + "</" + rootTag + ">";
}

// Overwrites only the length word at byte offset 4, so a test can claim a length that is larger
// than the data or has its top bit set. The block must hold at least 8 bytes.
void setLengthWord (juce::MemoryBlock& block, juce::uint32 length)
{
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    std::memcpy (static_cast<char*> (block.getData()) + 4, &littleEndian, 4);
}

// A non-default value for each parameter, and a second set to change to.
const std::map<juce::String, float> firstValues { { "hold", 1.0f }, { "mode", 1.0f }, { "effectLevel", 0.25f }, { "dryLevel", 1.2f }, { "attack", 1.5f }, { "release", 0.005f }, { "holdMidiCc", 7.0f }, { "holdMidiChannel", 16.0f }, { "directMidiEnabled", 0.0f } };
// Every id has a different value here than in firstValues, so a restore of either set shows
// whether each parameter was recalled.
const std::map<juce::String, float> secondValues { { "hold", 0.0f }, { "mode", 0.0f }, { "effectLevel", 1.25f }, { "dryLevel", 0.0f }, { "attack", 0.001f }, { "release", 5.0f }, { "holdMidiCc", -1.0f }, { "holdMidiChannel", 3.0f }, { "directMidiEnabled", 1.0f } };

void setAll (CorvaleAudioProcessor& processor, const std::map<juce::String, float>& values)
{
    for (const auto& [id, value] : values)
        setPlain (processor, id, value);
}

// Streaming the id into the failure message names the parameter that did not match.
void expectAll (CorvaleAudioProcessor& processor, const std::map<juce::String, float>& values)
{
    for (const auto& [id, value] : values)
        EXPECT_FLOAT_EQ (plain (processor, id), value) << id;
}
} // namespace

TEST (State, FreshSaveLayout)
{
    CorvaleAudioProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    // The envelope adds 9 bytes of its own (magic, length word and trailing zero), so a size above
    // 9 means the text is not empty.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length word equals the size minus 9, which confirms that it leaves out the trailing zero
    // byte.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The text starts after the magic and the length word, at offset 8.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), static_cast<int> (block.getSize() - 9));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumChildElements(), 9);

    const std::map<juce::String, double> defaults { { "hold", 0.0 }, { "mode", 0.0 }, { "effectLevel", 1.0 }, { "dryLevel", 1.0 }, { "attack", 0.025 }, { "release", 0.35 }, { "holdMidiCc", 64.0 }, { "holdMidiChannel", 0.0 }, { "directMidiEnabled", 1.0 } };
    for (const auto& [id, value] : defaults)
    {
        const auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_EQ (child->getTagName(), "PARAM");
        // The fallback of -99 is far from every default, so a missing value attribute fails the
        // check.
        EXPECT_NEAR (child->getDoubleAttribute ("value", -99.0), value, 1.0e-6) << id;
    }
}

TEST (State, RoundTripRecallsEveryParameterAndTellsTheHost)
{
    CorvaleAudioProcessor processor;
    setAll (processor, firstValues);
    const auto saved = saveState (processor);

    setAll (processor, secondValues);
    // Arming the learn lets the test show that a successful restore puts it back to idle.
    processor.midiLearnState = CorvaleAudioProcessor::midiLearnArmed;

    // Notifications are recorded only from this point on, so the changes made by setAll are not
    // counted.
    HostNotifications notifications (processor);
    restoreState (processor, saved);

    expectAll (processor, firstValues);
    EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnIdle);
    // stateGeneration counts accepted restores: this is the first one on this processor, so it
    // reads 1.
    EXPECT_EQ (processor.stateGeneration.load(), 1);

    auto changed = notifications.changedIndices();
    std::sort (changed.begin(), changed.end());
    // A parameter may be reported more than once. Sorting and removing duplicates reduces the
    // check to which indices were reported: all nine, 0 to 8.
    changed.erase (std::unique (changed.begin(), changed.end()), changed.end());
    EXPECT_EQ (changed, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));

    // Saving again gives the same bytes.
    EXPECT_EQ (saveState (processor), saved);
}

TEST (State, MissingMidiParametersTakeDefaultsOthersKeepTheirValues)
{
    CorvaleAudioProcessor processor;
    setAll (processor, firstValues);

    // No attack, no MIDI children; one child differs from "holdMidiCc" only in case.
    restoreState (processor, envelope (paramsXml ("PARAMETERS", { { "hold", 0.0f }, { "mode", 0.0f }, { "effectLevel", 0.5f }, { "dryLevel", 0.75f }, { "release", 2.0f }, { "holdmidicc", 9.0f } })));

    // attack is absent, so it keeps 1.5 from firstValues. The MIDI parameters fall back to their
    // defaults (64, 0, 1). holdMidiCc gets 64 rather than 9, which shows that ids are matched with
    // their case.
    expectAll (processor, { { "hold", 0.0f }, { "mode", 0.0f }, { "effectLevel", 0.5f }, { "dryLevel", 0.75f }, { "attack", 1.5f }, { "release", 2.0f }, { "holdMidiCc", 64.0f }, { "holdMidiChannel", 0.0f }, { "directMidiEnabled", 1.0f } });

    // An empty tree is accepted too: only the MIDI parameters change.
    setAll (processor, firstValues);
    // A bare root with no declaration and no children is accepted.
    restoreState (processor, envelope ("<PARAMETERS/>"));
    auto expected = firstValues;
    expected["holdMidiCc"] = 64.0f;
    expected["holdMidiChannel"] = 0.0f;
    expected["directMidiEnabled"] = 1.0f;
    expectAll (processor, expected);
    // Two accepted restores on this processor, so the counter reads 2.
    EXPECT_EQ (processor.stateGeneration.load(), 2);

    // A present MIDI child is honoured whatever its element type.
    restoreState (processor, envelope ("<PARAMETERS><OTHER id=\"holdMidiChannel\" value=\"5\"/></PARAMETERS>"));
    EXPECT_EQ (plain (processor, "holdMidiChannel"), 5.0f);
}

TEST (State, ValuesThatAreNotFiniteNumbersCountAsMissing)
{
    CorvaleAudioProcessor processor;
    setAll (processor, firstValues);

    // The value 1e39 is beyond the float range, so, like nan and -nan, it counts as missing.
    restoreState (processor, envelope ("<PARAMETERS><PARAM id=\"attack\" value=\"nan\"/>"
                                       "<PARAM id=\"dryLevel\" value=\"-nan\"/>"
                                       "<PARAM id=\"release\" value=\"1e39\"/>"
                                       "<PARAM id=\"holdMidiCc\" value=\"nan\"/>"
                                       "<PARAM id=\"effectLevel\" value=\"0.5\"/></PARAMETERS>"));

    // attack, dryLevel and release keep the values from firstValues. holdMidiCc's nan counts as
    // missing, so it gets its default, as do the two absent MIDI parameters.
    auto expected = firstValues;
    expected["effectLevel"] = 0.5f;
    expected["holdMidiCc"] = 64.0f;
    expected["holdMidiChannel"] = 0.0f;
    expected["directMidiEnabled"] = 1.0f;
    expectAll (processor, expected);

    // No parameter's normalised value may end up as NaN or infinite.
    for (auto* p : processor.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()));
}

// Compare this with the refused "wrong root" case, PARAMETER: the root's case is ignored, but its
// spelling is not.
TEST (State, RootTagIsComparedWithoutCase)
{
    CorvaleAudioProcessor processor;
    restoreState (processor, envelope (paramsXml ("parameters", { { "effectLevel", 0.5f } })));
    EXPECT_EQ (plain (processor, "effectLevel"), 0.5f);
    EXPECT_EQ (processor.stateGeneration.load(), 1);
}

TEST (State, LengthBeyondTheDataIsCutToTheData)
{
    CorvaleAudioProcessor processor;
    auto block = envelope (paramsXml ("PARAMETERS", { { "dryLevel", 0.5f } }));
    // 0x7fffffff is far more than the block holds; the restore still reads the text, as the
    // dryLevel value shows.
    setLengthWord (block, 0x7fffffffu);
    restoreState (processor, block);
    EXPECT_EQ (plain (processor, "dryLevel"), 0.5f);
}

namespace
{
// The name is shown through SCOPED_TRACE, so a failure says which case caused it.
struct RefusedCase
{
    const char* name;
    juce::MemoryBlock data;
};

// Restores each state into a processor with other settings and an armed learn, on a
// thread with a 1 MB stack as a host's UI thread may have, and checks that nothing
// changed and the host heard of nothing.
void expectEachRefused (const std::vector<RefusedCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CorvaleAudioProcessor processor;
        setAll (processor, firstValues);
        processor.midiLearnState = CorvaleAudioProcessor::midiLearnArmed;
        // These bytes are taken before the attempt, so the byte comparison after it catches any
        // change, including ones that expectAll does not look at.
        const auto before = saveState (processor);

        HostNotifications notifications (processor);
        runOnThreadWithStack (1 << 20, [&]
                              { restoreState (processor, c.data); });

        EXPECT_EQ (saveState (processor), before);
        expectAll (processor, firstValues);
        EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnArmed);
        // A counter of 0 together with no notifications means the state was refused as a whole,
        // not applied in part.
        EXPECT_EQ (processor.stateGeneration.load(), 0);
        EXPECT_TRUE (notifications.entries.empty());
    }
}
} // namespace

TEST (State, RejectedInputChangesNothing)
{
    const auto valid = envelope (paramsXml ("PARAMETERS", { { "dryLevel", 0.5f } }));

    // Each call works on a copy, so valid itself is never altered.
    auto withLength = [&] (juce::uint32 length)
    {
        auto block = valid;
        setLengthWord (block, length);
        return block;
    };

    // The literal is split because a hex escape takes in every hex digit after it: written as one
    // piece, "\xff123" would form a single escape.
    const char invalidUtf8[] = "<PARAMETERS><PARAM id=\"dryLevel\" value=\"0.5\"/><X a=\"\xff"
                               "123\"/></PARAMETERS>";

    // Bytes as they are, not taken as characters.
    auto bytes = [] (const char* text)
    { return envelope (text, std::strlen (text)); };

    auto wrongMagic = valid;
    // Index 3 is the last byte of the magic, so only the magic is wrong and the rest of the block
    // stays valid.
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    // "eight bytes" is a magic and a length word with no text. 0x80000000 and 0xffffffff are
    // negative when read as a signed int. "text ending inside a utf-8 sequence" is 4 + 4 + 3 + 1 =
    // 12 bytes; cutting it to 11 drops the trailing zero, so the data ends straight after the byte
    // 0xfc.
    expectEachRefused ({
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (0) },
        { "negative length", withLength (0x80000000u) },
        { "minus one length", withLength (0xffffffffu) },
        { "broken xml", envelope ("<PARAMETERS><PARAM id=\"dryLevel\" value=\"0.5\"") },
        { "not xml", envelope ("dryLevel=0.5") },
        { "wrong root", envelope (paramsXml ("PARAMETER", { { "dryLevel", 0.5f } })) },
        { "other plug-in's root", envelope (paramsXml ("VST3PluginState", { { "dryLevel", 0.5f } })) },
        { "invalid utf-8", envelope (invalidUtf8, sizeof (invalidUtf8) - 1) },
        { "text ending inside a utf-8 sequence", []
          { auto b = envelope ("<P\xfc", 3); b.setSize (11); return b; }() },
        { "a name with a character in a longer form than its shortest", bytes ("<PARAMETERS><PARAM id=\"dryLevel\" value=\"0.5\"/><\xc1\xadS/></PARAMETERS>") },
        { "a surrogate", bytes ("<PARAMETERS><PARAM id=\"dryLevel\" value=\"0.5\" note=\"\xed\xa0\x80\"/></PARAMETERS>") },
        { "a character beyond U+10FFFF", bytes ("<PARAMETERS><PARAM id=\"dryLevel\" value=\"0.5\" note=\"\xf4\x90\x80\x80\"/></PARAMETERS>") },
        { "text ending inside a hexadecimal reference", envelope ("<PARAMETERS><PARAM id=\"dryLevel\" value=\"0.5\"/>&#x3c") },
        { "markup inside the name of an unknown entity", envelope ("<PARAMETERS>&<PARAM id=\"dryLevel\" value=\"0.5\"/>;</PARAMETERS>") },
        { "processing instruction inside the tree",
          envelope ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><?x?>text<PARAM id=\"dryLevel\" value=\"0.5\"/></PARAMETERS>") },
        { "bare xml without envelope", []
          { juce::MemoryBlock b; b.append ("<PARAMETERS/>", 13); return b; }() },
        // Binary values, which the value tree decodes into blocks of the announced size.
        { "binary attribute announcing 2 GB", envelope ("<PARAMETERS base64:a=\"2000000000.\"><PARAM id=\"dryLevel\" value=\"0.5\"/></PARAMETERS>") },
        { "binary attribute announcing a negative size", envelope ("<PARAMETERS><PARAM id=\"dryLevel\" value=\"0.5\" base64:a=\"-1.\"/></PARAMETERS>") },
        { "an attribute twice", envelope ("<PARAMETERS><PARAM id=\"dryLevel\" id=\"x\" value=\"0.5\"/></PARAMETERS>") },
    });

    // A null pointer with no bytes is refused as well.
    CorvaleAudioProcessor processor;
    // Refusing a null pointer with zero bytes leaves the counter at 0.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (processor.stateGeneration.load(), 0);
}

namespace
{
// Returns an empty string when times is zero or negative. The std::string result converts
// implicitly to juce::String on return.
juce::String repeated (const juce::String& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece.toStdString();
    return text;
}

const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
const juce::String dryLevelParam = "<PARAM id=\"dryLevel\" value=\"0.5\"/>";

// A valid state with every parameter (dryLevel 0.5) whose text is padded by an attribute to
// the given length. The text is as long as what the plug-in could write after restoring it.
juce::MemoryBlock paddedTo (int textBytes, const juce::String& children = corvale::host::longestParameterChildren())
{
    // The pad is the target length minus head and tail, so the text is exactly textBytes long. All
    // of it is ASCII, so characters and bytes agree: with a head of 50, a tail of 300 and a target
    // of 1000, the pad is 650 'x'.
    const auto head = declaration + "<PARAMETERS pad=\"";
    const auto tail = "\">" + children + "</PARAMETERS>";
    return envelope (head + juce::String::repeatedString ("x", textBytes - head.length() - tail.length()) + tail);
}

// A valid state with every parameter (dryLevel 0.5) and as many empty children as make the
// given number of '<'.
juce::MemoryBlock markedUpTo (int markup, const juce::String& children = corvale::host::longestParameterChildren())
{
    // Counts the '<' in children as the drop in length once they are removed.
    const auto childMarkup = children.length() - children.replace ("<", "").length();
    // Three '<' come from the declaration, the opening root tag and the closing root tag. Each
    // <X/> adds exactly one more, which fills the count up to markup.
    return envelope (declaration + "<PARAMETERS>" + children + repeated ("<X/>", markup - 3 - childMarkup) + "</PARAMETERS>");
}
} // namespace

TEST (State, StatesThatWouldOverrunTheXmlReaderAreRefused)
{
    // As deep as the text may be long: far deeper than a 1 MB stack takes the framework's
    // recursive reader.
    auto nested = [&] (const juce::String& open, const juce::String& close)
    {
        const auto frame = declaration + "<PARAMETERS>" + dryLevelParam + "</PARAMETERS>";
        // depth is the room left after the frame divided by the length of one open and close pair.
        // With "<X>" and "</X>", each level costs 7 characters, so the nested text stays within
        // maximumStateTextBytes.
        const auto depth = (corvale::maximumStateTextBytes - frame.length()) / (open.length() + close.length());
        return envelope (declaration + "<PARAMETERS>" + dryLevelParam + repeated (open, depth) + repeated (close, depth) + "</PARAMETERS>");
    };

    expectEachRefused ({
        // Entities whose expansion never ends.
        { "entity referring to itself",
          envelope (declaration + "<!DOCTYPE PARAMETERS [<!ENTITY a \"x&a;\">]><PARAMETERS>" + dryLevelParam + "<X>&a;</X></PARAMETERS>") },
        { "two entities referring to each other",
          envelope (declaration + "<!DOCTYPE PARAMETERS [<!ENTITY b \"x&a;\"> <!ENTITY a \"xxxx&b;\">]><PARAMETERS>" + dryLevelParam + "<X>&a;</X></PARAMETERS>") },
        { "harmless document type", envelope (declaration + "<!DOCTYPE PARAMETERS><PARAMETERS>" + dryLevelParam + "</PARAMETERS>") },
        // Elements nested so deeply that reading them exhausts the stack, also where the
        // nesting hides behind text that looks like closing tags, or inside the name of an
        // unknown entity, which the reader reads as elements.
        { "deep nesting", nested ("<X>", "</X>") },
        { "closing tags inside attribute values", nested ("<X v=\"</X>\">", "</X>") },
        { "empty-element ends inside attribute values", nested ("<X v='/>'>", "</X>") },
        { "closing tags inside comments", nested ("<X><!--</X>-->", "</X>") },
        { "closing tags inside character data", nested ("<X><![CDATA[</X>]]>", "</X>") },
        { "reference running over a closing tag", nested ("<X>&a</X>;", "</X>") },
        { "elements inside an unknown entity's name", nested ("<X>&<Y>", ";</X>") },
        // More text or markup than the reader is given.
        { "text one byte too long", paddedTo (corvale::maximumStateTextBytes + 1) },
        { "one '<' too many", markedUpTo (corvale::maximumStateMarkup + 1) },
    });
}

TEST (State, TheLongestAndMostMarkedUpStatesAreRead)
{
    // Both states sit exactly at a limit; they must be read, in contrast to the states one past
    // the limit, which are refused.
    for (const auto& state : { paddedTo (corvale::maximumStateTextBytes), markedUpTo (corvale::maximumStateMarkup) })
    {
        CorvaleAudioProcessor processor;
        restoreState (processor, state);
        EXPECT_EQ (processor.stateGeneration.load(), 1);
        EXPECT_EQ (plain (processor, "dryLevel"), 0.5f);
    }
}

namespace
{
// A state padded to the given length whose padding starts with a '>'.
juce::MemoryBlock withGreaterThan (int textBytes)
{
    auto block = paddedTo (textBytes);
    // Offset 8 skips the magic and the length word, so the '>' becomes the first character of the
    // pad.
    static_cast<char*> (block.getData())[8 + (declaration + "<PARAMETERS pad=\"").getNumBytesAsUTF8()] = '>';
    return block;
}
} // namespace

// A '>' is saved as "&gt;", three bytes more. At the limit minus 2, the text would be saved one
// byte past the limit, so the state is refused; the restore below at the limit minus 3 would be
// saved exactly at the limit, so it is accepted.
TEST (State, StatesThatWouldBeWrittenBeyondTheLimitsAreRefused)
{
    // What the plug-in writes after a restore holds every parameter, writes some characters
    // as references, and each value as the longest number it may be: it must pass the same
    // limits, or the plug-in could not read back what it saved.
    expectEachRefused ({
        { "longest text without the MIDI settings", paddedTo (corvale::maximumStateTextBytes, dryLevelParam) },
        { "most '<' without the MIDI settings", markedUpTo (corvale::maximumStateMarkup, dryLevelParam) },
        { "longest text with values shorter than the longest number",
          paddedTo (corvale::maximumStateTextBytes, corvale::host::longestParameterChildren().replace ("0.50000", "0.5000")) },
        { "a '>', which is written as \"&gt;\", three bytes short of the longest text", withGreaterThan (corvale::maximumStateTextBytes - 2) },
    });

    CorvaleAudioProcessor processor;
    restoreState (processor, withGreaterThan (corvale::maximumStateTextBytes - 3));
    EXPECT_EQ (processor.stateGeneration.load(), 1);
}

TEST (State, CommentsReferencesAndShallowNestingAreStillRead)
{
    CorvaleAudioProcessor processor;
    // A comment before the root, a numeric character reference inside a value, elements and CDATA
    // nested inside a PARAM, and a reference that looks like a closing tag are all read normally.
    restoreState (processor, envelope ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!-- saved --><PARAMETERS>"
                                       "<PARAM id=\"dryLevel\" value=\"0&#46;5\"/><!-- <X> -->"
                                       "<PARAM id=\"effectLevel\" value=\"0.25\"><X><Y note=\"&lt;/X&gt;\"/></X><![CDATA[<Z>]]></PARAM>"
                                       "</PARAMETERS>"));

    EXPECT_EQ (processor.stateGeneration.load(), 1);
    EXPECT_EQ (plain (processor, "dryLevel"), 0.5f);
    EXPECT_EQ (plain (processor, "effectLevel"), 0.25f);
}

TEST (State, RestoreDropsALearntCodeNotYetApplied)
{
    CorvaleAudioProcessor processor;
    const auto saved = saveState (processor);

    // Sets a value other than both the idle and the armed constant, standing for a learnt code
    // that has not yet been applied.
    processor.midiLearnState = 7 + 128 * 3;
    restoreState (processor, saved);
    EXPECT_EQ (processor.midiLearnState.load(), CorvaleAudioProcessor::midiLearnIdle);

    // Running the message loop for 200 ms gives any pending work queued for the dropped code the
    // chance to run; the MIDI parameters must still hold their defaults afterwards.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (plain (processor, "holdMidiCc"), 64.0f);
    EXPECT_EQ (plain (processor, "holdMidiChannel"), 0.0f);
}
