#pragma once

#include <juce_core/juce_core.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace corvale::host
{
// One read of a host stream that breaks its contract, or fails.
struct Misread
{
    int atRead = -1; // which read, counted from 0; -1: none
    int64_t handOut = -1; // the bytes it hands out (at most what was asked for and is left); -1: as usual
    // The count it reports, from what was asked for and what it handed out; empty: the truth.
    std::function<Steinberg::int32 (Steinberg::int32 asked, Steinberg::int32 handedOut)> report;
    Steinberg::tresult status = Steinberg::kResultOk;
};

// A host's stream over bytes in memory, as a host hands a saved state to the component. Each
// read hands out at most `chunk` bytes (IBStream lets a stream hand out fewer bytes than
// asked for); it reports its size (ISizeableStream) like a file or memory stream, or hides
// it like a stream of unknown length. It may be longer than its bytes, which then repeat,
// so that a stream of gigabytes costs no memory, and one of its reads may misbehave.
class ChunkedStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    ChunkedStream (std::vector<char> bytesIn, int64_t chunkIn, bool sizeableIn = true, int64_t lengthIn = -1, Misread misreadIn = {})
        : bytes (std::move (bytesIn)),
          chunk (std::max<int64_t> (1, chunkIn)),
          sizeable (sizeableIn),
          length (lengthIn < 0 ? static_cast<int64_t> (bytes.size()) : lengthIn),
          misread (std::move (misreadIn))
    {
    }

    ChunkedStream (const void* data, size_t size, int64_t chunkIn, bool sizeableIn = true, int64_t lengthIn = -1, Misread misreadIn = {})
        : ChunkedStream (std::vector<char> (static_cast<const char*> (data), static_cast<const char*> (data) + size), chunkIn, sizeableIn, lengthIn, std::move (misreadIn)) {}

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
        const bool misreading = reads++ == misread.atRead;
        auto count = std::clamp<int64_t> (std::min<int64_t> (numBytes, chunk), 0, length - position);

        if (misreading && misread.handOut >= 0)
            count = std::clamp<int64_t> (misread.handOut, 0, std::min<int64_t> (numBytes, length - position));

        for (int64_t done = 0; done < count && ! bytes.empty();)
        {
            const auto offset = static_cast<size_t> ((position + done) % static_cast<int64_t> (bytes.size()));
            const auto piece = std::min<int64_t> (count - done, static_cast<int64_t> (bytes.size() - offset));
            std::memcpy (static_cast<char*> (buffer) + done, bytes.data() + offset, static_cast<size_t> (piece));
            done += piece;
        }

        position += count;
        handedOut += count;
        const auto counted = static_cast<Steinberg::int32> (count);

        if (numBytesRead != nullptr)
            *numBytesRead = misreading && misread.report ? misread.report (numBytes, counted) : counted;

        return misreading ? misread.status : Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kNotImplemented; }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? position : length);

        if (base + offset < 0 || base + offset > length)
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
        result = length;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

    // All the bytes that reads have handed out so far.
    int64_t bytesHandedOut() const { return handedOut; }

private:
    std::vector<char> bytes;
    int64_t chunk;
    bool sizeable;
    int64_t length;
    Misread misread;
    int reads = 0;
    int64_t position = 0;
    int64_t handedOut = 0;
};
} // namespace corvale::host
