#include "RealFft.h"
#include "SpectralHoldEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

std::vector<float> noise (size_t size)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v (size);
    for (auto& x : v)
        x = dist (random);
    return v;
}

// A stereo block of two sinusoids plus a little noise.
void fillBlock (juce::AudioBuffer<float>& buffer, int64_t start, double rate)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = (double) (start + i) / rate;
            buffer.setSample (c, i, (float) (0.3 * std::sin (twoPi * (220.0 + 110.0 * c) * t) + 0.2 * std::sin (twoPi * 1234.5 * t)));
        }
}

// Runs the engine with hold engaged until a stereo layer sounds.
void holdStereoLayer (SpectralHoldEngine& engine, juce::AudioBuffer<float>& buffer, double rate, SpectralHoldEngine::Settings& settings)
{
    engine.prepare (rate, 2);
    int64_t t = 0;
    settings.holdEngaged = false;

    for (; t < 16384; t += buffer.getNumSamples())
    {
        fillBlock (buffer, t, rate);
        engine.process (buffer, 0, buffer.getNumSamples(), 2, 2, settings);
    }

    settings.holdEngaged = true;

    for (; engine.activeLayer < 0 || t < 32768; t += buffer.getNumSamples())
    {
        fillBlock (buffer, t, rate);
        engine.process (buffer, 0, buffer.getNumSamples(), 2, 2, settings);
    }
}

void setRealTimeFactor (benchmark::State& state, double rate, int blockSize)
{
    // Seconds of audio per second of CPU time.
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}
} // namespace

//==============================================================================
static void BM_FftForward (benchmark::State& state)
{
    const int order = (int) state.range (0);
    RealFft fft (order);
    const auto n = (size_t) 1 << order;
    const auto signal = noise (n);
    std::vector<float> buffer (2 * n);

    for (auto _ : state)
    {
        std::copy (signal.begin(), signal.end(), buffer.begin());
        fft.forward (buffer.data());
        benchmark::DoNotOptimize (buffer.data());
    }
}
BENCHMARK (BM_FftForward)->Arg (12)->Arg (13);

static void BM_FftInverse (benchmark::State& state)
{
    const int order = (int) state.range (0);
    RealFft fft (order);
    const auto n = (size_t) 1 << order;
    auto spectrum = noise (2 * n);
    fft.forward (spectrum.data());
    std::vector<float> buffer (2 * n);

    for (auto _ : state)
    {
        std::copy (spectrum.begin(), spectrum.end(), buffer.begin());
        fft.inverse (buffer.data());
        benchmark::DoNotOptimize (buffer.data());
    }
}
BENCHMARK (BM_FftInverse)->Arg (12)->Arg (13);

// Building a transform as a fresh process does (no planner wisdom yet), and as every
// later preparation of the same size does.
static void BM_FftPlanCold (benchmark::State& state)
{
    for (auto _ : state)
    {
        fftwf_forget_wisdom();
        RealFft fft ((int) state.range (0));
        benchmark::DoNotOptimize (&fft);
    }
}
BENCHMARK (BM_FftPlanCold)->Arg (12)->Arg (13)->Iterations (3)->Unit (benchmark::kMillisecond);

static void BM_FftPlanWarm (benchmark::State& state)
{
    RealFft warmUp ((int) state.range (0));

    for (auto _ : state)
    {
        RealFft fft ((int) state.range (0));
        benchmark::DoNotOptimize (&fft);
    }
}
BENCHMARK (BM_FftPlanWarm)->Arg (12)->Arg (13)->Unit (benchmark::kMicrosecond);

//==============================================================================
static void BM_ProcessHeldStereo (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = 512;
    SpectralHoldEngine engine;
    SpectralHoldEngine::Settings settings;
    juce::AudioBuffer<float> buffer (2, blockSize);
    holdStereoLayer (engine, buffer, rate, settings);
    fillBlock (buffer, 0, rate);

    for (auto _ : state)
    {
        engine.process (buffer, 0, blockSize, 2, 2, settings);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setRealTimeFactor (state, rate, blockSize);
}
BENCHMARK (BM_ProcessHeldStereo)->Arg (48000)->Arg (96000);

// Two stereo layers sounding at once; the crossfade is kept from ending.
static void BM_ProcessCrossfadeStereo (benchmark::State& state)
{
    const double rate = 48000.0;
    const int blockSize = 512;
    SpectralHoldEngine engine;
    SpectralHoldEngine::Settings settings;
    settings.attackSeconds = 2.0f;
    juce::AudioBuffer<float> buffer (2, blockSize);
    holdStereoLayer (engine, buffer, rate, settings);

    // Release and press again: the new capture crossfades from the old layer.
    settings.holdEngaged = false;
    engine.process (buffer, 0, 1, 2, 2, settings);
    settings.holdEngaged = true;
    fillBlock (buffer, 0, rate);

    for (int i = 0; i < 10 && engine.fadingLayer < 0; ++i)
        engine.process (buffer, 0, blockSize, 2, 2, settings);

    if (engine.fadingLayer < 0)
    {
        state.SkipWithError ("no crossfade");
        return;
    }

    for (auto _ : state)
    {
        engine.crossfadePosition = 0;
        engine.process (buffer, 0, blockSize, 2, 2, settings);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setRealTimeFactor (state, rate, blockSize);
}
BENCHMARK (BM_ProcessCrossfadeStereo);

// The one 64-sample call that holds a whole stereo capture at 48 kHz (the press on its
// first sample), reported against the real-time duration of 64 samples.
static void BM_CaptureCallStereo48k (benchmark::State& state)
{
    const double rate = 48000.0;
    const int blockSize = 64;
    SpectralHoldEngine engine;
    engine.prepare (rate, 2);
    SpectralHoldEngine::Settings settings;
    juce::AudioBuffer<float> buffer (2, blockSize);
    double seconds = 0.0;

    for (auto _ : state)
    {
        engine.reset();
        settings.holdEngaged = false;

        for (int64_t t = 0; t < 12288; t += blockSize)
        {
            fillBlock (buffer, t, rate);
            engine.process (buffer, 0, blockSize, 2, 2, settings);
        }

        settings.holdEngaged = true;
        fillBlock (buffer, 12288, rate);

        const auto start = std::chrono::steady_clock::now();
        engine.process (buffer, 0, blockSize, 2, 2, settings);
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        state.SetIterationTime (elapsed);
        seconds += elapsed;

        if (engine.activeLayer < 0)
            state.SkipWithError ("capture did not commit within the call");
    }

    state.counters["fraction_of_block"] = seconds / (double) state.iterations() / (blockSize / rate);
}
BENCHMARK (BM_CaptureCallStereo48k)->UseManualTime()->Unit (benchmark::kMicrosecond);
