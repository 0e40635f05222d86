#include "AllocationCounter.h"
#include "CorvaleAudioProcessor.h"
#include "EngineRun.h"
#include "SpectralHoldEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
void expectSizes (const SpectralHoldEngine& engine, int n)
{
    const auto size = static_cast<size_t> (n);
    const auto bins = size / 2 + 1;

    ASSERT_NE (engine.fft, nullptr);
    EXPECT_EQ (engine.fft->getSize(), n);
    EXPECT_EQ (engine.hannWindow.size(), size);
    EXPECT_EQ (engine.analysisBuffer.size(), 2 * size);

    for (size_t c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        EXPECT_EQ (engine.inputRing[c].size(), 2 * size);
        EXPECT_EQ (engine.synthesisBuffer[c].size(), 2 * size);
        EXPECT_EQ (engine.firstPhase[c].size(), bins);
        EXPECT_EQ (engine.binValid[c].size(), bins);
        EXPECT_EQ (engine.captureFrames[c].size(), size + size / 4);

        for (const auto& layer : engine.layers)
        {
            EXPECT_EQ (layer.magnitudes[c].size(), bins);
            EXPECT_EQ (layer.phasors[c].size(), bins);
            EXPECT_EQ (layer.phaseSteps[c].size(), bins);
            EXPECT_EQ (layer.outputRing[c].size(), size);
        }
    }
}

// Runs a sinusoid and presses hold at sample 9000, so that a layer sounds.
void holdALayer (corvale::test::EngineRun& run)
{
    run.input = [] (int, int64_t t)
    { return (float) std::sin (0.1 * (double) t); };
    run.hold = [] (int64_t t)
    { return t >= 9000; };
    run.run (10000);
    ASSERT_EQ (run.engine.activeLayer, 0);
}

bool allZero (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x)
                        { return x == 0.0f; });
}
} // namespace

TEST (SpectralHoldEnginePrepare, StartsUnprepared)
{
    SpectralHoldEngine engine;
    EXPECT_EQ (engine.fft, nullptr);
    EXPECT_EQ (engine.fftSize, 0);
    EXPECT_FALSE (engine.enabled);
    EXPECT_DOUBLE_EQ (engine.outputGain, 2.0 / 3.0);
    EXPECT_EQ (engine.sampleRate, 44100.0);
    EXPECT_TRUE (engine.inputRing[0].empty());
}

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
        SpectralHoldEngine engine;
        engine.prepare (c.rate, 2);

        EXPECT_EQ (engine.sampleRate, c.expectedRate);
        EXPECT_EQ (engine.fftSize, c.n);
        EXPECT_EQ (engine.hopSize, c.n / 4);
        EXPECT_EQ (engine.numBins, c.n / 2 + 1);
        EXPECT_EQ (engine.ringMask, 2 * c.n - 1);
        EXPECT_EQ (engine.enabled, c.enabled);
        expectSizes (engine, c.n);

        if (c.enabled)
            EXPECT_NEAR (engine.outputGain, 2.0 / 3.0, 1e-4);
        else
            EXPECT_EQ (engine.outputGain, 0.0);

        EXPECT_DOUBLE_EQ (engine.levelCoefficient, std::exp (-1.0 / (c.expectedRate * 0.01)));
    }
}

TEST (SpectralHoldEnginePrepare, WindowAndSelfTestResult)
{
    SpectralHoldEngine engine;
    engine.prepare (48000.0, 2);

    const auto& window = engine.hannWindow;
    EXPECT_EQ (window[0], 0.0f);
    EXPECT_EQ (window[2048], 1.0f);
    EXPECT_FLOAT_EQ (window[1024], 0.5f);
    EXPECT_FLOAT_EQ (window[1], window[4095]); // periodic: symmetric about N/2

    // The impulse round trip stays in the first synthesis buffer.
    const auto& test = engine.synthesisBuffer[0];
    EXPECT_NEAR (test[0], 1.0f, 1e-4f);
    EXPECT_DOUBLE_EQ (engine.outputGain, 1.0 / (static_cast<double> (test[0]) * 1.5));
    EXPECT_TRUE (std::all_of (test.begin() + 4096, test.end(), [] (float x)
                              { return x == 0.0f; }));
    EXPECT_TRUE (allZero (engine.synthesisBuffer[1]));
    EXPECT_NEAR (engine.levelCoefficient, 0.9979188352992993, 1e-15);
}

TEST (SpectralHoldEnginePrepare, ChannelCountIsClamped)
{
    const std::pair<int, int> cases[] = { { -1, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 2 }, { 64, 2 } };

    for (const auto& [channels, expected] : cases)
    {
        SCOPED_TRACE (channels);
        SpectralHoldEngine engine;
        engine.prepare (44100.0, channels);
        EXPECT_EQ (engine.preparedChannels, expected);
        expectSizes (engine, 4096);
    }
}

TEST (SpectralHoldEnginePrepare, SecondPreparationStartsAfreshAndCanShrink)
{
    SpectralHoldEngine engine;
    engine.prepare (96000.0, 2);
    expectSizes (engine, 8192);
    const auto* firstFft = engine.fft.get();

    // Leave traces that a new preparation must clear.
    engine.inputRing[1][5] = 0.5f;
    engine.layers[1].outputRing[0][7] = 0.25f;
    engine.layers[0].active = true;
    engine.activeLayer = 0;
    engine.sampleCounter = 12345;

    engine.prepare (48000.0, 1);
    EXPECT_NE (engine.fft.get(), firstFft);
    expectSizes (engine, 4096);
    EXPECT_EQ (engine.numBins, 2049);

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (allZero (engine.inputRing[c]));
        EXPECT_TRUE (allZero (engine.layers[0].outputRing[c]));
        EXPECT_TRUE (allZero (engine.layers[1].outputRing[c]));
    }

    EXPECT_FALSE (engine.layers[0].active);
    EXPECT_EQ (engine.activeLayer, -1);
    EXPECT_EQ (engine.sampleCounter, 0);

    const auto* secondFft = engine.fft.get();
    engine.prepare (48000.0, 1);
    EXPECT_NE (engine.fft.get(), secondFft);
}

TEST (SpectralHoldEnginePrepare, ResetClearsTheMovingStateOnly)
{
    SpectralHoldEngine engine;
    engine.prepare (48000.0, 2);

    const auto* ringData = engine.inputRing[0].data();
    const auto* outputRingData = engine.layers[0].outputRing[0].data();

    engine.inputRing[0][3] = 1.0f;
    engine.layers[0].outputRing[0][9] = 0.5f;
    engine.layers[0].active = true;
    engine.layers[0].readPosition = 17;
    engine.layers[0].samplesUntilNextFrame = 5;
    engine.layers[0].framesSinceRenormalise = 4;
    engine.activeLayer = 0;
    engine.fadingLayer = 1;
    engine.crossfadeStart = 0.3;
    engine.crossfadeMix = 0.4;
    engine.crossfadeShortened = true;
    engine.crossfadePosition = 12;
    engine.crossfadeLength = 480;
    engine.capture.inProgress = true;
    engine.capture.stage = 3;
    engine.lastAttackSeconds = 0.1f;
    engine.sampleCounter = 999;
    engine.pressSerial = 4;
    engine.holdWasEngaged = true;
    engine.captureRequested = true;
    engine.hasCaptured = true;
    engine.layerGain = 0.7f;
    engine.dryGain = 0.3f;

    engine.reset();

    EXPECT_TRUE (allZero (engine.inputRing[0]));
    EXPECT_EQ (engine.inputRing[0].data(), ringData);
    EXPECT_EQ (engine.layers[0].outputRing[0].data(), outputRingData);
    EXPECT_EQ (engine.layers[0].outputRing[0][9], 0.5f); // output rings keep their content
    EXPECT_FALSE (engine.layers[0].active);
    EXPECT_EQ (engine.layers[0].readPosition, 0);
    EXPECT_EQ (engine.layers[0].samplesUntilNextFrame, 0);
    EXPECT_EQ (engine.layers[0].framesSinceRenormalise, 0);
    EXPECT_EQ (engine.activeLayer, -1);
    EXPECT_EQ (engine.fadingLayer, -1);
    EXPECT_EQ (engine.crossfadeStart, 0.0);
    EXPECT_EQ (engine.crossfadeMix, 1.0);
    EXPECT_FALSE (engine.crossfadeShortened);
    EXPECT_EQ (engine.crossfadePosition, 12);
    EXPECT_EQ (engine.crossfadeLength, 480);
    EXPECT_FALSE (engine.capture.inProgress);
    EXPECT_EQ (engine.capture.stage, 3);
    EXPECT_EQ (engine.lastAttackSeconds, -1.0f);
    EXPECT_EQ (engine.lastReleaseSeconds, -1.0f);
    EXPECT_EQ (engine.sampleCounter, 0);
    EXPECT_EQ (engine.pressSerial, 0);
    EXPECT_FALSE (engine.holdWasEngaged);
    EXPECT_FALSE (engine.captureRequested);
    EXPECT_FALSE (engine.hasCaptured);
    EXPECT_FALSE (engine.levelsInitialised);
    EXPECT_EQ (engine.layerGain, 0.0f);
    EXPECT_EQ (engine.dryGain, 0.3f);
    EXPECT_TRUE (engine.enabled);
    EXPECT_EQ (engine.fftSize, 4096);
}

TEST (SpectralHoldEnginePrepare, UnpreparedEnginePassesTheDryPath)
{
    SpectralHoldEngine engine;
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
    EXPECT_FALSE (engine.captureRequested);
    EXPECT_TRUE (engine.inputRing[0].empty());
}

TEST (SpectralHoldEnginePrepare, ReleaseWhileHoldingStartsAfreshAtClockZero)
{
    corvale::test::EngineRun run (48000.0);
    holdALayer (run);
    run.engine.dryGain = 0.3f;

    run.engine.reset();
    EXPECT_EQ (run.engine.activeLayer, -1);
    EXPECT_TRUE (allZero (run.engine.inputRing[0]));
    EXPECT_TRUE (run.engine.enabled);
    EXPECT_EQ (run.engine.fftSize, 4096);
    EXPECT_EQ (run.engine.dryGain, 0.3f);

    // Hold still engaged at the next call: a new press at clock 0, the levels jump to
    // their targets.
    run.run (1);
    EXPECT_EQ (run.engine.lastCaptureStart, 0);
    EXPECT_EQ (run.engine.requestTime, 0);
    EXPECT_EQ (run.engine.activeLayer, 0);
    EXPECT_EQ (run.engine.dryGain, run.engine.dryTarget);
}

TEST (SpectralHoldEnginePrepare, OutOfMemoryLeavesADryOnlyEngine)
{
    // Operator new in a preparation from 48 to 96 kHz: 0 is the transform object, the
    // later ones are the buffers growing.
    for (long failing : { 0L, 1L, 4L, 12L })
    {
        SCOPED_TRACE (failing);
        corvale::test::EngineRun run (48000.0);
        run.settings.dry = 0.5f;
        holdALayer (run);
        const auto* oldFft = run.engine.fft.get();

        {
            corvale::test::ScopedAllocationFailure failure (failing);
            EXPECT_THROW (run.engine.prepare (96000.0, 2), std::bad_alloc);
        }

        EXPECT_FALSE (run.engine.enabled);
        EXPECT_EQ (run.engine.fftSize, 8192);
        EXPECT_EQ (run.engine.sampleRate, 96000.0);

        if (failing == 0)
        {
            EXPECT_EQ (run.engine.fft.get(), oldFft);
            EXPECT_EQ (run.engine.inputRing[0].size(), 8192u);
        }
        else
        {
            EXPECT_EQ (run.engine.fft->getSize(), 8192);
        }

        // Whatever was half-built, processing passes only the dry path and writes nothing.
        const auto ring = run.engine.inputRing;
        const auto size = run.output[0].size();
        run.hold = [] (int64_t t)
        { return t % 5000 < 2500; };
        run.run (20000);

        for (size_t t = size; t < run.output[0].size(); ++t)
            ASSERT_EQ (run.output[0][t], 0.5f * run.input (0, (int64_t) t)) << t;

        EXPECT_EQ (run.engine.inputRing, ring);

        // The next preparation that succeeds brings the engine back.
        run.engine.prepare (96000.0, 2);
        EXPECT_TRUE (run.engine.enabled);
        EXPECT_TRUE (run.engine.buffersReady);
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
