#pragma once

#include "SpectralHoldEngine.h"
#include "ToneMeasurement.h"

#include <functional>
#include <vector>

// Runs a SpectralHoldEngine over a synthetic signal with a hold schedule, the way the
// processor does: in blocks, split into segments wherever the hold state changes.
namespace corvale::test
{
class EngineRun
{
public:
    EngineRun (double sampleRate, int inputs = 2, int outputs = 2, int bufferChannels = 2);

    // Processes the next numSamples samples and appends channels 0 and 1 to output.
    void run (int64_t numSamples);

    // Runs sample by sample until the predicate holds after a sample (or the limit runs
    // out); returns the clock of that sample, or -1.
    int64_t runUntil (const std::function<bool (const SpectralHoldEngine&)>& predicate, int64_t limit);

    SpectralHoldEngine engine;
    SpectralHoldEngine::Settings settings;
    int inputs, outputs, bufferChannels;
    int blockSize = 256;
    int64_t now = 0;

    std::function<float (int channel, int64_t time)> input;
    std::function<bool (int64_t time)> hold = [] (int64_t)
    { return false; };
    // Called after every processed sample when set (the run then goes sample by sample).
    std::function<void (int64_t time)> afterSample;

    std::vector<float> output[2];

    bool countAllocations = false;
    long allocations = 0;

private:
    void processSegment (int start, int count, bool holdState);
    juce::AudioBuffer<float> buffer;
};
} // namespace corvale::test
