// The FFT plans are made once per size and process and shared by every engine; the
// planner is serialised by one lock. This executable holds a single test, so that its
// threads are the first in the process to plan at each size. scripts/test.sh also runs it
// under ThreadSanitizer.

#include "CorvaleAudioProcessor.h"
#include "SpectralHoldEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr int blockSize = 256;

// The held layers alone over half a second of two sinusoids per channel with Hold pressed,
// let go and pressed again (a release, then a crossfade from the fading layer), in blocks;
// both output channels one after the other. Raises sounding, if given, once the first held
// layer has sounded for a while.
std::vector<float> render (SpectralHoldEngine& engine, double rate, std::atomic<int>* sounding = nullptr)
{
    const auto length = static_cast<int> (rate / 2);
    const auto at = [rate] (double seconds)
    { return static_cast<int> (seconds * rate); };

    SpectralHoldEngine::Settings settings;
    settings.dry = 0.0f;
    settings.attackSeconds = 0.01f;
    settings.releaseSeconds = 0.02f;

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> output (2 * static_cast<size_t> (length));

    for (int start = 0; start < length; start += blockSize)
    {
        const int count = std::min (blockSize, length - start);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
            {
                const double t = (start + i) / rate;
                const double x = 0.3 * std::sin (twoPi * (440.0 + 110.0 * c) * t) + 0.2 * std::sin (twoPi * 1234.5 * t + c);
                buffer.setSample (c, i, static_cast<float> (x));
            }

        settings.holdEngaged = (start >= at (0.15) && start < at (0.3)) || start >= at (0.33);
        engine.process (buffer, 0, count, 2, 2, settings);

        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + count, output.begin() + c * length + start);

        if (sounding != nullptr && start < at (0.2) && start + count >= at (0.2))
            ++*sounding;
    }

    return output;
}

// Waits, spinning, until the count reaches the target, so that the threads waiting for one
// count go on together.
void waitFor (const std::atomic<int>& count, int target)
{
    while (count.load() < target)
        std::this_thread::yield();
}

struct Worker
{
    double firstRate, secondRate;
    std::vector<float> first, second;
};

// Counters on which the workers wait for their turn.
struct Gates
{
    static constexpr int workersPerSize = 4;
    std::atomic<int> ready { 0 }, sounding { 0 }, largeSizePrepared { 0 }, finished { 0 };
};

// Makes an engine, waits for its turn to prepare it, renders, prepares it again at the
// second rate and renders again. The workers at the small transform size (44.1 and 48 kHz)
// prepare first, all at once when every worker is ready; those at the large size (88.2 and
// 96 kHz) all at once when the former are sounding, which go on processing until then.
void work (Worker& worker, Gates& gates)
{
    SpectralHoldEngine engine;
    ++gates.ready;

    if (worker.firstRate < 50000.0)
    {
        waitFor (gates.ready, 2 * Gates::workersPerSize);
        engine.prepare (worker.firstRate, 2);
        worker.first = render (engine, worker.firstRate, &gates.sounding);

        // Goes on transforming until the large size's first plans are made.
        while (gates.largeSizePrepared.load() < Gates::workersPerSize)
            render (engine, worker.firstRate);
    }
    else
    {
        waitFor (gates.sounding, Gates::workersPerSize);
        engine.prepare (worker.firstRate, 2);
        ++gates.largeSizePrepared;
        worker.first = render (engine, worker.firstRate);
    }

    engine.prepare (worker.secondRate, 2);
    worker.second = render (engine, worker.secondRate);
    ++gates.finished;
}

// What an instance on a host's message thread goes through: made, prepared, run with Hold
// pressed, saved, restored into another instance, destroyed.
void churnProcessors (double rate)
{
    CorvaleAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.parameters.getParameter ("hold")->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < static_cast<int> (rate / 4) / blockSize; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, static_cast<float> (0.5 * std::sin (0.05 * (block * blockSize + i + c))));

        processor.processBlock (buffer, midi);
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    CorvaleAudioProcessor other;
    other.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    other.prepareToPlay (rate, blockSize);
}
} // namespace

TEST (SharedFftPlans, FirstPlansMadeAtOnceOnManyThreadsWhileOthersProcess)
{
    // Four threads make the first 4096-point plans at once (44.1 and 48 kHz), and so does
    // the main thread, which then keeps making, running, saving, restoring and destroying
    // processors until the threads are done. Once the four hold a sound, four more threads
    // make the first 8192-point plans at once (88.2 and 96 kHz) while the first four
    // transform with theirs. Each thread then prepares its engine again at a rate of the
    // other size and renders once more. Every render must equal the same render made
    // alone afterwards.
    const juce::ScopedJuceInitialiser_GUI messageThread;

    std::vector<Worker> workers {
        { 44100.0, 96000.0, {}, {} },
        { 48000.0, 88200.0, {}, {} },
        { 44100.0, 88200.0, {}, {} },
        { 48000.0, 96000.0, {}, {} },
        { 88200.0, 48000.0, {}, {} },
        { 96000.0, 44100.0, {}, {} },
        { 88200.0, 44100.0, {}, {} },
        { 96000.0, 48000.0, {}, {} },
    };

    Gates gates;
    std::vector<std::thread> threads;

    for (auto& worker : workers)
        threads.emplace_back (work, std::ref (worker), std::ref (gates));

    waitFor (gates.ready, static_cast<int> (workers.size()));

    // Processors at the large size's rates only once the workers have made its plans.
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };

    for (int i = 0; gates.finished.load() < static_cast<int> (workers.size()); ++i)
    {
        const bool largeSizePlanned = gates.largeSizePrepared.load() == Gates::workersPerSize;
        churnProcessors (rates[i % (largeSizePlanned ? 4 : 2)]);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    for (auto& thread : threads)
        thread.join();

    std::map<double, std::vector<float>> alone;

    for (const double rate : rates)
    {
        SpectralHoldEngine engine;
        engine.prepare (rate, 2);
        alone[rate] = render (engine, rate);

        const auto& output = alone[rate];
        EXPECT_GT (*std::max_element (output.begin(), output.end()), 0.1f) << rate << ": no held sound";
    }

    for (const auto& worker : workers)
    {
        EXPECT_TRUE (worker.first == alone[worker.firstRate]) << worker.firstRate;
        EXPECT_TRUE (worker.second == alone[worker.secondRate]) << worker.firstRate << " then " << worker.secondRate;
    }
}
