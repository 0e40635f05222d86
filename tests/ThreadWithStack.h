#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvale::test
{
// Runs a function to its end on a new thread with the given stack size, the way a host
// may call the plug-in from a thread with a small stack (1 MB is common for UI threads).
inline void runOnThreadWithStack (size_t stackBytes, std::function<void()> work)
{
    struct WorkThread : juce::Thread
    {
        WorkThread (size_t stack, std::function<void()> f)
            : juce::Thread ("work", stack), function (std::move (f)) {}

        void run() override { function(); }

        std::function<void()> function;
    };

    WorkThread thread (stackBytes, std::move (work));
    thread.startThread();
    thread.waitForThreadToExit (-1);
}
} // namespace corvale::test
