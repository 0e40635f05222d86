#include "AllocationCounter.h"
#include "CorvaleAudioProcessor.h"
#include "EngineRun.h"
#include "SpectralHoldEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using corvale::test::EngineRun;

namespace
{
constexpr double twoPi = 6.283185307179586;

// A sinusoid of the given number of bins of the 4096-point transform at 48 kHz.
std::function<float (int, int64_t)> sineOnBin (double bin, float amplitude = 0.5f)
{
    return [=] (int, int64_t t)
    { return amplitude * (float) std::sin (twoPi * bin * (double) t / 4096.0); };
}

// Runs a sinusoid and presses hold at sample 9000, so that a layer sounds.
void holdALayer (EngineRun& run)
{
    run.input = sineOnBin (85.0);
    run.hold = [] (int64_t t)
    { return t >= 9000; };
    run.run (12000);
    ASSERT_EQ (run.engine.view().activeLayer, 0);
}

bool allZeroFrom (const std::vector<float>& v, size_t from)
{
    return std::all_of (v.begin() + (long) from, v.end(), [] (float x)
                        { return x == 0.0f; });
}

// The level of a sinusoid of the given 4096-point bin in v[from, to), by correlation.
double levelOfBin (const std::vector<float>& v, size_t from, size_t to, double bin)
{
    double re = 0.0, im = 0.0;

    for (size_t t = from; t < to; ++t)
    {
        re += v[t] * std::cos (twoPi * bin * (double) t / 4096.0);
        im += v[t] * std::sin (twoPi * bin * (double) t / 4096.0);
    }

    return 2.0 * std::hypot (re, im) / (double) (to - from);
}
} // namespace

TEST (SpectralHoldEnginePrepare, RatesChooseSizeAndEnable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double rate;
        double expectedRate;
        int n;
        bool enabled;
    };

    const Case cases[] = {
        { 0.0, 44100.0, 4096, true },
        { -48000.0, 44100.0, 4096, true },
        { nan, 44100.0, 4096, true },
        { inf, 44100.0, 4096, true },
        { 44100.0, 44100.0, 4096, true },
        { 44100.005, 44100.005, 4096, true },
        { 44099.995, 44099.995, 4096, true },
        { 44100.02, 44100.02, 4096, false },
        { 48000.0, 48000.0, 4096, true },
        { 88200.0, 88200.0, 8192, true },
        { 96000.005, 96000.005, 8192, true },
        { 96000.02, 96000.02, 4096, false },
        { 192000.0, 192000.0, 4096, false },
        { 22050.0, 22050.0, 4096, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EngineRun run (c.rate);
        const auto v = run.engine.view();

        EXPECT_EQ (v.sampleRate, c.expectedRate);
        EXPECT_EQ (v.fftSize, c.n);
        EXPECT_EQ (v.hopSize, c.n / 4);
        EXPECT_EQ (v.numBins, c.n / 2 + 1);
        EXPECT_EQ (v.enabled, c.enabled);

        if (c.enabled)
            EXPECT_NEAR (v.outputGain, 2.0 / 3.0, 1e-4);
        else
            EXPECT_EQ (v.outputGain, 0.0);

        // An enabled engine holds sound on both sides; a disabled one never does.
        run.input = sineOnBin (85.0);
        run.hold = [] (int64_t t)
        { return t >= 9000; };
        run.run (12000);

        for (int side = 0; side < 2; ++side)
            EXPECT_EQ (allZeroFrom (run.output[(size_t) side], 11000), ! c.enabled) << side;
    }
}

TEST (SpectralHoldEnginePrepare, LevelsGlideWithATenMillisecondTimeConstant)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        EngineRun run (rate);
        run.input = [] (int, int64_t)
        { return 1.0f; };
        run.settings.dry = 1.0f;
        run.run (1000);

        // The dry level steps to 0 at sample 1000 and glides there from its first sample.
        run.settings.dry = 0.0f;
        run.run (5000);

        for (int64_t k : { (int64_t) 0, (int64_t) 100, (int64_t) (0.01 * rate) - 1, (int64_t) 2000 })
            EXPECT_NEAR (run.output[0][(size_t) (1000 + k)], std::exp (-(double) (k + 1) / (0.01 * rate)), 1e-5) << k;
    }
}

TEST (SpectralHoldEnginePrepare, LevelMovedAwayAndBackArrivesExactly)
{
    // A float glide stalls where a step rounds to no change, short of its target; there it
    // must land on the target, so that a level moved and returned leaves the dry path as
    // exact as one never moved.
    struct Case
    {
        double rate;
        float level, away;
    };

    const Case cases[] = { { 48000.0, 1.0f, 0.75f }, { 44100.0, 1.0f, 0.0f }, { 96000.0, 0.5f, 1.25f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.level << " -> " << c.away << " -> " << c.level);
        EngineRun run (c.rate);
        run.input = [] (int channel, int64_t t)
        { return 0.7f * (float) std::sin (0.01 * (double) t + channel); };
        run.settings.dry = c.level;
        run.run (1000);
        run.settings.dry = c.away;
        run.run ((int64_t) (0.1 * c.rate));
        run.settings.dry = c.level;
        run.run ((int64_t) c.rate);

        const auto end = (size_t) run.now;
        int inexact = 0;
        float worst = 0.0f;

        for (int side = 0; side < 2; ++side)
        {
            for (size_t t = end - 1000; t < end; ++t)
            {
                const float expected = c.level * run.input (side, (int64_t) t);
                inexact += run.output[(size_t) side][t] != expected ? 1 : 0;
                worst = std::max (worst, std::abs (run.output[(size_t) side][t] - expected));
            }
        }

        EXPECT_EQ (inexact, 0) << "largest difference " << worst;
    }
}

TEST (SpectralHoldEnginePrepare, ChannelCountDecidesWhetherCapturesAreStereo)
{
    // Prepared for one channel, a stereo call still captures the left side only and holds
    // it on both; prepared for two or more, it holds each side apart.
    const std::pair<int, bool> cases[] = { { -1, false }, { 0, false }, { 1, false }, { 2, true }, { 3, true }, { 64, true } };

    for (const auto& [channels, stereo] : cases)
    {
        SCOPED_TRACE (channels);
        EngineRun run (48000.0, 2, 2);
        run.engine.prepare (48000.0, channels);
        EXPECT_EQ (run.engine.view().preparedChannels, stereo ? 2 : 1);

        run.input = [] (int c, int64_t t)
        { return (float) (c == 0 ? 0.5 * std::sin (0.05 * (double) t) : 0.3 * std::sin (0.11 * (double) t)); };
        run.hold = [] (int64_t t)
        { return t >= 9000; };
        run.run (11000);

        ASSERT_FALSE (allZeroFrom (run.output[0], 9000));
        EXPECT_EQ (run.output[0] == run.output[1], ! stereo);
    }
}

TEST (SpectralHoldEnginePrepare, SecondPreparationStartsAfreshAndCanShrink)
{
    EngineRun run (96000.0);
    holdALayer (run);

    run.engine.prepare (48000.0, 1);
    const auto v = run.engine.view();
    EXPECT_EQ (v.fftSize, 4096);
    EXPECT_EQ (v.numBins, 2049);
    EXPECT_EQ (v.activeLayer, -1);
    EXPECT_EQ (v.sampleCounter, 0);

    // Hold is still engaged: the next call presses at clock 0, before which the new
    // preparation has heard nothing, so the layer it captures is silent.
    const auto before = run.output[0].size();
    run.run (8000);
    EXPECT_EQ (run.engine.view().activeLayer, 0);
    EXPECT_TRUE (allZeroFrom (run.output[0], before));
}

TEST (SpectralHoldEnginePrepare, ResetEndsTheHeldSoundAndForgetsTheInput)
{
    EngineRun run (48000.0);
    holdALayer (run);
    const auto layerLevel = levelOfBin (run.output[0], 9500, 10000, 85.0);
    ASSERT_GT (layerLevel, 0.4);

    // After a reset with hold released: no held sound, and the levels jump to their
    // targets instead of gliding.
    run.engine.reset();
    run.hold = [] (int64_t)
    { return false; };
    run.settings.dry = 0.25f;
    run.input = sineOnBin (150.0);
    const auto afterReset = run.output[0].size();
    run.run (10000);

    EXPECT_EQ (run.engine.view().activeLayer, -1);

    for (size_t t = afterReset; t < run.output[0].size(); ++t)
        ASSERT_EQ (run.output[0][t], 0.25f * run.input (0, (int64_t) t)) << t;

    // The next press holds what came after the reset, nothing of what came before.
    run.settings.dry = 0.0f;
    run.hold = [=] (int64_t)
    { return true; };
    run.run (5000);
    const auto end = run.output[0].size();
    EXPECT_NEAR (levelOfBin (run.output[0], end - 4096, end, 150.0), 0.5, 0.01);
    EXPECT_LT (levelOfBin (run.output[0], end - 4096, end, 85.0), 1e-4);
}

TEST (SpectralHoldEnginePrepare, ResetWhileHoldingPressesAgainAtClockZero)
{
    // releaseResources resets the engine while hold may stay engaged: the next call
    // counts as a press at clock 0, with nothing heard before it.
    EngineRun run (48000.0);
    holdALayer (run);

    run.engine.reset();
    EXPECT_EQ (run.engine.view().activeLayer, -1);

    const auto before = run.output[0].size();
    run.run (2000);
    const auto v = run.engine.view();
    EXPECT_EQ (v.requestTime, 0);
    EXPECT_EQ (v.lastCaptureStart, 0);
    EXPECT_EQ (v.activeLayer, 0);
    EXPECT_TRUE (allZeroFrom (run.output[0], before));
}

TEST (SpectralHoldEnginePrepare, UnpreparedEnginePassesTheDryPath)
{
    SpectralHoldEngine engine;
    EXPECT_EQ (engine.view().fftSize, 0);
    EXPECT_FALSE (engine.view().enabled);

    juce::AudioBuffer<float> buffer (2, 64);

    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, 0.25f);
        buffer.setSample (1, i, -0.5f);
    }

    SpectralHoldEngine::Settings settings;
    settings.holdEngaged = true;
    settings.dry = 0.5f;
    engine.process (buffer, 0, 64, 2, 2, settings);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 63), 0.125f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 63), -0.25f);
    EXPECT_FALSE (engine.view().captureRequested);
}

TEST (SpectralHoldEnginePrepare, OutOfMemoryLeavesADryOnlyEngine)
{
    // Each use of operator new in a preparation from 48 to 96 kHz fails in turn, until a
    // preparation gets through: the first is the transform object, the later ones are
    // the buffers growing.
    for (long failing = 0;; ++failing)
    {
        SCOPED_TRACE (failing);
        EngineRun run (48000.0);
        run.settings.dry = 0.5f;
        holdALayer (run);
        bool threw = false;

        {
            corvale::test::ScopedAllocationFailure failure (failing);

            try
            {
                run.engine.prepare (96000.0, 2);
            }
            catch (const std::bad_alloc&)
            {
                threw = true;
            }
        }

        if (! threw)
        {
            EXPECT_GT (failing, 10);
            break;
        }

        const auto v = run.engine.view();
        EXPECT_FALSE (v.enabled);
        EXPECT_EQ (v.fftSize, 8192);
        EXPECT_EQ (v.sampleRate, 96000.0);

        // Whatever was half-built, processing passes only the dry path.
        const auto size = run.output[0].size();
        run.hold = [] (int64_t t)
        { return t % 5000 < 2500; };
        run.run (20000);

        for (size_t t = size; t < run.output[0].size(); ++t)
            ASSERT_EQ (run.output[0][t], 0.5f * run.input (0, (int64_t) t)) << t;

        // The next preparation that succeeds brings the engine back.
        run.engine.prepare (96000.0, 2);
        EXPECT_TRUE (run.engine.view().enabled);
        run.settings.dry = 0.0f;
        const auto press = run.now + 9000;
        run.hold = [=] (int64_t t)
        { return t >= press; };
        run.run (12000);
        EXPECT_FALSE (allZeroFrom (run.output[0], run.output[0].size() - 1000));
    }
}

TEST (ProcessorLifecycle, PrepareAndReleaseClearHoldEngaged)
{
    CorvaleAudioProcessor processor;

    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        processor.holdEngaged = true;
        processor.prepareToPlay (rate, 512);
        EXPECT_FALSE (processor.holdEngaged.load());

        processor.holdEngaged = true;
        processor.releaseResources();
        EXPECT_FALSE (processor.holdEngaged.load());
    }
}
