/*
 * Checks that the loaded bundle's audio processing allocates no memory on a host's audio thread.
 * The first test shows the allocation counter also sees allocations made inside the bundle, which
 * the second test depends on. The second test runs each bus layout case through DirectProcessing
 * with prepared HostBuses. It sends hold changes by automation and by the controller parameter on
 * a separate thread, and counts allocations only in a repeat of the cycle.
 */
#include "../AllocationCounter.h"
#include "Vst3Component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace corvale::host;
using namespace Steinberg::Vst::SpeakerArr;

TEST (HostRealtime, AllocationCounterSeesTheBundlesAllocations)
{
    // The counting allocation functions are exported from the test executable, so the
    // bundle's allocations bind to them: saving the state allocates inside the bundle,
    // while this stream writes into memory that is already there.
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);

    // The 64 KiB buffer exists before counting starts, so writing into it through the stream
    // should not allocate.
    std::vector<char> memory (1 << 16);
    Steinberg::MemoryStream stream (memory.data(), static_cast<Steinberg::TSize> (memory.size()));
    long allocations = 0;
    {
        corvale::test::ScopedAllocationCount count;
        ASSERT_EQ (component->getState (&stream), Steinberg::kResultOk);
        allocations = count.count();
    }
    // A count above zero shows that allocations made in the bundle reach the counter.
    EXPECT_GT (allocations, 0);
}

namespace
{
// One layout case: the speaker arrangements set on the component, and the channel counts the
// host's buffers actually have. These can differ, as in a mono component given two host channels.
struct RealtimeCase
{
    const char* what;
    Steinberg::Vst::SpeakerArrangement input, output;
    int hostInputs, hostOutputs;
};

const RealtimeCase realtimeCases[] = {
    { "stereo", kStereo, kStereo, 2, 2 },
    { "mono", kMono, kMono, 1, 1 },
    { "Ardour 7.3 mono track, Flexible I/O", kMono, kStereo, 2, 2 },
    { "Ardour 7.3 mono track, Strict I/O", kMono, kMono, 2, 2 },
};
} // namespace

TEST (HostRealtime, ProcessAllocatesNothingOnTheAudioThread)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;
    constexpr int cycleBlocks = 400;
    // Block indices within a 400-block cycle of 128 samples, about 1.07 s at 48 kHz.
    constexpr int holdOn = 60, holdOff = 180, ccOn = 240, ccOff = 360;

    for (const auto& c : realtimeCases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = loadPlugin (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        const auto hold = parameterIdOf (*plugin, "Hold");
        const auto dry = parameterIdOf (*plugin, "Dry Level");
        // The controller parameter for MIDI channel 1, controller 64.
        const auto controller = controllerParameterId (*plugin, 1, 64);
        ASSERT_TRUE (hold.has_value() && dry.has_value() && controller.has_value());

        // Only the held layer sounds, so that it can be heard.
        ParameterChanges setup;
        setup.add (*dry, 0, 0.0);

        // Hold pressed and let go by automation, then by its MIDI controller, mid-block.
        std::vector<ParameterChanges> changes ((size_t) cycleBlocks);
        changes[(size_t) holdOn].add (*hold, 0, 1.0);
        changes[(size_t) holdOff].add (*hold, 0, 0.0);
        // Sample offsets 37 and 90 place the controller changes inside their blocks.
        changes[(size_t) ccOn].add (*controller, 37, 1.0);
        changes[(size_t) ccOff].add (*controller, 90, 0.0);

        DirectProcessing host (*plugin, c.input, c.output, sampleRate, blockSize);
        ASSERT_TRUE (host.isProcessing());
        HostBuses buses (c.hostInputs, c.hostOutputs, blockSize, sampleRate);

        long allocations = 0;
        bool allProcessed = true;
        double heldLevel = 1.0;

        // A host's audio thread: one cycle to settle, then the same cycle counted.
        std::thread audioThread ([&]
                                 {
            int64_t now = 0;

            for (int cycle = 0; cycle < 2; ++cycle)
                for (int block = 0; block < cycleBlocks; ++block, now += blockSize)
                {
                    buses.fill (now, false);
                    // The setup changes go only into the first block of the settling cycle. In the
                    // counted cycle block 0 takes changes[0], which holds nothing.
                    auto* blockChanges = cycle == 0 && block == 0 ? &setup : &changes[(size_t) block];
                    Steinberg::tresult result;
                    {
                        corvale::test::ScopedAllocationCount count;
                        result = host.process (buses.inputPointers.data(), c.hostInputs, buses.outputPointers.data(), c.hostOutputs, blockSize, blockChanges);
                        // The first cycle is not counted, so allocations made the first time a
                        // path runs do not fail the test.
                        if (cycle == 1)
                            allocations += count.count();
                    }
                    allProcessed = allProcessed && result == Steinberg::kResultOk;

                    // Blocks 81 to 179 are sampled: after the hold press, with the first 20 blocks
                    // (about 53 ms) skipped, and before the release. The lowest RMS among them
                    // must stay above 0.1.
                    if (cycle == 1 && block > holdOn + 20 && block < holdOff)
                        heldLevel = std::min (heldLevel, buses.outputRms (0));
                } });
        audioThread.join();

        EXPECT_TRUE (allProcessed);
        EXPECT_EQ (allocations, 0);
        EXPECT_GT (heldLevel, 0.1) << "the held layer sounds during the counted blocks";
    }
}
