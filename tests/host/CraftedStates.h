#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <string>
#include <vector>

// Saved component states made by hand, as a project or preset file could hold them: the
// plug-in's own bytes and the framework wrapper's private block behind them.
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

inline juce::String repeated (const char* piece, size_t totalBytes)
{
    std::string text;
    const auto pieceSize = std::strlen (piece);

    while (text.size() + pieceSize <= totalBytes)
        text += piece;

    return text;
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
} // namespace corvale::host
