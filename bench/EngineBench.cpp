// Speed figures of the spectral hold engine, each printed (in the label at the end of its
// line) beside its target. Run pinned to one core on a quiet machine:
//
//     taskset -c 2 build/bench/corvale_bench
//
// Capture and step figures are medians and maxima over many captures; real-time factors
// are medians over 25 rounds of 100 blocks of 512 samples. The first preparation needs a
// process of its own per figure: the benchmark runs this executable again for each, and
// there also compares the transforms' speed with plans that FFTW measures afresh.

#include "SpectralHoldEngine.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

double maximum (const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element (v.begin(), v.end());
}

std::string format (const char* pattern, ...) __attribute__ ((format (printf, 1, 2)));

std::string format (const char* pattern, ...)
{
    char text[512];
    va_list args;
    va_start (args, pattern);
    std::vsnprintf (text, sizeof (text), pattern, args);
    va_end (args);
    return text;
}

//==============================================================================
// A stereo input: two sinusoids per side plus a little noise, looped.
class TestSignal
{
public:
    explicit TestSignal (double rate)
    {
        constexpr double twoPi = 6.283185307179586;
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-0.05f, 0.05f);

        for (int c = 0; c < 2; ++c)
        {
            samples[c].resize (length);

            for (size_t i = 0; i < length; ++i)
            {
                const auto t = static_cast<double> (i) / rate;
                samples[c][i] = static_cast<float> (0.3 * std::sin (twoPi * (220.0 + 110.0 * c) * t) + 0.2 * std::sin (twoPi * 1234.5 * t)) + noise (random);
            }
        }
    }

    void fill (juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int done = 0; done < numSamples;)
        {
            const int part = std::min (numSamples - done, static_cast<int> (length - position));

            for (int c = 0; c < 2; ++c)
                std::copy_n (samples[c].data() + position, part, buffer.getWritePointer (c) + done);

            done += part;
            position = (position + (size_t) part) % length;
        }
    }

private:
    static constexpr size_t length = 65536;
    std::vector<float> samples[2];
    size_t position = 0;
};

// Input history for a capture: more than the N + hop samples that it analyses.
constexpr int historySamples = 12288;

// Drives one stereo engine the way the processor does for blocks without hold changes.
struct Rig
{
    Rig (double sampleRate, float attackSeconds = 0.025f)
        : rate (sampleRate), signal (sampleRate)
    {
        engine.prepare (rate, 2);
        settings.dry = 0.0f;
        settings.effect = 1.0f;
        settings.attackSeconds = attackSeconds;
    }

    void run (int numSamples, int blockSize, bool hold)
    {
        settings.holdEngaged = hold;

        while (numSamples > 0)
        {
            const int count = std::min (blockSize, numSamples);
            block (count);
            numSamples -= count;
        }
    }

    // One call of count samples with the current settings.
    void block (int count)
    {
        buffer.setSize (2, count, false, false, true);
        signal.fill (buffer, count);
        engine.process (buffer, 0, count, 2, 2, settings);
    }

    bool outputSounds (int count) const { return buffer.getMagnitude (0, count) > 0.0f; }

    // Feeds input history without hold, then times the call of blockSize samples that
    // begins with a press.
    double timePress (int blockSize)
    {
        run (historySamples, 64, false);
        settings.holdEngaged = true;
        const auto start = Clock::now();
        block (blockSize);
        return secondsSince (start);
    }

    double rate;
    TestSignal signal;
    SpectralHoldEngine engine;
    SpectralHoldEngine::Settings settings;
    juce::AudioBuffer<float> buffer { 2, 512 };
};

constexpr int roundBlocks = 100;
constexpr int roundBlockSize = 512;
constexpr int rounds = 25;

// " MISSED" behind a figure that misses its target.
std::string targetText (double value, double target, bool atMost)
{
    return (atMost ? value <= target : value >= target) ? "" : " MISSED";
}

// Records the time of one capture; a capture whose layer does not sound ends the benchmark.
void recordCapture (benchmark::State& state, std::vector<double>& times, double seconds, bool sounded)
{
    state.SetIterationTime (seconds);
    times.push_back (seconds);

    if (! sounded)
        state.SkipWithError ("the captured layer did not sound");
}

// Times rounds of 100 blocks of 512 samples; returns the real-time factor of each round.
template <typename Setup>
std::vector<double> realTimeRounds (benchmark::State& state, Rig& rig, Setup&& setupRound)
{
    std::vector<double> factors;

    for (auto _ : state)
    {
        setupRound();
        const auto start = Clock::now();

        for (int b = 0; b < roundBlocks; ++b)
        {
            rig.block (roundBlockSize);
            benchmark::DoNotOptimize (rig.buffer.getReadPointer (0));
        }

        const double elapsed = secondsSince (start);
        state.SetIterationTime (elapsed);
        factors.push_back ((double) (roundBlocks * roundBlockSize) / rig.rate / elapsed);
    }

    return factors;
}

void labelRealTime (benchmark::State& state, const std::vector<double>& factors, double target)
{
    const double m = median (factors);

    if (target > 0.0)
        state.SetLabel (format ("%.0fx real time (median of %zu rounds; target >= %.0fx)%s", m, factors.size(), target, targetText (m, target, false).c_str()));
    else
        state.SetLabel (format ("%.0fx real time (median of %zu rounds; no target)", m, factors.size()));
}
} // namespace

//==============================================================================
// The call that holds the press and, at 44.1/48 kHz, the whole stereo capture, timed as a
// fraction of its block's real-time duration. Each capture starts from a reset engine fed
// with enough input; no layer sounds before the press.
static void BM_CaptureCall (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    Rig rig (rate);
    std::vector<double> seconds;

    for (auto _ : state)
    {
        rig.engine.reset();
        const double elapsed = rig.timePress (blockSize);
        recordCapture (state, seconds, elapsed, rig.outputSounds (blockSize));
    }

    const double blockSeconds = blockSize / rate;
    const double m = median (seconds) / blockSeconds;
    const double x = maximum (seconds) / blockSeconds;

    if (rate == 48000.0 && blockSize == 64)
        state.SetLabel (format ("median %.3f, max %.3f of the block (targets <= 0.10, <= 0.15)%s", m, x, (targetText (m, 0.10, true) + targetText (x, 0.15, true)).c_str()));
    else
        state.SetLabel (format ("median %.3f, max %.3f of the block (no target)", m, x));
}
BENCHMARK (BM_CaptureCall)
    ->ArgsProduct ({ { 44100, 48000 }, { 32, 64, 128 } })
    ->ArgNames ({ "rate", "block" })
    ->Iterations (100)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

// The same capture call, each time on a newly constructed and prepared engine.
static void BM_CaptureCallFreshEngine (benchmark::State& state)
{
    const double rate = 48000.0;
    const int blockSize = 64;
    std::vector<double> seconds;

    for (auto _ : state)
    {
        Rig rig (rate);
        const double elapsed = rig.timePress (blockSize);
        recordCapture (state, seconds, elapsed, rig.outputSounds (blockSize));
    }

    const double blockSeconds = blockSize / rate;
    const double m = median (seconds) / blockSeconds;
    const double x = maximum (seconds) / blockSeconds;
    state.SetLabel (format ("median %.3f, max %.3f of a 64-sample block (target: the capture maximum, <= 0.15)%s", m, x, targetText (x, 0.15, true).c_str()));
}
BENCHMARK (BM_CaptureCallFreshEngine)->Iterations (50)->UseManualTime()->Unit (benchmark::kMicrosecond);

// At 88.2/96 kHz the capture is spread over 64-sample steps: the most expensive 64-sample
// call of each stereo capture (press on the step grid, no layer sounding before).
static void BM_CaptureWorstStep (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = 64;
    Rig rig (rate);
    std::vector<double> worst;

    for (auto _ : state)
    {
        rig.engine.reset();
        rig.run (historySamples, blockSize, false);
        rig.settings.holdEngaged = true;
        double capture = 0.0;

        // The stereo capture commits 1728 samples after its begin.
        for (int step = 0; step < 30; ++step)
        {
            const auto start = Clock::now();
            rig.block (blockSize);
            capture = std::max (capture, secondsSince (start));
        }

        recordCapture (state, worst, capture, rig.outputSounds (blockSize));
    }

    const double blockSeconds = blockSize / rate;
    const double m = median (worst) / blockSeconds;
    state.SetLabel (format ("worst step: median %.3f, max %.3f of a 64-sample block (target: median <= 0.10)%s", m, maximum (worst) / blockSeconds, targetText (m, 0.10, true).c_str()));
}
BENCHMARK (BM_CaptureWorstStep)
    ->Arg (88200)
    ->Arg (96000)
    ->ArgName ("rate")
    ->Iterations (50)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

//==============================================================================
// A stereo layer held for a second (its attack settled), then timed.
static void BM_HeldStereoLayer (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    Rig rig (rate);
    rig.run (historySamples, roundBlockSize, false);
    rig.run ((int) rate, roundBlockSize, true);

    if (! rig.outputSounds (roundBlockSize))
        state.SkipWithError ("no held layer");

    const auto factors = realTimeRounds (state, rig, [] {});
    labelRealTime (state, factors, rate == 48000.0 ? 1200.0 : 0.0);
}
BENCHMARK (BM_HeldStereoLayer)->Arg (48000)->Arg (96000)->ArgName ("rate")->Iterations (rounds)->UseManualTime()->Unit (benchmark::kMillisecond);

// Two stereo layers crossfading: a press, a release and a press again with a 2 s attack,
// so the crossfade lasts 2 s and outlasts each timed round.
static void BM_CrossfadeStereo (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    Rig rig (rate, 2.0f);

    auto setupRound = [&rig]
    {
        rig.engine.reset();
        rig.run (historySamples, 64, false);
        rig.run (4096, 64, true);
        rig.run (64, 64, false);
        rig.run (2048, 64, true);
    };

    const auto factors = realTimeRounds (state, rig, setupRound);
    labelRealTime (state, factors, rate == 48000.0 ? 600.0 : 0.0);
}
BENCHMARK (BM_CrossfadeStereo)->Arg (48000)->Arg (96000)->ArgName ("rate")->Iterations (rounds)->UseManualTime()->Unit (benchmark::kMillisecond);

// No hold: the smoothed dry path only.
static void BM_DryPath (benchmark::State& state)
{
    Rig rig (48000.0);
    rig.settings.dry = 1.0f;
    rig.run (historySamples, roundBlockSize, false);

    const auto factors = realTimeRounds (state, rig, [] {});
    const double blockMicroseconds = roundBlockSize / rig.rate / median (factors) * 1e6;
    state.SetLabel (format ("%.2f us per 512-sample block (no target)", blockMicroseconds));
}
BENCHMARK (BM_DryPath)->Iterations (rounds)->UseManualTime()->Unit (benchmark::kMillisecond);

//==============================================================================
// The first preparation in a process: each iteration runs this executable again with
// --first-preparation=<rate>, which prepares one engine, times its first capture and
// compares the transforms it got with freshly measured FFTW_MEASURE plans.
namespace
{
constexpr const char* childOption = "--first-preparation=";

// Times the raw transforms of the plans that FFTW's current wisdom gives (those that
// RealFft was built with) against plans measured afresh on the same arrays, in
// alternating batches so that both see the same machine.
std::map<std::string, double> compareTransforms (int n)
{
    auto* real = static_cast<float*> (fftwf_malloc (sizeof (float) * (size_t) n));
    auto* complex = static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * (size_t) (n / 2 + 1)));
    auto* bins = reinterpret_cast<float*> (complex);
    std::fill (real, real + n, 0.0f);
    std::fill (bins, bins + n + 2, 0.0f);

    const unsigned usedFlags = FFTW_MEASURE | FFTW_WISDOM_ONLY;
    auto* usedForward = fftwf_plan_dft_r2c_1d (n, real, complex, usedFlags);
    auto* usedInverse = fftwf_plan_dft_c2r_1d (n, complex, real, usedFlags);
    fftwf_forget_wisdom();
    auto* measuredForward = fftwf_plan_dft_r2c_1d (n, real, complex, FFTW_MEASURE);
    auto* measuredInverse = fftwf_plan_dft_c2r_1d (n, complex, real, FFTW_MEASURE);

    // Fresh, bounded input before every transform (the inverse overwrites its input); the
    // time of the copies alone is taken off.
    std::vector<float> signalData ((size_t) n), spectrumData ((size_t) n + 2);
    for (size_t k = 0; k < signalData.size(); ++k)
        signalData[k] = (float) (k % 101) * 0.01f - 0.5f;
    for (size_t k = 0; k < spectrumData.size(); ++k)
        spectrumData[k] = (float) (k % 97) * 0.01f - 0.5f;

    auto batch = [&] (fftwf_plan plan, bool forward)
    {
        constexpr int count = 20;
        const auto start = Clock::now();

        for (int i = 0; i < count; ++i)
        {
            if (forward)
                std::copy (signalData.begin(), signalData.end(), real);
            else
                std::copy (spectrumData.begin(), spectrumData.end(), bins);

            if (plan == nullptr)
                benchmark::ClobberMemory();
            else if (forward)
                fftwf_execute_dft_r2c (plan, real, complex);
            else
                fftwf_execute_dft_c2r (plan, complex, real);
        }

        return secondsSince (start) / count;
    };

    std::map<std::string, std::vector<double>> times;

    if (usedForward != nullptr && usedInverse != nullptr && measuredForward != nullptr && measuredInverse != nullptr)
    {
        for (int round = 0; round < 200; ++round)
        {
            times["copy_forward"].push_back (batch (nullptr, true));
            times["used_forward"].push_back (batch (usedForward, true));
            times["measure_forward"].push_back (batch (measuredForward, true));
            times["copy_inverse"].push_back (batch (nullptr, false));
            times["used_inverse"].push_back (batch (usedInverse, false));
            times["measure_inverse"].push_back (batch (measuredInverse, false));
        }
    }

    for (auto* plan : { usedForward, usedInverse, measuredForward, measuredInverse })
        if (plan != nullptr)
            fftwf_destroy_plan (plan);

    fftwf_free (complex);
    fftwf_free (real);

    std::map<std::string, double> result;

    for (const char* direction : { "forward", "inverse" })
    {
        const double copy = median (times[std::string ("copy_") + direction]);

        for (const char* plans : { "used_", "measure_" })
        {
            const auto name = plans + std::string (direction);
            result[name] = median (times[name]) - copy;
        }
    }

    return result;
}

int runFirstPreparation (double rate)
{
    {
        SpectralHoldEngine engine;
        const auto start = Clock::now();
        engine.prepare (rate, 2);
        std::printf ("prepare_ms %.4f\n", secondsSince (start) * 1e3);
    }

    // The first capture in the process, on an engine prepared afresh.
    auto rig = std::make_unique<Rig> (rate);

    std::printf ("first_call_us %.2f\n", rig->timePress (64) * 1e6);

    for (const auto& [name, seconds] : compareTransforms (rate > 50000.0 ? 8192 : 4096))
        std::printf ("%s_us %.4f\n", name.c_str(), seconds * 1e6);

    return 0;
}

std::map<std::string, double> runChild (double rate)
{
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    std::map<std::string, double> values;

    if (! child.start (juce::StringArray { executable, juce::String (childOption) + juce::String (rate, 1) }))
        return values;

    const auto lines = juce::StringArray::fromLines (child.readAllProcessOutput());

    for (const auto& line : lines)
        if (line.containsChar (' '))
            values[line.upToFirstOccurrenceOf (" ", false, false).toStdString()] = line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();

    return values;
}
} // namespace

static void BM_FirstPreparationInAProcess (benchmark::State& state)
{
    const double rate = state.range (0) == 8192 ? 96000.0 : 48000.0;
    std::map<std::string, std::vector<double>> figures;

    for (auto _ : state)
    {
        const auto values = runChild (rate);

        if (values.count ("prepare_ms") == 0)
        {
            state.SkipWithError ("the child process failed");
            break;
        }

        for (const auto& [name, value] : values)
            figures[name].push_back (value);

        state.SetIterationTime (values.at ("prepare_ms") * 1e-3);
    }

    auto ratio = [&] (const char* direction)
    {
        const auto used = figures[std::string ("used_") + direction + "_us"];
        const auto measured = figures[std::string ("measure_") + direction + "_us"];
        return used.empty() || measured.empty() ? 0.0 : median (used) / median (measured);
    };

    const double prepare = median (figures["prepare_ms"]);
    const double forward = ratio ("forward");
    const double inverse = ratio ("inverse");
    const double firstCall = median (figures["first_call_us"]) * 1e-6 / (64.0 / rate);

    auto label = format ("prepare median %.1f ms, max %.1f ms (target <= 50 ms)%s; transform time %.3fx forward, %.3fx inverse of FFTW_MEASURE's (target <= 1.10x)%s",
                         prepare,
                         maximum (figures["prepare_ms"]),
                         targetText (prepare, 50.0, true).c_str(),
                         forward,
                         inverse,
                         (targetText (forward, 1.10, true) + targetText (inverse, 1.10, true)).c_str());

    // At 44.1/48 kHz the first capture runs whole within its call.
    if (rate < 50000.0)
        label += format ("; first capture in the process %.3f of a 64-sample block", firstCall);

    state.SetLabel (label);
}
BENCHMARK (BM_FirstPreparationInAProcess)->Arg (4096)->Arg (8192)->ArgName ("N")->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

//==============================================================================
int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], childOption, std::strlen (childOption)) == 0)
            return runFirstPreparation (std::atof (argv[i] + std::strlen (childOption)));

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
