/*
 * Tests a spectral hold engine through EngineRun, which drives it from an input function of
 * channel and sample clock and a hold schedule of the clock, records every output sample, and
 * exposes the engine's state through view(). Each test sets input, hold and settings, then calls
 * run, runUntil or process and checks the outputs or the view. Calls to run continue from the
 * clock where the last call stopped, and run.now gives that clock, so a later call can press or
 * release relative to it. The tests cover held tone quality, capture and crossfade timing, channel
 * routing, bad samples and settings, and allocation during processing.
 */
#include "EngineRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using corvale::test::centsBetween;
using corvale::test::decibels;
using corvale::test::EngineRun;
using corvale::test::measureTone;

namespace
{
constexpr double twoPi = 6.283185307179586;

// Every input channel gets the same sinusoid, since the channel argument is ignored, and sample t
// sits at time t / rate; at 440 Hz and 48 kHz one period is about 109.1 samples.
std::function<float (int, int64_t)> sine (double frequency, double rate, double amplitude)
{
    return [=] (int, int64_t t)
    { return (float) (amplitude * std::sin (twoPi * frequency * (double) t / rate)); };
}

// Hold is on for the half-open span [press, release), and the default release is never reached, so
// the press is held to the end of the run.
std::function<bool (int64_t)> heldBetween (int64_t press, int64_t release = std::numeric_limits<int64_t>::max())
{
    return [=] (int64_t t)
    { return t >= press && t < release; };
}

// Holds a sinusoid at 48 kHz, lets the attack settle, and measures one second of the
// held layer alone (dry level 0).
corvale::test::ToneMeasurement holdSine (double bin, double amplitude)
{
    const double rate = 48000.0;
    // Places the tone at a bin of the 4096-point transform: bin 85 gives 85 * 48000 / 4096 =
    // 996.09375 Hz.
    const double frequency = bin * rate / 4096.0;
    const int64_t press = 20000;

    // One input channel and two outputs, with the output read from side 0.
    EngineRun run (rate, 1, 2);
    run.input = sine (frequency, rate, amplitude);
    run.hold = heldBetween (press);
    run.run (press + 72000);

    // Measures 48000 samples, one second at this rate, starting 0.25 s after the press so the
    // attack has settled; the run is 12000 samples longer than the window needs.
    return measureTone (run.output[0], press + 12000, press + 60000, frequency, rate);
}
} // namespace

//==============================================================================
TEST (SpectralHoldEngineSound, HeldSineKeepsFrequencyAndLevel)
{
    struct Case
    {
        double bin; // the sinusoid's frequency in bins of the 4096-point transform
        // Largest allowed frequency error in cents, level error in dB, and peak-to-peak ripple in
        // dB; 0.01 dB of level is about a 0.12 % amplitude error.
        double maxCents, maxLevelDb, maxRippleDb;
    };

    // Centred on a bin, halfway between two and a quarter of the way.
    for (const auto& c : { Case { 85.0, 0.001, 0.01, 0.01 }, Case { 85.5, 0.001, 0.01, 0.01 }, Case { 300.25, 0.001, 0.01, 0.01 } })
    {
        SCOPED_TRACE (c.bin);
        const double amplitude = 0.5;
        // Bin 300.25 gives 300.25 * 11.71875 = 3518.5546875 Hz, a quarter of the way from bin 300
        // to bin 301.
        const double frequency = c.bin * 48000.0 / 4096.0;
        const auto m = holdSine (c.bin, amplitude);

        EXPECT_LT (std::abs (centsBetween (m.frequency, frequency)), c.maxCents);
        EXPECT_LT (std::abs (decibels (m.amplitude / amplitude)), c.maxLevelDb);
        EXPECT_LT (m.rippleDb, c.maxRippleDb);
        std::cout << "bin " << c.bin << ": ripple " << m.rippleDb << " dB p-p, level error " << decibels (m.amplitude / amplitude)
                  << " dB, frequency error " << centsBetween (m.frequency, frequency) << " cent\n";
    }
}

TEST (SpectralHoldEngineSound, HeldSineContinuesTheInputsPhase)
{
    // The layer's first sample carries on the captured waveform, wherever the capture
    // began relative to the press.
    struct Case
    {
        double rate;
        int channels;
        int64_t press;
        int64_t commit;
    };

    // At 48 kHz the layer commits on the press sample itself. At the high rates the press falls 5
    // or 37 samples past a multiple of 64, the capture starts at the next multiple, 64 * 401, and
    // the commit follows 832 samples later for mono or 1728 for stereo.
    const Case cases[] = {
        { 48000.0, 1, 20000, 20000 },
        { 88200.0, 1, 64 * 400 + 5, 64 * 401 + 832 },
        { 96000.0, 2, 64 * 400 + 37, 64 * 401 + 1728 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // Above 50 kHz the test places the tone on the 8192-point transform's bins: at 96 kHz, bin
        // 85 is again 996.09375 Hz; at 88.2 kHz it is 915.1611328125 Hz.
        const double frequency = 85.0 * c.rate / (c.rate > 50000.0 ? 8192.0 : 4096.0);

        EngineRun run (c.rate, c.channels, 2);
        run.input = sine (frequency, c.rate, 0.5);
        run.hold = heldBetween (c.press);
        run.run (c.press + 40000);

        for (int side = 0; side < 2; ++side)
        {
            // Each output side is checked, so a mono input must carry the same phase onto both.
            const auto m = measureTone (run.output[side], c.press + 8000, c.press + 40000, frequency, c.rate);
            EXPECT_NEAR (m.phase, -twoPi / 4, 1e-3); // sin = cos delayed by a quarter turn
            EXPECT_NEAR (m.amplitude, 0.5, 0.005);

            // The primed frames make the layer steady from its first hops on (once the
            // 1 ms attack has settled).
            const auto hop = (int64_t) run.engine.view().hopSize;
            // Measures only the first hops after the commit, skipping 25 ms (1200 samples at 48
            // kHz) so the attack does not count as ripple.
            const auto start = measureTone (run.output[side], c.commit + (int64_t) (0.025 * c.rate), c.commit + 3 * hop, frequency, c.rate);
            EXPECT_LT (start.rippleDb, 0.05);
            EXPECT_NEAR (start.phase, -twoPi / 4, 1e-3);
        }
    }
}

// A held spectrum must have zero magnitude in its DC and Nyquist bins, yet the output still
// carries the leakage around them.
TEST (SpectralHoldEngineSound, SpectrumBeforeTheSynthesisWindowHasNoDcOrNyquist)
{
    // DC on the left, a square wave at Nyquist on the right.
    EngineRun run (48000.0, 2, 2);
    run.input = [] (int c, int64_t t)
    { return c == 0 ? 0.5f : (t % 2 == 0 ? 0.5f : -0.5f); };
    run.hold = heldBetween (9000);
    run.run (30000);

    // heldMagnitudes (0, c) is checked only while slot 0 holds the capture.
    ASSERT_EQ (run.engine.view().activeLayer, 0);

    for (int c = 0; c < 2; ++c)
    {
        const auto& magnitudes = run.engine.heldMagnitudes (0, c);
        EXPECT_EQ (magnitudes.front(), 0.0f);
        EXPECT_EQ (magnitudes.back(), 0.0f);
    }

    // What the analysis window leaked into the neighbouring bins is held, and the
    // synthesis window turns it back into sound: DC of 0.5 is held at a third of it,
    // Nyquist likewise.
    EXPECT_GT (run.engine.heldMagnitudes (0, 0)[1], 0.0f);
    // Bin 2047 is the neighbour of the Nyquist bin in the 4096-point transform.
    EXPECT_GT (run.engine.heldMagnitudes (0, 1)[2047], 0.0f);

    for (int t = 20000; t < 30000; t += 997)
    {
        // Samples about 11 points, every 997 samples from 20000 on, well after the press at 9000;
        // 0.5 / 3 is about 0.1667.
        EXPECT_NEAR (run.output[0][(size_t) t], 0.5 / 3.0, 1e-3) << t;
        // The Nyquist side alternates in sign, so only its size is compared.
        EXPECT_NEAR (std::abs (run.output[1][(size_t) t]), 0.5 / 3.0, 1e-3) << t;
    }
}

TEST (SpectralHoldEngineSound, SilenceBeforeThePressHoldsSilence)
{
    // Hold engaged in the first call after preparation: the capture is taken at clock 0,
    // where everything before counts as silence.
    EngineRun run (44100.0);
    // The input is a loud sine, yet everything before the press counts as silence.
    run.input = sine (1000.0, 44100.0, 0.5);
    run.hold = [] (int64_t)
    { return true; };
    run.run (4096);

    EXPECT_EQ (run.engine.view().activeLayer, 0);
    EXPECT_EQ (run.engine.view().lastCaptureStart, 0);
    // Every output sample must be exactly zero: the held layer is silent, and with these settings
    // no dry signal comes through either.
    EXPECT_TRUE (std::all_of (run.output[0].begin(), run.output[0].end(), [] (float x)
                              { return x == 0.0f; }));
}

//==============================================================================
TEST (SpectralHoldEngineTiming, StandardRatesSoundFromThePressSample)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        // 10007 = 64 * 156 + 23, off the 64-sample grid, so the standard rates must not round the
        // press to a grid.
        const int64_t press = 10007;
        EngineRun run (rate);
        run.input = sine (440.0, rate, 0.5);
        run.hold = heldBetween (press);
        run.run (press + 100);

        EXPECT_EQ (run.engine.view().lastCaptureStart, press);
        // Silence up to the sample before the press and sound from the press sample on shows the
        // capture adds no latency at these rates.
        EXPECT_EQ (run.output[0][(size_t) press - 1], 0.0f);
        EXPECT_NE (run.output[0][(size_t) press], 0.0f);
    }
}

// At 88.2 and 96 kHz a capture waits for the next multiple of 64 samples and the layer commits a
// fixed number of samples later, which depends on the channel count.
TEST (SpectralHoldEngineTiming, HighRatesCaptureOnTheStepGrid)
{
    struct Case
    {
        double rate;
        int channels;
        int64_t duration;
    };

    for (const auto& c : { Case { 96000.0, 1, 832 }, Case { 96000.0, 2, 1728 }, Case { 88200.0, 2, 1728 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        // 64 * 300 + 5 = 19205, so the capture must start at 19264.
        const int64_t press = 64 * 300 + 5;
        const int64_t begin = 64 * 301;

        EngineRun run (c.rate, c.channels, 2);
        run.input = sine (440.0, c.rate, 0.5);
        run.hold = heldBetween (press);
        // Stops just before the press sample so runUntil starts its search with the press.
        run.run (press);

        // runUntil reports the clock at which a layer first becomes active, searching at most 4000
        // samples.
        const auto committed = run.runUntil ([] (const SpectralHoldEngine& e)
                                             { return e.view().activeLayer >= 0; },
                                             4000);
        EXPECT_EQ (run.engine.view().lastCaptureStart, begin);
        EXPECT_EQ (committed, begin + c.duration);
        // The committed layer must begin sounding exactly at that clock, with silence on the
        // sample before.
        EXPECT_EQ (run.output[0][(size_t) committed - 1], 0.0f);
        EXPECT_NE (run.output[0][(size_t) committed], 0.0f);
    }
}

TEST (SpectralHoldEngineTiming, PressesLessThanAHopApartAreSpacedByAHop)
{
    const int64_t press = 10000;
    EngineRun run (48000.0);
    run.input = sine (440.0, 48000.0, 0.5);
    // Two presses 300 samples apart, with a release between them after 100 samples.
    run.hold = [=] (int64_t t)
    { return (t >= press && t < press + 100) || t >= press + 300; };
    run.run (press + 2000);

    // The second capture is pushed to one hop, 1024 samples here, after the first capture's start,
    // and it takes slot 1.
    EXPECT_EQ (run.engine.view().lastCaptureStart, press + 1024);
    EXPECT_EQ (run.engine.view().activeLayer, 1);
}

TEST (SpectralHoldEngineTiming, PressDuringACrossfadeShortensItThenCaptures)
{
    const int64_t first = 10000, second = 12000, third = 13000;
    EngineRun run (48000.0);
    // An attack of 0.5 s gives a crossfade of 0.5 * 48000 = 24000 samples.
    run.settings.attackSeconds = 0.5f;
    run.input = sine (440.0, 48000.0, 0.5);
    // Each press comes 10 samples after a release, so the presses at 12000 and 13000 are new
    // presses.
    run.hold = [=] (int64_t t)
    { return (t >= first && t < second - 10) || (t >= second && t < third - 10) || t >= third; };
    run.run (third);

    // Before the third press, the second capture has committed and slot 0 is fading out under a
    // 24000-sample crossfade.
    ASSERT_EQ (run.engine.view().fadingLayer, 0);
    EXPECT_EQ (run.engine.view().crossfadeLength, 24000);
    const double mixBeforePress = run.engine.view().crossfadeMix;

    // Processes only the press sample at 13000.
    run.run (1);
    EXPECT_TRUE (run.engine.view().crossfadeShortened);
    // The remaining crossfade is cut to 10 ms, 480 samples, and starts from the mix it had
    // reached, so the level does not jump.
    EXPECT_EQ (run.engine.view().crossfadeLength, 480);
    EXPECT_EQ (run.engine.view().crossfadeStart, mixBeforePress);
    EXPECT_TRUE (run.engine.view().captureRequested);

    const auto begun = run.runUntil ([] (const SpectralHoldEngine& e)
                                     { return e.view().lastCaptureStart > 12000; },
                                     2000);
    // The third capture starts only once the shortened crossfade ends, 480 samples after the
    // press.
    EXPECT_EQ (begun, third + 480);
    // The new capture takes slot 0 again, so captures alternate between the two slots.
    EXPECT_EQ (run.engine.view().activeLayer, 0);
    EXPECT_EQ (run.engine.view().fadingLayer, 1);
    EXPECT_FALSE (run.engine.view().crossfadeShortened);
    EXPECT_EQ (run.engine.view().crossfadeLength, 24000);
}

TEST (SpectralHoldEngineTiming, ReleaseDuringACaptureCancelsIt)
{
    const int64_t first = 64 * 200, second = 64 * 300;
    // At 96 kHz the second press starts a capture on the 64-sample grid, which the release 500
    // samples later interrupts.
    EngineRun run (96000.0);
    run.input = sine (440.0, 96000.0, 0.5);
    run.hold = [=] (int64_t t)
    { return (t >= first && t < second - 50) || (t >= second && t < second + 500); };
    // Stops at 19600, while the second capture, made at the second press 64 * 300 = 19200, is
    // still running and slot 0 still sounds the first layer.
    run.run (second + 400);

    ASSERT_TRUE (run.engine.view().captureInProgress);
    ASSERT_EQ (run.engine.view().activeLayer, 0);

    bool cancelledLayerSounded = false;
    // Records after every sample whether slot 1, the cancelled capture's slot, ever sounded.
    run.afterSample = [&] (int64_t)
    { cancelledLayerSounded |= run.engine.view().layerActive[1]; };
    run.run (20000);

    EXPECT_FALSE (cancelledLayerSounded);
    EXPECT_FALSE (run.engine.view().captureInProgress);
    // With no new layer, the release fades slot 0 out completely within the 20000 samples.
    EXPECT_EQ (run.engine.view().activeLayer, -1); // the older layer faded out
}

TEST (SpectralHoldEngineTiming, PressWhileFadingOutRaisesTheOldLayerUntilTheCommit)
{
    const int64_t first = 64 * 200, release = 64 * 400, second = 64 * 420;
    EngineRun run (96000.0, 1, 2);
    // A 0.5 s release lets the first layer still be audible when the second press comes 1280
    // samples after the release.
    run.settings.releaseSeconds = 0.5f;
    run.input = sine (440.0, 96000.0, 0.5);
    run.hold = [=] (int64_t t)
    { return (t >= first && t < release) || t >= second; };
    run.run (second);

    // Gain the first layer has fallen to by the time of the second press.
    const float fadedTo = run.engine.view().layerGain;
    ASSERT_LT (fadedTo, 0.99f);
    ASSERT_EQ (run.engine.view().activeLayer, 0);

    // While the new capture runs, the old layer rises again with the attack time.
    run.run (500);
    EXPECT_TRUE (run.engine.view().captureInProgress);
    EXPECT_EQ (run.engine.view().activeLayer, 0);
    EXPECT_GT (run.engine.view().layerGain, fadedTo);

    const auto committed = run.runUntil ([] (const SpectralHoldEngine& e)
                                         { return e.view().activeLayer == 1; },
                                         2000);
    // Mono at 96 kHz commits 832 samples after the press, which lies on the 64-sample grid.
    EXPECT_EQ (committed, 64 * 420 + 832);
    // The raised old layer then crossfades out under the new one.
    EXPECT_EQ (run.engine.view().fadingLayer, 0);
}

TEST (SpectralHoldEngineTiming, CrossfadeLastsTheAttackButAtLeastTenMilliseconds)
{
    struct Case
    {
        double rate;
        float attack;
        int length;
    };

    // 0.001 s is raised to 10 ms, 441 samples at 44.1 kHz; 0.02 s gives 960 samples and 2 s gives
    // 96000 at 48 kHz.
    for (const auto& c : { Case { 44100.0, 0.001f, 441 }, Case { 48000.0, 0.02f, 960 }, Case { 48000.0, 2.0f, 96000 } })
    {
        SCOPED_TRACE (c.attack);
        EngineRun run (c.rate);
        run.settings.attackSeconds = c.attack;
        run.input = sine (440.0, c.rate, 0.5);
        run.hold = [] (int64_t t)
        { return (t >= 10000 && t < 11000) || t >= 12000; };
        // Runs through the second press at 12000, so its crossfade has begun.
        run.run (12001);

        EXPECT_EQ (run.engine.view().fadingLayer, 0);
        EXPECT_EQ (run.engine.view().crossfadeLength, c.length);
    }
}

TEST (SpectralHoldEngineTiming, SilenceFloorReturnsExactlyToTheDryPath)
{
    EngineRun run (48000.0);
    run.settings.dry = 0.8f;
    run.input = sine (440.0, 48000.0, 0.5);
    run.hold = heldBetween (10000, 20000);
    // Runs up to the release at 20000.
    run.run (20000);
    ASSERT_EQ (run.engine.view().activeLayer, 0);

    // Waits up to one second for the release to end and the layer to stop.
    const auto silent = run.runUntil ([] (const SpectralHoldEngine& e)
                                      { return e.view().activeLayer < 0; },
                                      48000);
    ASSERT_GT (silent, 20000);
    EXPECT_EQ (run.engine.view().layerGain, 0.0f);
    run.run (5000);

    // Exact float equality: once the layer has stopped, its gain of zero must not leave any
    // residue in the dry path.
    for (auto t = silent; t < run.now; ++t)
        ASSERT_EQ (run.output[0][(size_t) t], 0.8f * run.input (0, t)) << t;

    // A new press after the silence commits without a crossfade.
    run.hold = heldBetween (run.now);
    run.run (10);
    EXPECT_EQ (run.engine.view().activeLayer, 0);
    // With no layer to fade from, the capture commits without a crossfade.
    EXPECT_EQ (run.engine.view().fadingLayer, -1);
}

TEST (SpectralHoldEngineTiming, EmptySegmentCarriesAPress)
{
    EngineRun run (48000.0);
    run.run (5000);

    juce::AudioBuffer<float> buffer (2, 16);
    run.settings.holdEngaged = true;
    // Starts at sample 16 of a 16-sample buffer with zero samples, so no audio is processed but
    // the hold setting is still read.
    run.engine.process (buffer, 16, 0, 2, 2, run.settings);

    EXPECT_TRUE (run.engine.view().captureRequested);
    // The press is stamped with the current clock, and the clock does not advance for an empty
    // segment.
    EXPECT_EQ (run.engine.view().requestTime, 5000);
    EXPECT_EQ (run.engine.view().sampleCounter, 5000);
}

TEST (SpectralHoldEngineTiming, RandomHoldScheduleKeepsTheInvariants)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Seeded so every run draws the same schedule.
        std::mt19937 random (11);
        std::uniform_int_distribution<int64_t> gap (1, 4000);
        // Toggle times start at 5000 and step by 1 to 4000 samples until past 150000.
        std::vector<int64_t> toggles { 5000 };
        while (toggles.back() < 150000)
            toggles.push_back (toggles.back() + gap (random));

        EngineRun run (rate);
        run.input = sine (440.0, rate, 0.5);
        run.settings.attackSeconds = 0.03f;
        run.hold = [&] (int64_t t)
        { return (std::upper_bound (toggles.begin(), toggles.end(), t) - toggles.begin()) % 2 == 1; };

        int64_t failures = 0, commits = 0;
        int previousActive = -1;
        run.afterSample = [&] (int64_t)
        {
            const auto e = run.engine.view();
            // The invariants after each sample: a capture is never requested and running at once;
            // a fading layer needs an active one; the two slots differ; the active slot is marked
            // active; and the layer gain is finite in [0, 1].
            const bool ok = ! (e.captureRequested && e.captureInProgress)
                            && (e.activeLayer >= 0 || e.fadingLayer == -1)
                            && (e.fadingLayer < 0 || e.fadingLayer != e.activeLayer)
                            && (e.activeLayer < 0 || e.layerActive[(size_t) e.activeLayer])
                            && std::isfinite (e.layerGain) && e.layerGain >= 0.0f && e.layerGain <= 1.0f;
            failures += ok ? 0 : 1;
            // Counts each change to a new non-negative active layer as a commit.
            commits += (e.activeLayer >= 0 && e.activeLayer != previousActive) ? 1 : 0;
            previousActive = e.activeLayer;
        };
        run.run (160000);

        EXPECT_EQ (failures, 0);
        // More than five commits, so the schedule really reached the states checked.
        EXPECT_GT (commits, 5);
        EXPECT_TRUE (std::all_of (run.output[0].begin(), run.output[0].end(), [] (float x)
                                  { return std::abs (x) < 2.0f; }));
    }
}

//==============================================================================
TEST (SpectralHoldEngineChannels, MonoInputSoundsOnBothOutputs)
{
    // One input channel into two outputs.
    EngineRun run (48000.0, 1, 2);
    run.settings.dry = 0.5f;
    run.input = sine (440.0, 48000.0, 0.5);
    run.hold = heldBetween (9000);
    run.run (12000);

    // Both outputs must be identical, dry and held layer alike.
    EXPECT_EQ (run.output[0], run.output[1]);
    // At 11000 the output differs from the dry part alone, so the check above also covers the held
    // layer.
    EXPECT_NE (run.output[0][11000], 0.5f * run.input (0, 11000)); // the layer sounds
}

TEST (SpectralHoldEngineChannels, StereoInputToMonoOutputAveragesBothPaths)
{
    auto input = [] (int c, int64_t t)
    { return (float) (c == 0 ? 0.5 * std::sin (0.05 * (double) t) : 0.3 * std::sin (0.11 * (double) t)); };

    EngineRun stereo (48000.0, 2, 2);
    EngineRun mono (48000.0, 2, 1);

    for (auto* run : { &stereo, &mono })
    {
        run->input = input;
        run->hold = heldBetween (9000);
        run->run (12000);
    }

    // With dry 0, the stereo run carries each side of the layer; the mono output is their mean.
    for (size_t t = 9000; t < 12000; ++t)
        ASSERT_NEAR (mono.output[0][t], 0.5f * (stereo.output[0][t] + stereo.output[1][t]), 1e-6f) << t;

    EngineRun dryOnly (48000.0, 2, 1);
    dryOnly.settings.dry = 1.0f;
    dryOnly.settings.effect = 0.0f;
    dryOnly.input = input;
    dryOnly.run (100);
    // The sum is written in1 + in0, the order the mono kernel uses, so the float result matches
    // exactly.
    EXPECT_EQ (dryOnly.output[0][50], (input (1, 50) + input (0, 50)) * 0.5f);
}

TEST (SpectralHoldEngineChannels, OutputsBeyondTheSecondAreCleared)
{
    EngineRun run (48000.0, 2, 4, 4);
    // Dry 1 passes the input through unchanged, and with no press nothing else is added.
    run.settings.dry = 1.0f;
    run.input = sine (440.0, 48000.0, 0.5);
    run.run (256);

    juce::AudioBuffer<float> buffer (4, 32);
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 3.0f, 32);

    // Two inputs and four outputs: channel 0 passes its 3.0 through, and the outputs past the
    // second must be zeroed.
    run.engine.process (buffer, 0, 32, 2, 4, run.settings);
    EXPECT_EQ (buffer.getSample (0, 5), 3.0f);
    EXPECT_EQ (buffer.findMinMax (2, 0, 32), juce::Range<float> (0.0f, 0.0f));
    EXPECT_EQ (buffer.findMinMax (3, 0, 32), juce::Range<float> (0.0f, 0.0f));

    // Out-of-range arguments are clamped to the buffer.
    run.engine.process (buffer, -5, 1000, 9, 9, run.settings);
    // A start beyond the 32-sample buffer processes nothing.
    run.engine.process (buffer, 100, 10, 2, 2, run.settings);
    EXPECT_EQ (buffer.getSample (0, 5), 3.0f);
}

//==============================================================================
TEST (SpectralHoldEngineBadInput, NonFiniteSamplesCountAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto clean = sine (440.0, 48000.0, 0.5);
    auto isBad = [] (int64_t t)
    { return t % 97 == 0 || (t > 8000 && t < 8100); };

    EngineRun poisoned (48000.0), reference (48000.0);
    // NaN on channel 0 and -inf on channel 1 at the bad samples.
    poisoned.input = [=] (int c, int64_t t)
    { return isBad (t) ? (c == 0 ? nan : -inf) : clean (c, t); };
    reference.input = [=] (int c, int64_t t)
    { return isBad (t) ? 0.0f : clean (c, t); };

    for (auto* run : { &poisoned, &reference })
    {
        run->settings.dry = 1.0f;
        run->hold = heldBetween (9000);
        run->run (14000);
    }

    // Exact equality with the run given zeros in their place, in both the dry path and the held
    // layer.
    EXPECT_EQ (poisoned.output[0], reference.output[0]);
    EXPECT_EQ (poisoned.output[1], reference.output[1]);
    EXPECT_TRUE (std::all_of (poisoned.output[0].begin(), poisoned.output[0].end(), [] (float x)
                              { return std::isfinite (x); }));
}

TEST (SpectralHoldEngineBadInput, BadSettingsActAsTheirFallbacksAndLimits)
{
    // A run with one setting bad or out of range sounds exactly like a run with the value
    // that the setting must act as.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One set of starting settings that every case shares.
    const SpectralHoldEngine::Settings base { false, 0.5f, 1.0f, 0.3f, 0.3f };

    struct Case
    {
        const char* name;
        // Pointer to a float field, so one loop can set any of the four settings.
        float SpectralHoldEngine::Settings::*setting;
        float bad, actsAs;
    };

    // NaN or infinite levels act as 1; levels are held to [0, 1.25]; NaN attack acts as 0.02 s and
    // attack is held to [0.001, 2] s; -inf release acts as 0.25 s and release is held to [0.001,
    // 5] s.
    const Case cases[] = {
        { "dry NaN", &SpectralHoldEngine::Settings::dry, nan, 1.0f },
        { "dry +inf", &SpectralHoldEngine::Settings::dry, inf, 1.0f },
        { "dry -inf", &SpectralHoldEngine::Settings::dry, -inf, 1.0f },
        { "dry high", &SpectralHoldEngine::Settings::dry, 9.0f, 1.25f },
        { "dry low", &SpectralHoldEngine::Settings::dry, -1.0f, 0.0f },
        { "effect NaN", &SpectralHoldEngine::Settings::effect, nan, 0.0f },
        { "effect high", &SpectralHoldEngine::Settings::effect, 5.0f, 1.25f },
        { "attack NaN", &SpectralHoldEngine::Settings::attackSeconds, nan, 0.02f },
        { "attack high", &SpectralHoldEngine::Settings::attackSeconds, 50.0f, 2.0f },
        { "attack low", &SpectralHoldEngine::Settings::attackSeconds, 0.0f, 0.001f },
        { "release -inf", &SpectralHoldEngine::Settings::releaseSeconds, -inf, 0.25f },
        { "release high", &SpectralHoldEngine::Settings::releaseSeconds, 50.0f, 5.0f },
        { "release low", &SpectralHoldEngine::Settings::releaseSeconds, 0.0f, 0.001f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRun bad (48000.0), good (48000.0);
        bad.settings = good.settings = base;
        bad.settings.*c.setting = c.bad;
        good.settings.*c.setting = c.actsAs;

        for (auto* run : { &bad, &good })
        {
            run->input = sine (440.0, 48000.0, 0.5);
            // A press at 9000 and a release at 20000, so the attack, hold and release all use the
            // setting.
            run->hold = heldBetween (9000, 20000);
            run->run (30000);
        }

        // Output must be identical sample for sample.
        EXPECT_EQ (bad.output[0], good.output[0]);
        EXPECT_EQ (bad.output[1], good.output[1]);
    }
}

TEST (SpectralHoldEngineBadInput, ExtremeLevelsNeverReachTheOutputAsNonFinite)
{
    // Held sinusoids so loud that the analysis overflows (3e37), that the resynthesised
    // frames overflow (1e35), or that nothing overflows (1e34).
    for (double level : { 3e37, 1e35, 1e34 })
    {
        SCOPED_TRACE (level);
        EngineRun run (48000.0);
        run.input = sine (440.0, 48000.0, level);
        // Held for 11000 samples and then released.
        run.hold = heldBetween (9000, 20000);
        run.run (30000);

        EXPECT_TRUE (std::all_of (run.output[0].begin(), run.output[0].end(), [] (float x)
                                  { return std::isfinite (x); }));

        // Afterwards ordinary input is held as usual.
        run.input = sine (440.0, 48000.0, 0.5);
        run.hold = heldBetween (40000);
        run.run (30000);
        // Measures 10000 to 20000 samples after that press, at the ordinary level of 0.5.
        EXPECT_NEAR (measureTone (run.output[0], 50000, 60000, 440.0, 48000.0).amplitude, 0.5, 0.01);
    }
}

//==============================================================================
TEST (SpectralHoldEngineRealTime, ProcessAllocatesNothing)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        EngineRun run (rate);
        // Small blocks give many process calls across the schedule.
        run.blockSize = 128;
        run.input = sine (440.0, rate, 0.5);
        run.settings.attackSeconds = 0.05f;
        // Press, capture, a second press that crossfades, a press during that crossfade,
        // then a release that fades to silence.
        run.hold = [] (int64_t t)
        { return (t >= 20000 && t < 30000) || (t >= 32000 && t < 33000) || (t >= 33500 && t < 40000); };
        // Allocations are counted only while the engine processes.
        run.countAllocations = true;
        run.run (60000);

        EXPECT_EQ (run.allocations, 0);
        // The release at 40000 has faded to silence by 60000.
        EXPECT_EQ (run.engine.view().activeLayer, -1);
    }
}
