/*
 * Loads the plug-in once per arrangement case, sets the case's speaker arrangements through
 * DirectProcessing, and then processes with the host's own channel counts. The first 16 blocks
 * check that the dry signal reaches each arranged output bit for bit and that every other output
 * is silent. Hold is then automated, and the next 24 blocks check that the held layer keeps
 * sounding on each arranged output and that every other output stays at zero.
 */
#include "Vst3Component.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvale::host;
using namespace Steinberg::Vst::SpeakerArr;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 1024;
struct ArrangementCase
{
    const char* what;
    Steinberg::Vst::SpeakerArrangement input, output;
    int hostInputs, hostOutputs; // 0: the channel count getBusInfo reported at load
    // False expects every output to stay silent, both dry and held.
    bool plays;
};

// Ardour 7.3 narrows a mono track's buses but keeps passing the channel counts that
// getBusInfo reported at load (two in, two out).
const ArrangementCase arrangementCases[] = {
    { "Ardour 7.3 mono track, Flexible I/O: mono in, stereo out, two-channel buses", kMono, kStereo, 0, 0, true },
    { "Ardour 7.3 mono track, Strict I/O: mono in, mono out, two-channel buses", kMono, kMono, 0, 0, true },
    { "mono in, mono out, buses as arranged", kMono, kMono, 1, 1, true },
    { "mono in, stereo out, buses as arranged", kMono, kStereo, 1, 2, true },
    { "stereo, buses as arranged", kStereo, kStereo, 2, 2, true },
    { "stereo, one-channel buses: refused, silent", kStereo, kStereo, 1, 1, false },
};
} // namespace

TEST (HostBusArrangements, DryPassesAndHoldSoundsWhateverChannelCountsTheHostPasses)
{
    for (const auto& c : arrangementCases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = loadPlugin (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        const auto hold = parameterIdOf (*plugin, "Hold");
        ASSERT_TRUE (hold.has_value());

        DirectProcessing host (*plugin, c.input, c.output, sampleRate, blockSize);
        ASSERT_TRUE (host.isProcessing());
        // Every case must report two channels at load and accept its arrangement; a case can only
        // fail later, when it processes with the host's counts.
        EXPECT_EQ (host.loadInputChannels, 2);
        EXPECT_EQ (host.loadOutputChannels, 2);
        EXPECT_EQ (host.arrangementResult, Steinberg::kResultTrue);

        // Zero takes the load-time counts, so the Ardour cases pass two channels in and two out
        // around a mono layout.
        const auto hostInputs = c.hostInputs > 0 ? c.hostInputs : host.loadInputChannels;
        const auto hostOutputs = c.hostOutputs > 0 ? c.hostOutputs : host.loadOutputChannels;
        const auto layoutInputs = getChannelCount (c.input);
        const auto layoutOutputs = getChannelCount (c.output);
        HostBuses buses (hostInputs, hostOutputs, blockSize, sampleRate);

        // The dry signal: each arranged output carries its input (a mono input on every
        // output), bit for bit; the host's channels beyond the arrangement carry silence.
        constexpr int pressBlock = 16;
        bool dryExact = true, extraSilent = true;

        for (int block = 0; block < pressBlock; ++block)
        {
            // The sample offset keeps the signal continuous from block to block.
            buses.fill (block * blockSize, false);
            ASSERT_EQ (host.process (buses.inputPointers.data(), hostInputs, buses.outputPointers.data(), hostOutputs, blockSize), Steinberg::kResultOk);

            for (int ch = 0; ch < hostOutputs; ++ch)
            {
                // A mono layout feeds every output from input 0; otherwise output ch is compared
                // with input ch.
                const auto* source = buses.inputCopy[(size_t) (layoutInputs == 1 ? 0 : ch)].data();
                // Outputs beyond the layout, and all outputs of a case that does not play, must
                // hold exact zeros.
                const auto arranged = ch < layoutOutputs && c.plays;

                for (int i = 0; i < blockSize; ++i)
                {
                    if (arranged)
                        dryExact = dryExact && buses.output ((size_t) ch)[i] == source[i];
                    else
                        extraSilent = extraSilent && buses.output ((size_t) ch)[i] == 0.0f;
                }
            }
        }

        EXPECT_TRUE (dryExact);
        EXPECT_TRUE (extraSilent);

        // Hold, automated at the block where the input stops: the held layer sounds on.
        ParameterChanges press;
        // Offset 0 puts the press on the first sample of block 16.
        press.add (*hold, 0, 1.0);
        // The starting values give way to the first measured level, since RMS of these outputs
        // lies between 0 and 1.
        std::vector<double> quietest ((size_t) hostOutputs, 1.0), loudest ((size_t) hostOutputs, 0.0);

        // The 24 blocks of 1024 samples make 24576 samples, about 0.51 s at 48 kHz.
        for (int block = pressBlock; block < pressBlock + 24; ++block)
        {
            buses.fill (block * blockSize, true);
            ASSERT_EQ (host.process (buses.inputPointers.data(), hostInputs, buses.outputPointers.data(), hostOutputs, blockSize, block == pressBlock ? &press : nullptr),
                       Steinberg::kResultOk);

            for (size_t ch = 0; ch < (size_t) hostOutputs; ++ch)
            {
                const auto level = buses.outputRms (ch);
                loudest[ch] = std::max (loudest[ch], level);
                if (block >= pressBlock + 4) // past the attack
                    quietest[ch] = std::min (quietest[ch], level);
            }
        }

        for (int ch = 0; ch < hostOutputs; ++ch)
        {
            SCOPED_TRACE (ch);
            // Unarranged or silent outputs are held to zero over every block, the attack blocks
            // included.
            if (ch < layoutOutputs && c.plays)
                EXPECT_GT (quietest[(size_t) ch], 0.1);
            else
                EXPECT_EQ (loudest[(size_t) ch], 0.0);
        }
    }
}
