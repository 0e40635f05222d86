#pragma once

namespace corvale
{
// The longest XML text that a saved state may frame. Our own saves hold about 440 bytes of
// text (the declaration and nine parameters); a hundred times that still leaves room for any
// state that a host or an older version of the plug-in wrote, while keeping the framework's
// XML reader, some of whose steps take time in proportion to the square of the text's length,
// to a few milliseconds.
constexpr int maximumStateTextBytes = 64 * 1024;

// The most '<' characters that the XML text of a saved state may hold. Our own text has
// twelve: the declaration, the parameter tree's two tags and one per parameter. The reader
// enters each level of nested elements at a '<' of the text (entities that could expand into
// markup need a document type, which is refused), so this also bounds how deep it recurses.
constexpr int maximumStateMarkup = 256;

// Whether the XML text framed in a saved state can safely be handed to the framework's
// XML reader. The reader misbehaves on text that a corrupt or hostile state can hold:
// - it takes time out of proportion to very long text;
// - text that is not well-formed UTF-8 makes its strings misread it: text that ends inside a
//   multi-byte sequence is read past its end, and a character in a longer form than its
//   shortest is written back shortened;
// - text that ends inside a hexadecimal character reference makes it read past its buffer;
// - it reads the name of an unknown entity as markup;
// - a processing instruction followed by text inside an element makes it loop forever;
// - a document type may define entities that refer to themselves or to each other, and
//   expanding them recurses without end;
// - it reads nested elements recursively, so deep nesting exhausts the stack;
// - the value tree made from it decodes an attribute whose name starts with "base64:" into
//   a block of whatever size the attribute's text announces: gigabytes, or std::bad_alloc
//   thrown, from a few bytes.
// Such text is refused, in one pass over the text. Data that does not frame XML text at
// all passes here and is refused by the framework's own checks.
bool isReadableStateText (const void* data, int sizeInBytes);
} // namespace corvale
