#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// Measures a held sinusoid in a recorded signal; shared by the unit and host-level tests.
namespace corvale::test
{
// A sinusoid's measured properties over a stretch of a signal.
struct ToneMeasurement
{
    double frequency = 0.0; // Hz
    double amplitude = 0.0; // mean amplitude
    double rippleDb = 0.0; // peak-to-peak of the amplitude, in dB
    double phase = 0.0; // mean phase against cos (2 pi f t), t counted from sample 0
};

inline double centsBetween (double frequency, double reference) { return 1200.0 * std::log2 (frequency / reference); }

inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

// Measures a sinusoid near the given frequency by short-time demodulation: amplitude from
// the magnitude, frequency from the slope of the unwrapped phase.
inline ToneMeasurement measureTone (const std::vector<float>& signal, int64_t begin, int64_t end, double frequency, double sampleRate)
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

} // namespace corvale::test
