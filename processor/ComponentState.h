#pragma once

#include <cstddef>
#include <optional>

// The state that the plug-in's VST 3 component hands its host: the processor's own bytes,
// then the framework wrapper's private block, which carries the wrapper's bypass:
//
//     processor's bytes | 0 (64 bits) | value tree | tree size (64 bits) | "JUCEPrivateData"
//
// The wrapper reads a state through these limits and this split, so that no bytes a host
// hands over from a project or preset file are read outside the state, take long, or are
// applied in part.
namespace corvale::componentState
{
// The most bytes of a whole component state. Our own states hold about 500 bytes, and the
// processor refuses XML texts over 64 KiB: no state it can take comes near 70 KiB, so
// 1 MiB leaves a margin of fifteen times that. Reading up to it takes well under a
// millisecond and a megabyte, also from a host stream that does not say its size.
constexpr size_t maximumBytes = 1 << 20;

// The most bytes of the wrapper's value tree. The wrapper writes 29 (the tree's name and
// one boolean property).
constexpr size_t maximumPrivateTreeBytes = 4096;

struct Parts
{
    const char* processorData = nullptr;
    size_t processorSize = 0;
    // The bypass that the private block holds as a boolean or a number; nothing where the
    // state has no private block or the block holds no such bypass.
    std::optional<bool> bypass;
};

// Splits a component state into the processor's bytes and the private block's bypass.
// Nothing (a corrupt state) when the state exceeds maximumBytes, or ends with the private
// block's identifier but its size word does not fit inside the state, exceeds
// maximumPrivateTreeBytes, or its tree cannot be read within its bytes: a count or a size
// that is negative or reaches past the block, a name without its terminating zero, a
// property without a name. A state without the identifier at its end is all the processor's.
std::optional<Parts> split (const void* data, size_t size);
} // namespace corvale::componentState
