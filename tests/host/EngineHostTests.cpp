#include "../ToneMeasurement.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvale::host;

namespace
{
constexpr double twoPi = 6.283185307179586;

// Feeds a stereo sinusoid through the plug-in block by block and records the left output.
class SineThroughPlugin
{
public:
    SineThroughPlugin (juce::AudioPluginInstance& p, double rate, double hz, int block)
        : plugin (p), sampleRate (rate), frequency (hz), blockSize (block), buffer (2, block) {}

    void run (int64_t numSamples)
    {
        juce::MidiBuffer midi;

        for (int64_t done = 0; done < numSamples; done += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto v = (float) (amplitude * std::sin (twoPi * frequency * (double) (now + i) / sampleRate));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
                input.push_back (v);
            }

            plugin.processBlock (buffer, midi);

            for (int i = 0; i < blockSize; ++i)
                output.push_back (buffer.getSample (0, i));

            now += blockSize;
        }
    }

    juce::AudioPluginInstance& plugin;
    double sampleRate, frequency;
    int blockSize;
    double amplitude = 0.5;
    int64_t now = 0;
    juce::AudioBuffer<float> buffer;
    std::vector<float> input, output;
};
} // namespace

TEST (EngineHost, AudioPassesAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto plugin = loadPlugin (rate, 256);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 256);

        // Defaults: hold off, dry level 100 %: the input comes out unchanged.
        SineThroughPlugin run (*plugin, rate, 1000.0, 256);
        run.run (static_cast<int64_t> (rate / 10));
        EXPECT_EQ (run.output, run.input);

        plugin->releaseResources();
    }
}

TEST (EngineHost, HostAutomatedHoldFreezesASine)
{
    const double rate = 48000.0;
    auto plugin = loadPlugin (rate, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (rate, 512);

    auto* hold = findParameter (*plugin, "Hold");
    auto* dry = findParameter (*plugin, "Dry Level");
    ASSERT_NE (hold, nullptr);
    ASSERT_NE (dry, nullptr);

    dry->setValue (0.0f);
    SineThroughPlugin run (*plugin, rate, 1000.0, 512);
    run.run (24576);

    hold->setValue (1.0f);
    run.run (512);
    const auto pressBlockEnd = run.now;

    // The input stops: from here on only the held layer sounds.
    run.amplitude = 0.0;
    run.run (96000);

    // 1 kHz lies between two bins of the 4096-point transform.
    const auto m = corvale::test::measureTone (run.output, pressBlockEnd + 24000, run.now, 1000.0, rate);
    EXPECT_LT (std::abs (corvale::test::centsBetween (m.frequency, 1000.0)), 0.1);
    EXPECT_LT (std::abs (corvale::test::decibels (m.amplitude / 0.5)), 0.3);
    EXPECT_LT (m.rippleDb, 0.05);
    std::cout << "held through the bundle: " << corvale::test::centsBetween (m.frequency, 1000.0) << " cent, "
              << corvale::test::decibels (m.amplitude / 0.5) << " dB, ripple " << m.rippleDb << " dB\n";

    // Released, the layer fades with the default 0.35 s release below the silence floor
    // and the output is the (silent) dry path again.
    hold->setValue (0.0f);
    run.run (5 * 48000);
    const auto tail = std::vector<float> (run.output.end() - 4800, run.output.end());
    EXPECT_TRUE (std::all_of (tail.begin(), tail.end(), [] (float x)
                              { return x == 0.0f; }));

    plugin->releaseResources();
}
