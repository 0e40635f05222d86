#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvale::test
{
// A thread with a stack of a chosen size that runs the functions handed to it, one at a
// time, the way a host may call the plug-in from a thread with a small stack (1 MB is
// common for UI threads).
class ThreadWithStack : private juce::Thread
{
public:
    explicit ThreadWithStack (size_t stackBytes)
        : juce::Thread ("work", stackBytes)
    {
        startThread();
    }

    ~ThreadWithStack() override
    {
        signalThreadShouldExit();
        workReady.signal();
        stopThread (-1);
    }

    // Runs the function on this thread and returns when it has finished.
    void call (std::function<void()> function)
    {
        work = std::move (function);
        workReady.signal();
        workDone.wait();
    }

private:
    void run() override
    {
        for (;;)
        {
            workReady.wait();

            if (threadShouldExit())
                return;

            work();
            workDone.signal();
        }
    }

    std::function<void()> work;
    juce::WaitableEvent workReady, workDone;
};

inline void runOnThreadWithStack (size_t stackBytes, std::function<void()> function)
{
    ThreadWithStack (stackBytes).call (std::move (function));
}
} // namespace corvale::test
