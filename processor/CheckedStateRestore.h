#pragma once

namespace corvale
{
// A processor whose state restore says whether it took the state. The plug-in's VST 3 wrapper
// restores through it, so that it applies its own part of a saved state (the bypass) only
// together with the processor's, and tells the host when a state was refused.
class CheckedStateRestore
{
public:
    virtual ~CheckedStateRestore() = default;

    // Restores the processor's part of a saved state. False when the state was refused,
    // which changes nothing.
    virtual bool restoreState (const void* data, int sizeInBytes) = 0;
};
} // namespace corvale
