/*
 * Checks that the build's embedded resource table holds exactly the four listed source files, by
 * name, in order and byte for byte. It also checks that the embedded icon is a plain 1024-square
 * RGB PNG and that each font is a single TrueType face of its weight. Small helpers split the
 * build's file list, read files whole, decode big-endian integers, compute the PNG chunk CRC and
 * walk PNG chunks. One test also shows that repeated image-cache requests share one set of decoded
 * pixels.
 */
#include "CorvaleResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// One expected entry: the generated identifier, the original file name, and the embedded bytes
// with their count.
struct Resource
{
    const char* name;
    const char* fileName;
    const char* data;
    int size;
};

// Order matters. Entry i is compared with BinaryData's i-th names and with the i-th path of the
// build's list.
const std::array<Resource, 4> expectedTable { {
    { "CorvaleIcon_png", "CorvaleIcon.png", BinaryData::CorvaleIcon_png, BinaryData::CorvaleIcon_pngSize },
    { "InterRegular_ttf", "Inter-Regular.ttf", BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize },
    { "InterSemiBold_ttf", "Inter-SemiBold.ttf", BinaryData::InterSemiBold_ttf, BinaryData::InterSemiBold_ttfSize },
    { "InterMedium_ttf", "Inter-Medium.ttf", BinaryData::InterMedium_ttf, BinaryData::InterMedium_ttfSize },
} };

// The sizes are constants of the build, usable where the language needs one.
static_assert (BinaryData::CorvaleIcon_pngSize > 0 && BinaryData::InterRegular_ttfSize > 0
               && BinaryData::InterSemiBold_ttfSize > 0 && BinaryData::InterMedium_ttfSize > 0);

// The files the table was made from, in the table's order, as the build passes them in.
std::vector<std::string> sourceFiles()
{
    std::vector<std::string> files;
    // The build passes the paths as one string with '|' between them.
    std::string list (CORVALE_RESOURCE_FILES);

    for (size_t start = 0;;)
    {
        const auto end = list.find ('|', start);
        // On the last piece end is npos, so end - start wraps to a huge count and substr takes the
        // rest. For "a|b" this gives "a", then "b".
        files.push_back (list.substr (start, end - start));

        if (end == std::string::npos)
            return files;

        start = end + 1;
    }
}

std::vector<unsigned char> readFile (const std::string& path)
{
    // A file that cannot be opened yields an empty vector, which the test rejects.
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

const unsigned char* bytes (const char* data) { return reinterpret_cast<const unsigned char*> (data); }

// Most significant byte first, as PNG and TrueType store integers. The bytes 00 00 04 00 give
// 1024.
uint32_t bigEndian32 (const unsigned char* p)
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}

uint16_t bigEndian16 (const unsigned char* p) { return uint16_t ((p[0] << 8) | p[1]); }

uint32_t crc32 (const unsigned char* data, size_t size)
{
    // Bitwise, least-significant-bit-first CRC with the register inverted at start and end. 0u -
    // (crc & 1) is all ones only when the low bit is set, so the polynomial is applied only then.
    uint32_t crc = 0xffffffffu;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }

    return crc ^ 0xffffffffu;
}

// data points into the PNG bytes and is valid only while they are.
struct PngChunk
{
    std::string type;
    const unsigned char* data;
    uint32_t length;
    bool crcMatches;
};

// Splits a PNG into its chunks; stops at IEND or at the first chunk that runs past the end.
std::vector<PngChunk> pngChunks (const unsigned char* png, size_t size, size_t& endOfLastChunk)
{
    std::vector<PngChunk> chunks;
    // Skips the eight-byte signature, which the caller checks.
    size_t pos = 8;

    // Every chunk needs 12 bytes besides its data: 4 for length, 4 for type and 4 for CRC.
    while (pos + 12 <= size)
    {
        const auto length = bigEndian32 (png + pos);

        // Written as a subtraction so a huge length cannot overflow a sum. The loop guard keeps
        // size - pos - 12 from wrapping.
        if (length > size - pos - 12)
            break;

        const auto* typeAndData = png + pos + 4;
        chunks.push_back ({ std::string (reinterpret_cast<const char*> (typeAndData), 4),
                            typeAndData + 4,
                            length,
                            crc32 (typeAndData, length + 4) == bigEndian32 (typeAndData + 4 + length) });
        pos += 12 + length;

        if (chunks.back().type == "IEND")
            break;
    }

    // This equals size only when the last parsed chunk ends exactly at the end of the file.
    endOfLastChunk = pos;
    return chunks;
}
} // namespace

TEST (ResourceTable, HoldsTheFourFilesByNameInOrderWithTheirExactBytes)
{
    const auto files = sourceFiles();
    // These assertions stop the test before indexing past either table.
    ASSERT_EQ (files.size(), expectedTable.size());
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) expectedTable.size());

    for (size_t i = 0; i < expectedTable.size(); ++i)
    {
        const auto& resource = expectedTable[i];
        SCOPED_TRACE (resource.fileName);

        EXPECT_STREQ (BinaryData::resourceNames[i], resource.name);
        EXPECT_STREQ (BinaryData::resourceFileNames[i], resource.fileName);
        EXPECT_EQ (juce::File (files[i]).getFileName(), juce::String (resource.fileName));

        const auto contents = readFile (files[i]);
        ASSERT_FALSE (contents.empty());
        EXPECT_EQ ((size_t) resource.size, contents.size());
        // Compares only the shorter length so memcmp reads inside both buffers. A size mismatch is
        // already reported above.
        EXPECT_EQ (0, std::memcmp (resource.data, contents.data(), std::min (contents.size(), (size_t) resource.size)));
    }
}

TEST (ResourceTable, IconIsA1024SquareRgbPngWithOnlyCriticalChunks)
{
    const auto* png = bytes (BinaryData::CorvaleIcon_png);
    const auto size = (size_t) BinaryData::CorvaleIcon_pngSize;

    const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    ASSERT_GT (size, sizeof (signature));
    ASSERT_EQ (0, std::memcmp (png, signature, sizeof (signature)));

    size_t end = 0;
    const auto chunks = pngChunks (png, size, end);
    ASSERT_GE (chunks.size(), 3u);
    EXPECT_EQ (end, size) << "bytes after IEND or a truncated chunk";

    EXPECT_EQ (chunks.front().type, "IHDR");
    EXPECT_EQ (chunks.back().type, "IEND");

    // Every chunk between IHDR and IEND must be image data, which rules out ancillary chunks.
    for (size_t i = 1; i + 1 < chunks.size(); ++i)
        EXPECT_EQ (chunks[i].type, "IDAT") << "chunk " << i;

    for (const auto& chunk : chunks)
        EXPECT_TRUE (chunk.crcMatches) << chunk.type;

    const auto& header = chunks.front();
    // IHDR is 13 bytes: 4 for width, 4 for height, then five single-byte fields.
    ASSERT_EQ (header.length, 13u);
    EXPECT_EQ (bigEndian32 (header.data), 1024u); // width
    EXPECT_EQ (bigEndian32 (header.data + 4), 1024u); // height
    EXPECT_EQ (header.data[8], 8); // bits per channel
    EXPECT_EQ (header.data[9], 2); // colour type: RGB, no alpha
    EXPECT_EQ (header.data[10], 0); // compression
    EXPECT_EQ (header.data[11], 0); // filter method
    EXPECT_EQ (header.data[12], 0); // not interlaced
}

TEST (ResourceTable, IconDecodesOnceAndIsSharedThroughTheImageCache)
{
    const auto first = juce::ImageCache::getFromMemory (BinaryData::CorvaleIcon_png, BinaryData::CorvaleIcon_pngSize);
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 1024);
    EXPECT_EQ (first.getHeight(), 1024);
    EXPECT_FALSE (first.hasAlphaChannel());

    // A second editor asking while the cache holds the image gets the same pixels, not a new decode.
    const auto second = juce::ImageCache::getFromMemory (BinaryData::CorvaleIcon_png, BinaryData::CorvaleIcon_pngSize);
    // Equal pixel-data pointers show that both images share one decode.
    EXPECT_EQ (first.getPixelData(), second.getPixelData());
}

TEST (ResourceTable, FontsAreInterTrueTypeFacesOfTheirWeight)
{
    const struct
    {
        const char* data;
        int size;
        int weightClass;
    } fonts[] = {
        { BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize, 400 },
        { BinaryData::InterSemiBold_ttf, BinaryData::InterSemiBold_ttfSize, 600 },
        { BinaryData::InterMedium_ttf, BinaryData::InterMedium_ttfSize, 500 },
    };

    for (const auto& font : fonts)
    {
        SCOPED_TRACE (font.weightClass);
        const auto* ttf = bytes (font.data);
        const auto size = (size_t) font.size;
        ASSERT_GT (size, 12u);

        // A single TrueType font: sfnt version 1.0, not a collection and not CFF outlines.
        EXPECT_EQ (bigEndian32 (ttf), 0x00010000u);

        const auto numTables = bigEndian16 (ttf + 4);
        // The directory is a 12-byte header followed by 16-byte records. It is bounds-checked
        // before any record is read.
        ASSERT_LE (12u + 16u * numTables, size);

        const unsigned char* os2 = nullptr;
        const unsigned char* head = nullptr;
        juce::StringArray tags;

        for (int i = 0; i < numTables; ++i)
        {
            // Each record has the tag at byte 0, the table offset at byte 8 and the length at byte
            // 12.
            const auto* record = ttf + 12 + 16 * i;
            const auto tag = juce::String (reinterpret_cast<const char*> (record), 4);
            const auto offset = bigEndian32 (record + 8);
            const auto length = bigEndian32 (record + 12);
            // The offset is widened to size_t first, so the sum cannot wrap in 32 bits.
            ASSERT_LE ((size_t) offset + length, size) << tag;

            tags.add (tag);

            // The length thresholds cover the fields read later: the weight class at OS/2 byte 4
            // needs 6 bytes, and units per em at head byte 18 needs 20.
            if (tag == "OS/2" && length >= 6)
                os2 = ttf + offset;
            else if (tag == "head" && length >= 20)
                head = ttf + offset;
        }

        for (auto* required : { "glyf", "GDEF", "GPOS", "GSUB" })
            EXPECT_TRUE (tags.contains (required)) << required;

        ASSERT_NE (os2, nullptr);
        EXPECT_EQ (bigEndian16 (os2 + 4), font.weightClass);
        ASSERT_NE (head, nullptr);
        EXPECT_EQ (bigEndian16 (head + 18), 2048); // units per em
    }
}
