// Feeds arbitrary saved states to the built bundle's VST 3 component, through its setState as
// a host calls it when it opens a project or a preset file, so that the framework wrapper's
// reading of the stream and of its private block is fuzzed together with the plug-in's own
// restore. The component is made straight from the bundle's factory; setState runs on a
// thread with a 1 MB stack, as a host's UI thread may have.
//
// An input is a 15-byte header and a payload:
//   byte 0, bits 0-1: how the state is made from the payload
//       0: the payload as it is;
//       1: the plug-in's bytes (the payload's first `split` bytes), then a private block made
//          of the rest, with its true size word;
//       2: as 1, with the header's size word;
//       3: the plug-in's bytes (the whole payload), then the private block that the wrapper
//          itself writes (the seeds are plug-in states behind this header);
//   byte 0, bit 2: the stream hides its size (a host stream of unknown length);
//   bytes 1-2: the most bytes the stream hands out per read (0: all at once);
//   bytes 3-10: the size word for mode 2;
//   bytes 11-14: `split`.

#include "ThreadWithStack.h"
#include "host/BundleComponent.h"
#include "host/CraftedStates.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr size_t headerSize = 15;

corvale::host::BundleComponent* bundle = nullptr;
corvale::test::ThreadWithStack* smallStack = nullptr;

uint64_t readLittleEndian (const std::uint8_t* bytes, int count)
{
    uint64_t value = 0;

    for (int i = count; --i >= 0;)
        value = (value << 8) | bytes[i];

    return value;
}

juce::MemoryBlock makeState (const std::uint8_t* header, const std::uint8_t* payload, size_t size)
{
    using namespace corvale::host;

    const auto mode = header[0] & 3;
    const auto split = std::min<size_t> (readLittleEndian (header + 11, 4), size);

    if (mode == 0)
        return { payload, size };

    if (mode == 3)
        return withPrivateBlock ({ payload, size }, false);

    auto state = withPrivateTree ({ payload, split }, payload + split, size - split);

    if (mode == 2)
        setPrivateSizeWord (state, readLittleEndian (header + 3, 8));

    return state;
}
} // namespace

// The entry points that libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    bundle = new corvale::host::BundleComponent (CORVALE_VST3_MODULE);

    if (bundle->get() == nullptr)
    {
        std::fprintf (stderr, "the bundle's component could not be made: %s\n", CORVALE_VST3_MODULE);
        std::abort();
    }

    smallStack = new corvale::test::ThreadWithStack (1 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < headerSize || size > 1 << 20)
        return 0;

    const auto state = makeState (data, data + headerSize, size - headerSize);
    const auto chunk = static_cast<int64_t> (readLittleEndian (data + 1, 2));
    corvale::host::ChunkedStream stream (state.getData(), state.getSize(), chunk == 0 ? INT64_MAX : chunk, (data[0] & 4) == 0);

    smallStack->call ([&]
                      { bundle->get()->setState (&stream); });
    return 0;
}
