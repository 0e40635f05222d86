/*
 * Builds 56 cases, from seven signals at 48 and 96 kHz through four channel layouts, and drives
 * the engine and the reference with identical blocks and hold segments. It counts every compared
 * sample whose difference exceeds an absolute tolerance or whose engine output is not finite. A
 * Schedule places presses and releases at awkward points relative to hops and the 64-sample grid
 * and changes settings partway through. The block sizes cycle through uneven values and are split
 * wherever hold toggles. Each case except silence also requires the reference to sound after the
 * long press.
 */
#include "ReferenceHoldEngine.h"
#include "SpectralHoldEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// The engine against the plain reference computation: the same calls on the same input
// must give the same output, sample for sample, over more than ten seconds of hold with
// presses, crossfades and releases.
namespace
{
using corvale::test::ReferenceHoldEngine;

constexpr double twoPi = 6.283185307179586;
constexpr float tolerance = 1e-5f;

// Noise that can be read at any sample: a hash of the sample index and channel.
float noiseAt (int channel, int64_t t)
{
    // Each (t, channel) pair maps to a distinct index t*2 + channel, so the two channels never
    // share a value at the same t.
    auto x = static_cast<uint64_t> (t) * 2 + static_cast<uint64_t> (channel) + 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    // x >> 11 keeps 53 bits, and the division maps them into [0, 2). Subtracting one gives [-1,
    // 1).
    return static_cast<float> (static_cast<double> (x >> 11) / 4503599627370496.0 - 1.0);
}

struct SignalCase
{
    const char* name;
    // Sample t of a channel at the given rate and transform size, full scale 1.0.
    float (*sample) (int channel, int64_t t, double rate, int fftSize);
};

// bin is in cycles per fftSize samples. Bin 85 of a 4096-point transform completes 85 cycles every
// 4096 samples.
double sine (double bin, int64_t t, int fftSize)
{
    return std::sin (twoPi * bin * static_cast<double> (t) / fftSize);
}

// Clicks repeat every 2999 samples on the left and every 3699 on the right. The chord uses
// frequencies in hertz at the run's rate, not bins.
const SignalCase signalCases[] = {
    { "SineOnBin", [] (int c, int64_t t, double, int n)
      { return (float) sine (c == 0 ? 85.0 : 203.0, t, n); } },
    { "SineBetweenBins", [] (int c, int64_t t, double, int n)
      { return (float) sine (c == 0 ? 85.5 : 300.25, t, n); } },
    { "Chord", [] (int c, int64_t t, double rate, int)
      {
          const double root = c == 0 ? 220.0 : 329.63;
          double sum = 0.0;
          for (double ratio : { 1.0, 1.2599, 1.4983 })
              sum += std::sin (twoPi * root * ratio * static_cast<double> (t) / rate);
          return (float) (sum / 3.0);
      } },
    { "Noise", [] (int c, int64_t t, double, int)
      { return noiseAt (c, t); } },
    { "Click", [] (int c, int64_t t, double, int)
      { return t % (2999 + c * 700) == 0 ? 1.0f : 0.0f; } },
    { "Silence", [] (int, int64_t, double, int)
      { return 0.0f; } },
    { "NanLaced", [] (int c, int64_t t, double, int n)
      {
          // NaN is tested first, so t = 0 is NaN. Three consecutive samples in each 1013 are
          // infinite, positive on the left and negative on the right.
          if (t % 97 == 0)
              return std::numeric_limits<float>::quiet_NaN();
          if (t % 1013 < 3)
              return c == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
          return (float) (0.5 * sine (40.25, t, n)) + 0.5f * noiseAt (c, t);
      } },
};

struct Layout
{
    const char* name;
    int inputs, outputs;
};

// Two layouts have different input and output counts, which covers duplicating to stereo and
// dropping the right input.
const Layout layouts[] = { { "Mono", 1, 1 }, { "Stereo", 2, 2 }, { "MonoToStereo", 1, 2 }, { "StereoToMono", 2, 1 } };

// The hold schedule and settings over time, in samples at one rate.
class Schedule
{
public:
    Schedule (double rate, int fftSize)
    {
        auto at = [rate] (double seconds)
        { return static_cast<int64_t> (seconds * rate); };
        // A quarter of the transform: 1024 samples at 48 kHz, 2048 at 96 kHz.
        const int64_t hop = fftSize / 4;

        // At 48 kHz: pressA 12037, releaseA 31237, pressB (36037 / 64) * 64 = 36032, releaseB
        // 38432, pressC 38452, releaseC 38964, pressD 39064, releaseD 519064, pressE 567064 and
        // end 576664.
        pressA = at (0.25) + 37; // off the 64-sample grid
        const int64_t releaseA = pressA + at (0.4);
        pressB = (releaseA + at (0.1)) / 64 * 64; // on the grid, while A fades out
        const int64_t releaseB = pressB + at (0.05);
        pressC = releaseB + 20; // during the crossfade from A to B
        const int64_t releaseC = pressC + hop / 2;
        pressD = releaseC + 100; // less than a hop after C's press
        releaseD = pressD + at (10.0);
        pressE = releaseD + at (1.0); // after the held sound has ended
        end = pressE + at (0.2);

        toggles = { pressA, releaseA, pressB, releaseB, pressC, releaseC, pressD, releaseD, pressE };
    }

    bool holdAt (int64_t t) const
    {
        // Counts the toggles at or before t, and an odd count means held. Hold is on at pressA
        // itself, and after pressE the count of nine keeps it on to the end.
        return (std::upper_bound (toggles.begin(), toggles.end(), t) - toggles.begin()) % 2 == 1;
    }

    // Settings for the block that starts at t; they change a few times during the run.
    SpectralHoldEngine::Settings settingsAt (int64_t t) const
    {
        SpectralHoldEngine::Settings s;
        s.dry = t < pressD ? 0.5f : 0.0f;
        s.effect = t < pressD + (releaseD - pressD) / 2 ? 1.0f : 1.25f;
        s.attackSeconds = t < pressC ? 0.2f : 0.03f;
        s.releaseSeconds = t < releaseD ? 0.3f : 0.05f;
        return s;
    }

    int64_t pressA, pressB, pressC, pressD, releaseD, pressE, end;
    std::vector<int64_t> toggles;
};

struct EquivalenceCase
{
    const SignalCase* signal;
    double rate;
    const Layout* layout;
};

std::string describe (const EquivalenceCase& c)
{
    return std::string (c.signal->name) + "_" + std::to_string ((int) c.rate) + "Hz_" + c.layout->name;
}

// Gives names such as SineOnBin_48000Hz_Mono, distinct for every case.
std::string caseName (const testing::TestParamInfo<EquivalenceCase>& info)
{
    return describe (info.param);
}

// gtest finds it by argument-dependent lookup when printing a case.
[[maybe_unused]] void PrintTo (const EquivalenceCase& c, std::ostream* os)
{
    *os << describe (c);
}

std::vector<EquivalenceCase> allCases()
{
    std::vector<EquivalenceCase> cases;

    for (const auto& signal : signalCases)
        for (double rate : { 48000.0, 96000.0 })
            for (const auto& layout : layouts)
                cases.push_back ({ &signal, rate, &layout });

    return cases;
}

class SpectralHoldEngineEquivalence : public testing::TestWithParam<EquivalenceCase>
{
};
} // namespace

TEST_P (SpectralHoldEngineEquivalence, MatchesTheReferenceSampleForSample)
{
    const auto& c = GetParam();
    // Matches the transform size the schedule and the bin-based sines are built for.
    const int fftSize = c.rate > 50000.0 ? 8192 : 4096;
    const int inputs = c.layout->inputs;
    const int outputs = c.layout->outputs;
    const int channels = std::max (inputs, outputs);
    const Schedule schedule (c.rate, fftSize);

    SpectralHoldEngine engine;
    ReferenceHoldEngine reference;
    engine.prepare (c.rate, inputs);
    reference.prepare (c.rate, inputs);

    // Resized for each block with no content kept and reallocation avoided. The largest block,
    // 500, fits in 512.
    juce::AudioBuffer<float> engineBuffer (channels, 512), referenceBuffer (channels, 512);

    // Blocks of varying sizes, split into segments wherever the hold changes, as the
    // processor does.
    const int blockSizes[] = { 128, 37, 256, 1, 64, 500, 200 };
    float worst = 0.0f;
    int64_t worstAt = -1;
    int64_t failures = 0;
    bool heard = false;

    for (int64_t now = 0, b = 0; now < schedule.end; ++b)
    {
        // The last block is clipped so the run stops exactly at schedule.end.
        const int count = (int) std::min<int64_t> (blockSizes[b % 7], schedule.end - now);
        // Read once at the block start, so a settings change takes effect at the first block
        // boundary at or after its time.
        const auto settings = schedule.settingsAt (now);

        for (auto* buffer : { &engineBuffer, &referenceBuffer })
        {
            buffer->setSize (channels, count, false, false, true);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < count; ++i)
                    buffer->setSample (ch, i, ch < inputs ? c.signal->sample (ch, now + i, c.rate, fftSize) : 0.0f);
        }

        // Both engines receive identical calls, so their states stay in step.
        auto processSegment = [&] (int start, int length, bool hold)
        {
            auto s = settings;
            s.holdEngaged = hold;
            engine.process (engineBuffer, start, length, inputs, outputs, s);
            reference.process (referenceBuffer, start, length, inputs, outputs, s);
        };

        int start = 0;
        bool hold = schedule.holdAt (now);

        // A toggle at sample i closes the segment [start, i). With a toggle at now + 5, the block
        // runs as [0, 5) and then [5, count).
        for (int i = 1; i < count; ++i)
        {
            if (schedule.holdAt (now + i) != hold)
            {
                processSegment (start, i - start, hold);
                start = i;
                hold = ! hold;
            }
        }

        processSegment (start, count - start, hold);

        // At most two output channels are compared.
        for (int ch = 0; ch < std::min (outputs, 2); ++ch)
        {
            for (int i = 0; i < count; ++i)
            {
                const float a = engineBuffer.getSample (ch, i);
                const float r = referenceBuffer.getSample (ch, i);
                const float error = std::abs (a - r);
                heard |= r != 0.0f && now + i >= schedule.pressD;

                // Written negated so a NaN difference, including inf minus inf, counts as a
                // failure.
                if (! std::isfinite (a) || ! (error <= tolerance))
                    ++failures;

                // A NaN error also passes this test, so it is recorded as the worst.
                if (! (error <= worst))
                {
                    worst = error;
                    worstAt = now + i;
                }
            }
        }

        now += count;
    }

    EXPECT_EQ (failures, 0) << "largest difference " << worst << " at sample " << worstAt;
    std::ostringstream largest;
    largest << std::scientific << worst;
    // Written into gtest's result output for each case.
    RecordProperty ("largest_difference", largest.str());

    // Silence can never sound, so only the other signals must be heard.
    if (std::string (c.signal->name) != "Silence")
    {
        EXPECT_TRUE (heard) << "the held layer never sounded";
    }
}

INSTANTIATE_TEST_SUITE_P (Signals, SpectralHoldEngineEquivalence, testing::ValuesIn (allCases()), caseName);
