#include "ComponentState.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{
constexpr std::string_view privateIdentifier = "JUCEPrivateData";
constexpr size_t wordSize = 8;

// The type markers of the framework's binary values (var::writeToStream).
enum Marker : uint8_t
{
    intMarker = 1,
    trueMarker = 2,
    falseMarker = 3,
    doubleMarker = 4,
    int64Marker = 6,
};

uint64_t littleEndian (const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;

    for (auto i = count; i-- > 0;)
        value = (value << 8) | bytes[i];

    return value;
}

// Reads the framework's binary value tree format with every step checked against the bytes
// that are left. Each read fails rather than reach past the end or hand out a value that
// does not fit its use.
class TreeReader
{
public:
    TreeReader (const uint8_t* bytesIn, size_t sizeIn) : bytes (bytesIn), left (sizeIn) {}

    // A zero-terminated name.
    bool readName (std::string_view& name)
    {
        const auto* end = static_cast<const uint8_t*> (std::memchr (bytes, 0, left));

        if (end == nullptr)
            return false;

        name = { reinterpret_cast<const char*> (bytes), static_cast<size_t> (end - bytes) };
        advance (name.size() + 1);
        return true;
    }

    // A count or size in the framework's compressed form (a byte giving the number of
    // little-endian bytes that follow, its top bit the sign): only from 0 to the bytes
    // left, which also bounds every loop over a count.
    bool readSize (size_t& size)
    {
        if (left == 0)
            return false;

        const auto head = bytes[0];
        const size_t numBytes = head & 0x7f;

        if (numBytes > 4 || numBytes >= left)
            return false;

        const auto magnitude = littleEndian (bytes + 1, numBytes);
        advance (numBytes + 1);

        if ((head & 0x80) != 0 && magnitude != 0)
            return false;

        size = static_cast<size_t> (magnitude);
        return size <= left;
    }

    // The next `size` bytes, which readSize has already checked to be there.
    const uint8_t* take (size_t size)
    {
        const auto* start = bytes;
        advance (size);
        return start;
    }

private:
    void advance (size_t count)
    {
        bytes += count;
        left -= count;
    }

    const uint8_t* bytes;
    size_t left;
};

// The bypass that a value of the given bytes (its type marker first) holds, where it is a
// boolean or a number of its proper size; nothing for any other value.
std::optional<bool> bypassOf (const uint8_t* value, size_t size)
{
    if (size == 1 && (value[0] == trueMarker || value[0] == falseMarker))
        return value[0] == trueMarker;

    if (size == 5 && value[0] == intMarker)
        return littleEndian (value + 1, 4) != 0;

    if (size == 9 && value[0] == int64Marker)
        return littleEndian (value + 1, 8) != 0;

    if (size == 9 && value[0] == doubleMarker)
    {
        const auto bits = littleEndian (value + 1, 8);
        double number;
        std::memcpy (&number, &bits, sizeof (number));
        return number != 0.0;
    }

    return std::nullopt;
}

// Reads the private tree's name and its properties, whose last "Bypass" counts as the
// framework's value tree reader has it. The children, which the wrapper never writes,
// are not read. False when the tree cannot be read within its bytes.
bool readPrivateTree (const uint8_t* tree, size_t size, std::optional<bool>& bypass)
{
    TreeReader reader (tree, size);
    std::string_view name;

    if (! reader.readName (name))
        return false;

    // A tree without a name is the framework's empty tree, with nothing after its name.
    if (name.empty())
        return true;

    size_t numProperties = 0;

    if (! reader.readSize (numProperties))
        return false;

    for (size_t i = 0; i < numProperties; ++i)
    {
        size_t valueSize = 0;

        if (! reader.readName (name) || name.empty() || ! reader.readSize (valueSize))
            return false;

        const auto* value = reader.take (valueSize);

        if (name == "Bypass")
            bypass = bypassOf (value, valueSize);
    }

    return true;
}
} // namespace

namespace corvale::componentState
{
std::optional<Parts> split (const void* data, size_t size)
{
    if (size > maximumBytes)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    Parts parts { bytes, size, std::nullopt };

    if (size < privateIdentifier.size() || std::string_view (bytes + size - privateIdentifier.size(), privateIdentifier.size()) != privateIdentifier)
        return parts;

    // The private block, its size word, the identifier and the zero word in front of the
    // block all lie inside the state.
    const auto framing = privateIdentifier.size() + 2 * wordSize;

    if (size < framing)
        return std::nullopt;

    const auto treeSize = littleEndian (reinterpret_cast<const uint8_t*> (bytes + size - privateIdentifier.size() - wordSize), wordSize);

    if (treeSize > size - framing || treeSize > maximumPrivateTreeBytes)
        return std::nullopt;

    parts.processorSize = size - framing - static_cast<size_t> (treeSize);

    if (treeSize > 0 && ! readPrivateTree (reinterpret_cast<const uint8_t*> (bytes + parts.processorSize + wordSize), static_cast<size_t> (treeSize), parts.bypass))
        return std::nullopt;

    return parts;
}
} // namespace corvale::componentState
