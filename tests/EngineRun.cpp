/*
 * Drives a SpectralHoldEngine for tests the way the processor does. run fills a buffer block by
 * block from the input function and cuts each block wherever the hold schedule flips. It hands
 * each piece to the engine with holdEngaged set, then appends channels 0 and 1 to output. runUntil
 * reuses run one sample at a time. The clock now carries across calls, so input, hold and
 * afterSample all see absolute sample times.
 */
#include "EngineRun.h"

#include "AllocationCounter.h"

#include <algorithm>
#include <cmath>

namespace corvale::test
{
EngineRun::EngineRun (double sampleRate, int inputChannels, int outputChannels, int channels)
    : inputs (inputChannels), outputs (outputChannels), bufferChannels (channels)
{
    // The engine is prepared for the input channel count only; dry 0 and effect 1 make the output
    // the engine's alone.
    engine.prepare (sampleRate, inputs);
    settings.dry = 0.0f;
    settings.effect = 1.0f;
    settings.attackSeconds = 0.001f;
    settings.releaseSeconds = 0.005f;
}

void EngineRun::run (int64_t numSamples)
{
    const int block = afterSample ? 1 : blockSize;
    buffer.setSize (bufferChannels, block, false, false, true);

    while (numSamples > 0)
    {
        const int count = (int) std::min<int64_t> (block, numSamples);
        buffer.setSize (bufferChannels, count, false, false, true);

        for (int c = 0; c < bufferChannels; ++c)
            for (int i = 0; i < count; ++i)
                buffer.setSample (c, i, c < inputs && input ? input (c, now + i) : 7.0f);

        int start = 0;
        bool state = hold (now);

        // Example: at now = 0 with hold switching on at sample 100 of a 256-sample block, the
        // engine gets (0, 100, off) and then (100, 156, on).
        for (int i = 1; i < count; ++i)
        {
            if (hold (now + i) != state)
            {
                processSegment (start, i - start, state);
                start = i;
                state = ! state;
            }
        }

        processSegment (start, count - start, state);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                output[c].push_back (c < bufferChannels ? buffer.getSample (c, i) : 0.0f);

        now += count;
        numSamples -= count;

        // afterSample sees the time of the last sample done; with it set each block is one sample
        // long.
        if (afterSample)
            afterSample (now - 1);
    }
}

int64_t EngineRun::runUntil (const std::function<bool (const SpectralHoldEngine&)>& predicate, int64_t limit)
{
    const auto previous = blockSize;
    blockSize = 1;

    for (int64_t i = 0; i < limit; ++i)
    {
        run (1);

        if (predicate (engine))
        {
            blockSize = previous;
            return now - 1;
        }
    }

    blockSize = previous;
    return -1;
}

void EngineRun::processSegment (int start, int count, bool holdState)
{
    settings.holdEngaged = holdState;

    if (! countAllocations)
    {
        engine.process (buffer, start, count, inputs, outputs, settings);
        return;
    }

    // Only allocations made inside engine.process are counted, not the buffer resizing in run.
    ScopedAllocationCount counter;
    engine.process (buffer, start, count, inputs, outputs, settings);
    allocations += counter.count();
}
} // namespace corvale::test
