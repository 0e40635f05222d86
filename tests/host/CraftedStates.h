#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Saved component states made by hand, as a project or preset file could hold them, and
// read back: the plug-in's own bytes and the framework wrapper's private block behind them.
namespace corvale::host
{
constexpr const char* privateIdentifier = "JUCEPrivateData";
constexpr size_t privateIdentifierSize = 15;

// The plug-in's own state framed around an XML text: magic, length word, text, zero byte.
inline juce::MemoryBlock framedText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The wrapper's private block behind the plug-in's own bytes: a zero word, the tree's bytes,
// their size as a 64-bit word and the identifier.
inline juce::MemoryBlock withPrivateTree (const juce::MemoryBlock& ownState, const void* tree, size_t treeSize)
{
    juce::MemoryOutputStream out;
    out.write (ownState.getData(), ownState.getSize());
    out.writeInt64 (0);
    out.write (tree, treeSize);
    out.writeInt64 (static_cast<juce::int64> (treeSize));
    out << privateIdentifier;
    return out.getMemoryBlock();
}

// The private block as the wrapper writes it: a tree holding the bypass.
inline juce::MemoryBlock withPrivateBlock (const juce::MemoryBlock& ownState, bool bypass)
{
    juce::MemoryOutputStream tree;
    juce::ValueTree privateData (privateIdentifier);
    privateData.setProperty ("Bypass", bypass, nullptr);
    privateData.writeToStream (tree);
    return withPrivateTree (ownState, tree.getData(), tree.getDataSize());
}

// The private block's size word, 64 bits before the identifier at the end of the state.
inline uint64_t privateSizeWord (const juce::MemoryBlock& state)
{
    return static_cast<uint64_t> (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (state.getData()) + state.getSize() - privateIdentifierSize - 8));
}

inline void setPrivateSizeWord (juce::MemoryBlock& state, uint64_t word)
{
    auto* at = static_cast<char*> (state.getData()) + state.getSize() - privateIdentifierSize - 8;
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<char> ((word >> (8 * i)) & 0xff);
}

// The plug-in's own part at the start of a component state: magic, length, XML, zero byte.
struct OwnState
{
    bool framed = false;
    std::unique_ptr<juce::XmlElement> xml;
};

inline OwnState parseOwnState (const juce::MemoryBlock& block)
{
    OwnState result;
    const auto* bytes = static_cast<const char*> (block.getData());

    if (block.getSize() < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
        return result;

    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length + 9 > block.getSize() || bytes[8 + length] != 0)
        return result;

    result.framed = true;
    result.xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, static_cast<int> (length)));
    return result;
}

// The value a component state holds for a parameter, or -99 where it has none.
inline double savedValue (const juce::MemoryBlock& componentState, const juce::String& id)
{
    const auto own = parseOwnState (componentState);

    if (own.xml == nullptr)
        return -99.0;

    if (auto* child = own.xml->getChildByAttribute ("id", id))
        return child->getDoubleAttribute ("value", -99.0);

    return -99.0;
}

inline juce::String repeated (const char* piece, size_t totalBytes)
{
    std::string text;
    const auto pieceSize = std::strlen (piece);

    while (text.size() + pieceSize <= totalBytes)
        text += piece;

    return text;
}

// A child for each of the plug-in's parameters, each with the value 0.5 written in 32
// characters. No number that the plug-in writes is longer: what it writes after restoring
// these children is no longer than they are.
inline juce::String longestParameterChildren()
{
    juce::String children;

    for (const auto* id : { "attack", "directMidiEnabled", "dryLevel", "effectLevel", "hold", "holdMidiCc", "holdMidiChannel", "mode", "release" })
        children << "<PARAM id=\"" << id << "\" value=\"0.5" << juce::String::repeatedString ("0", 29) << "\"/>";

    return children;
}

struct CraftedText
{
    const char* name;
    juce::String text;
};

// Parameter trees holding the given children, among or behind a filler of about the given
// size made of what the framework's XML reader and the plug-in's restore take longest over.
inline std::vector<CraftedText> slowTexts (size_t filler, const juce::String& children)
{
    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    return {
        { "an attribute of escaped ampersands", declaration + "<PARAMETERS junk=\"" + repeated ("&amp;", filler) + "\">" + children + "</PARAMETERS>" },
        { "children with non-finite values, then empty children", declaration + "<PARAMETERS>" + children + repeated ("<P value=\"nan\"/>", filler / 2) + repeated ("<P/>", filler / 2) + "</PARAMETERS>" },
        { "empty children", declaration + "<PARAMETERS>" + children + repeated ("<P/>", filler) + "</PARAMETERS>" },
    };
}

struct CraftedTree
{
    const char* name;
    juce::MemoryBlock bytes;
};

// Value trees in the framework's binary format with counts that its reader trusts: a chain of
// single children at least `bytes` long, a tree announcing a hundred million children, and a
// bypass announced as two gigabytes of binary data.
inline std::vector<CraftedTree> hostilePrivateTrees (size_t bytes)
{
    juce::MemoryOutputStream deep, manyChildren, hugeValue;

    while (deep.getDataSize() < bytes)
    {
        deep.writeString ("a");
        deep.writeCompressedInt (0);
        deep.writeCompressedInt (1);
    }

    manyChildren.writeString (privateIdentifier);
    manyChildren.writeCompressedInt (0);
    manyChildren.writeCompressedInt (100000000);

    hugeValue.writeString (privateIdentifier);
    hugeValue.writeCompressedInt (1);
    hugeValue.writeString ("Bypass");
    hugeValue.writeCompressedInt (0x7fffffff);
    hugeValue.writeByte (8);

    return {
        { "children nested without end", deep.getMemoryBlock() },
        { "a hundred million children announced", manyChildren.getMemoryBlock() },
        { "a bypass of two gigabytes announced", hugeValue.getMemoryBlock() },
    };
}

// A count or size in the framework's compressed form: a byte giving the number of
// little-endian bytes that follow, its top bit the sign, then those bytes.
inline juce::MemoryBlock compressedInt (int n)
{
    juce::MemoryOutputStream out;
    out.writeCompressedInt (n);
    return out.getMemoryBlock();
}

// A property of a value tree in the framework's binary format: its name, then its value's
// size and bytes (the type marker first).
inline juce::MemoryBlock treeProperty (const char* name, const juce::MemoryBlock& value)
{
    juce::MemoryOutputStream out;
    out.writeString (name);
    out.writeCompressedInt (static_cast<int> (value.getSize()));
    out << value;
    return out.getMemoryBlock();
}

// A private tree named as the wrapper names it: the given count of its properties, their
// bytes, and no children.
inline juce::MemoryBlock privateTree (const juce::MemoryBlock& count, std::initializer_list<juce::MemoryBlock> properties)
{
    juce::MemoryOutputStream out;
    out.writeString (privateIdentifier);
    out << count;

    for (const auto& property : properties)
        out << property;

    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

// The framework's compressed form of 2^31 - 1 and of -2^31: a byte giving the number of
// little-endian bytes that follow, its top bit the sign.
constexpr char largestCount[] = { 4, '\xff', '\xff', '\xff', '\x7f' };
constexpr char smallestCount[] = { '\x84', 0, 0, 0, '\x80' };

// Value trees in the framework's binary format, at least `bytes` long, that a reader walking
// the root's properties one by one takes long over: 2^31 - 1 properties announced, then
// properties without a name, properties with a name and no value, or one boolean "Bypass"
// after another; and a root name that never ends.
inline std::vector<CraftedTree> longPrivateTrees (size_t bytes)
{
    auto properties = [bytes] (const void* property, size_t size)
    {
        juce::MemoryOutputStream tree;
        tree.writeString (privateIdentifier);
        tree.write (largestCount, sizeof (largestCount));

        while (tree.getDataSize() < bytes)
            tree.write (property, size);

        return tree.getMemoryBlock();
    };

    juce::MemoryBlock endlessName (bytes);
    endlessName.fillWith ('a');

    return {
        { "properties without a name", properties ("", 1) },
        { "properties without a value", properties ("a\0\0", 3) },
        { "one boolean Bypass after another", properties ("Bypass\0\1\1\2", 10) },
        { "a root name without its end", endlessName },
    };
}
} // namespace corvale::host
