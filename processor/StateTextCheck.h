#pragma once

namespace corvale
{
// The deepest nesting of elements that a saved state may have. Our own saves have two
// levels: the parameter tree and its parameters.
constexpr int maximumStateNesting = 16;

// Whether the XML text framed in a saved state can safely be handed to the framework's
// XML reader. The reader misbehaves on text that a corrupt or hostile state can hold:
// - text that ends inside a multi-byte UTF-8 sequence makes it read past its buffer;
// - a processing instruction followed by text inside an element makes it loop forever;
// - a document type may define entities that refer to themselves or to each other, and
//   expanding them recurses without end;
// - it reads nested elements recursively, so deep nesting exhausts the stack.
// Such text is refused, in one pass over the text and without recursion. Data that does
// not frame XML text at all passes here and is refused by the framework's own checks.
bool isReadableStateText (const void* data, int sizeInBytes);
} // namespace corvale
