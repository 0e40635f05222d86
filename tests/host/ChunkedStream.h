#pragma once

#include <juce_core/juce_core.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace corvale::host
{
// A host's stream over bytes in memory, as a host hands a saved state to the component. Each
// read hands out at most `chunk` bytes (IBStream lets a stream hand out fewer bytes than
// asked for); it reports its size (ISizeableStream) like a file or memory stream, or hides
// it like a stream of unknown length.
class ChunkedStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    ChunkedStream (std::vector<char> bytesIn, int64_t chunkIn, bool sizeableIn = true)
        : bytes (std::move (bytesIn)), chunk (std::max<int64_t> (1, chunkIn)), sizeable (sizeableIn) {}

    ChunkedStream (const void* data, size_t size, int64_t chunkIn, bool sizeableIn = true)
        : ChunkedStream (std::vector<char> (static_cast<const char*> (data), static_cast<const char*> (data) + size), chunkIn, sizeableIn) {}

    virtual ~ChunkedStream() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;

        if (iidEqual (iid, Steinberg::IBStream_iid) || iidEqual (iid, Steinberg::FUnknown_iid))
            *object = static_cast<Steinberg::IBStream*> (this);
        else if (sizeable && iidEqual (iid, Steinberg::ISizeableStream_iid))
            *object = static_cast<Steinberg::ISizeableStream*> (this);
        else
            *object = nullptr;

        return *object != nullptr ? Steinberg::kResultOk : Steinberg::kNoInterface;
    }

    // Lives on the caller's stack or heap; the component holds it only during the call.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto count = std::clamp<int64_t> (std::min<int64_t> (numBytes, chunk), 0, size() - position);
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));

        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<Steinberg::int32> (count);

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kNotImplemented; }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? position : size());

        if (base + offset < 0 || base + offset > size())
            return Steinberg::kInvalidArgument;

        position = base + offset;

        if (result != nullptr)
            *result = position;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override
    {
        if (result != nullptr)
            *result = position;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& result) override
    {
        result = size();
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

private:
    int64_t size() const { return static_cast<int64_t> (bytes.size()); }

    std::vector<char> bytes;
    int64_t chunk;
    bool sizeable;
    int64_t position = 0;
};
} // namespace corvale::host
