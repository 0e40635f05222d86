// Feeds arbitrary saved states to the built bundle's VST 3 component, through its setState as
// a host calls it when it opens a project or a preset file, so that the framework wrapper's
// reading of the stream and of its private block is fuzzed together with the plug-in's own
// restore. The component is made straight from the bundle's factory; setState runs on a
// thread with a 1 MB stack, as a host's UI thread may have.
//
// Every state is taken whole or refused whole: where setState answers kResultTrue, what the
// component then writes (getState) it takes again and writes as the same bytes; where it
// answers anything else, it writes what it wrote before the call. A refused state leaves the
// component as it was, so the state of an earlier input carries over to the next.
//
// An input is a 22-byte header and a payload:
//   byte 0, bits 0-1: how the state is made from the payload
//       0: the payload as it is;
//       1: the plug-in's bytes (the payload's first `split` bytes), then a private block made
//          of the rest, with its true size word;
//       2: as 1, with the header's size word;
//       3: the plug-in's bytes (the whole payload), then the private block that the wrapper
//          itself writes (the seeds are plug-in states behind this header);
//   byte 0, bit 2: the stream hides its size (a host stream of unknown length);
//   byte 0, bit 3: the short form (below) instead;
//   bytes 1-2: the most bytes the stream hands out per read (0: all at once);
//   bytes 3-10: the size word for mode 2;
//   bytes 11-14: `split`;
//   byte 15, bits 0-2: how one read of the stream misbehaves (see misreadOf), 0: none;
//   bytes 16-17: which read misbehaves, counted from 0;
//   bytes 18-21: `amount`, which the misbehaviour uses.
// Numbers are little-endian. In the short form, byte 0 is the whole header: the rest of the
// input is the value of the bypass (its type marker first), in a private tree made around it
// with its true size, behind a small plug-in state, all in one read; so that most mutations
// change the value.

#include "ThreadWithStack.h"
#include "host/BundleComponent.h"
#include "host/CraftedStates.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr size_t headerSize = 22;

corvale::host::BundleComponent* bundle = nullptr;
corvale::test::ThreadWithStack* smallStack = nullptr;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "invariant violated: %s\n", what);
    std::abort();
}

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

// The read that the header makes misbehave, and how:
//   1: it reports a negative count, -1 - (amount & 0x7fffffff);
//   2: it reports INT_MAX;
//   3: it reports more than it was asked for, by 1 + amount % 4096;
//   4: it hands out nothing and reports 0, with kResultOk;
//   5: it hands out nothing and fails (kResultFalse);
//   6: it hands out its bytes and fails (kResultFalse);
//   7: it hands out at most `amount` bytes and reports all it was asked for.
corvale::host::Misread misreadOf (const std::uint8_t* header)
{
    using Steinberg::int32;

    const auto kind = header[15] & 7;
    const auto amount = static_cast<uint32_t> (readLittleEndian (header + 18, 4));
    corvale::host::Misread misread;

    if (kind == 0)
        return misread;

    misread.atRead = static_cast<int> (readLittleEndian (header + 16, 2));

    switch (kind)
    {
        case 1:
            misread.report = [amount] (int32, int32)
            { return static_cast<int32> (-1 - static_cast<int64_t> (amount & 0x7fffffff)); };
            break;
        case 2:
            misread.report = [] (int32, int32)
            { return static_cast<int32> (INT_MAX); };
            break;
        case 3:
            misread.report = [amount] (int32 asked, int32)
            { return static_cast<int32> (std::min<int64_t> (INT_MAX, static_cast<int64_t> (asked) + 1 + amount % 4096)); };
            break;
        case 4:
            misread.handOut = 0;
            break;
        case 5:
            misread.handOut = 0;
            misread.status = Steinberg::kResultFalse;
            break;
        case 6:
            misread.status = Steinberg::kResultFalse;
            break;
        default:
            misread.handOut = amount;
            misread.report = [] (int32 asked, int32)
            { return asked; };
            break;
    }

    return misread;
}

// A host's stream that keeps what the component writes into it.
class WrittenStream : public Steinberg::IBStream
{
public:
    virtual ~WrittenStream() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;

        *object = iidEqual (iid, Steinberg::IBStream_iid) || iidEqual (iid, Steinberg::FUnknown_iid) ? this : nullptr;
        return *object != nullptr ? Steinberg::kResultOk : Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void*, Steinberg::int32, Steinberg::int32* numBytesRead) override
    {
        if (numBytesRead != nullptr)
            *numBytesRead = 0;

        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;

        const auto end = position + static_cast<size_t> (numBytes);
        bytes.resize (std::max (bytes.size(), end));
        std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (numBytes));
        position = end;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : static_cast<Steinberg::int64> (mode == kIBSeekCur ? position : bytes.size());

        if (base + offset < 0)
            return Steinberg::kInvalidArgument;

        position = static_cast<size_t> (base + offset);

        if (result != nullptr)
            *result = static_cast<Steinberg::int64> (position);

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override
    {
        if (result != nullptr)
            *result = static_cast<Steinberg::int64> (position);

        return Steinberg::kResultOk;
    }

    std::vector<char> bytes;

private:
    size_t position = 0;
};

// What the component writes for a project (getState).
std::vector<char> writtenState()
{
    WrittenStream stream;

    if (bundle->get()->getState (&stream) != Steinberg::kResultOk)
        fail ("getState failed");

    return stream.bytes;
}

Steinberg::tresult setState (corvale::host::ChunkedStream& stream)
{
    Steinberg::tresult result = Steinberg::kResultFalse;

    smallStack->call ([&]
                      { result = bundle->get()->setState (&stream); });

    return result;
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
    const bool shortForm = size > 0 && (data[0] & 8) != 0;

    if ((! shortForm && size < headerSize) || size > 1 << 20)
        return 0;

    auto stream = [&]
    {
        using namespace corvale::host;

        if (shortForm)
        {
            const auto tree = privateTree (compressedInt (1), { treeProperty ("Bypass", { data + 1, size - 1 }) });
            const auto state = withPrivateTree (framedText ("<PARAMETERS/>"), tree.getData(), tree.getSize());
            return ChunkedStream (state.getData(), state.getSize(), INT64_MAX);
        }

        const auto state = makeState (data, data + headerSize, size - headerSize);
        const auto chunk = static_cast<int64_t> (readLittleEndian (data + 1, 2));
        return ChunkedStream (state.getData(), state.getSize(), chunk == 0 ? INT64_MAX : chunk, (data[0] & 4) == 0, -1, misreadOf (data));
    }();

    const auto before = writtenState();

    if (setState (stream) != Steinberg::kResultTrue)
    {
        if (writtenState() != before)
            fail ("a refused state changed what the component writes");

        return 0;
    }

    const auto written = writtenState();
    corvale::host::ChunkedStream again (written.data(), written.size(), INT64_MAX);

    if (setState (again) != Steinberg::kResultTrue)
        fail ("the component refused the state it wrote after taking one");

    if (writtenState() != written)
        fail ("the component wrote different bytes after taking the state it wrote");

    return 0;
}
