#include "EngineRun.h"

#include "AllocationCounter.h"

#include <algorithm>
#include <cmath>

namespace corvale::test
{
EngineRun::EngineRun (double sampleRate, int inputChannels, int outputChannels, int channels)
    : inputs (inputChannels), outputs (outputChannels), bufferChannels (channels)
{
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

    ScopedAllocationCount counter;
    engine.process (buffer, start, count, inputs, outputs, settings);
    allocations += counter.count();
}

ToneMeasurement measureTone (const std::vector<float>& signal, int64_t begin, int64_t end, double frequency, double sampleRate)
{
    // Four-term Blackman-Harris window: its side lobes keep the sinusoid's negative
    // frequency image out of the estimate.
    constexpr int length = 256;
    constexpr int step = 16;
    constexpr double twoPi = 6.283185307179586;

    std::vector<double> window (length);
    double windowSum = 0.0;

    for (int n = 0; n < length; ++n)
    {
        const double x = twoPi * n / length;
        window[(size_t) n] = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
        windowSum += window[(size_t) n];
    }

    std::vector<double> times, phases, amplitudes;
    const double omega = twoPi * frequency / sampleRate;

    for (int64_t start = begin; start + length <= end; start += step)
    {
        std::complex<double> sum;

        for (int n = 0; n < length; ++n)
        {
            const auto t = start + n;
            sum += window[(size_t) n] * (double) signal[(size_t) t] * std::polar (1.0, -omega * (double) t);
        }

        const double phase = std::arg (sum);

        if (! phases.empty())
        {
            double previous = phases.back();
            double unwrapped = phase;
            while (unwrapped - previous > twoPi / 2)
                unwrapped -= twoPi;
            while (unwrapped - previous < -twoPi / 2)
                unwrapped += twoPi;
            phases.push_back (unwrapped);
        }
        else
        {
            phases.push_back (phase);
        }

        times.push_back ((double) (start + length / 2) / sampleRate);
        amplitudes.push_back (2.0 * std::abs (sum) / windowSum);
    }

    // Least-squares slope of phase against time.
    const double count = (double) times.size();
    double meanT = 0.0, meanP = 0.0;
    for (size_t i = 0; i < times.size(); ++i)
    {
        meanT += times[i] / count;
        meanP += phases[i] / count;
    }

    double covariance = 0.0, variance = 0.0;
    for (size_t i = 0; i < times.size(); ++i)
    {
        covariance += (times[i] - meanT) * (phases[i] - meanP);
        variance += (times[i] - meanT) * (times[i] - meanT);
    }

    ToneMeasurement m;
    m.frequency = frequency + covariance / variance / twoPi;
    m.phase = std::remainder (meanP, twoPi);

    double total = 0.0;
    for (auto a : amplitudes)
        total += a;
    m.amplitude = total / count;

    const auto [low, high] = std::minmax_element (amplitudes.begin(), amplitudes.end());
    m.rippleDb = decibels (*high / *low);
    return m;
}

double centsBetween (double frequency, double reference) { return 1200.0 * std::log2 (frequency / reference); }

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace corvale::test
