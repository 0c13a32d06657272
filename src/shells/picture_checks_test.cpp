/*
 * Tests checkBitmap on bitmaps made by the test support writer, on stored fixture files and on
 * valid files with one header field patched. The cases cover each header kind whole and cut at
 * every length, the headers the reader refuses, the pixel-count limit, the handling of bfOffBits
 * and run-length streams. Patches write little-endian values at the offsets checkBitmap reads: 10
 * bfOffBits, 14 header size, 18 width, 22 height, 26 planes, 28 bits, 30 compression, 46 colours
 * used.
 */
#include "shells/picture_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/bitmap_writer.h"
#include "support/test_files.h"

namespace shells {
namespace {

using testing_support::BitmapSpec;
using testing_support::writeBitmap;

// The directory comes from the ORVALIMA_TEST_INPUTS definition given to the build.
std::string fixture(const std::string& name) {
    return testing_support::readFile(std::string(ORVALIMA_TEST_INPUTS) + "/" + name);
}

// Lowest byte first, as u32 reads it: 257 at offset 46 becomes 01 01 00 00.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

TEST(CheckBitmapTest, EveryKindIsCompleteWholeAndCutShortWhenAnyByteIsMissing) {
    for (const BitmapSpec& spec : testing_support::everyBitmapKind()) {
        const std::string bytes = writeBitmap(spec).bytes;
        const std::string label = spec.name + ", " + std::to_string(spec.bits) + " bits";
        EXPECT_EQ(checkBitmap(bytes), BitmapCheck::Complete) << label;
        // Starts at 2 because lengths 0 and 1 fail the "BM" test and give Damaged; each longer
        // prefix must be CutShort, proving each header, table and pixel byte is needed. ASSERT
        // ends the test at the first failure instead of reporting every length.
        for (std::size_t length = 2; length < bytes.size(); ++length) {
            ASSERT_EQ(checkBitmap(std::string_view(bytes).substr(0, length)), BitmapCheck::CutShort)
                << label << ", first " << length << " of " << bytes.size() << " bytes";
        }
        // Bytes after the pixels (an appended profile, say) are no fault.
        EXPECT_EQ(checkBitmap(bytes + std::string(7, '\x55')), BitmapCheck::Complete) << label;
    }
}

TEST(CheckBitmapTest, FilesThatShowedFaults) {
    struct Case {
        const char* file;
        BitmapCheck check;
    };
    const std::vector<Case> cases = {
        {"bmp-35-bytes-shown-as-30287x2086-black.bmp", BitmapCheck::Damaged},  // no known header
        {"bmp-os2-truncated-27.bmp", BitmapCheck::CutShort},
        {"bmp-bitfields565-truncated-66.bmp", BitmapCheck::CutShort},
        {"bmp-32bit-truncated-174.bmp", BitmapCheck::CutShort},
        {"bmp-valid-4bit.bmp", BitmapCheck::Complete},
        {"bmp-valid-16bit-555.bmp", BitmapCheck::Complete},
    };
    for (const Case& c : cases) {
        const std::string bytes = fixture(c.file);
        // A fixture read as empty fails here rather than being checked, where it would pass as
        // Damaged.
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(checkBitmap(bytes), c.check) << c.file;
    }
}

TEST(CheckBitmapTest, HeadersTheReaderDoesNotShowAreDamaged) {
    const std::string valid = writeBitmap({.bits = 24}).bytes;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int bytes;
    };
    // A width of 0xFFFFFFF9 is read signed as -7 and fails the width check; compression 4 falls to
    // the default case; 2 bits fails the bit-depth switch; RLE8 needs 8 bits and bit fields 16 or
    // 32.
    const std::vector<Case> cases = {
        {"header of 52 bytes", 14, 52, 4},
        {"header of 56 bytes", 14, 56, 4},
        {"header of no known size", 14, 0x4F50000C, 4},
        {"two planes", 26, 2, 2},
        {"2 bits a pixel", 28, 2, 2},
        {"RLE8 with 24 bits", 30, 1, 4},
        {"bit fields with 24 bits", 30, 3, 4},
        {"JPEG inside", 30, 4, 4},
        {"width 0", 18, 0, 4},
        {"negative width", 18, 0xFFFFFFF9, 4},
        {"height 0", 22, 0, 4},
    };
    for (const Case& c : cases) {
        std::string bytes = valid;
        // Writes only the low `bytes` bytes of the value, so the 2-byte cases touch only the
        // planes or bits field.
        for (int i = 0; i < c.bytes; ++i)
            bytes[c.at + static_cast<std::size_t>(i)] = static_cast<char>(c.value >> (8 * i));
        EXPECT_EQ(checkBitmap(bytes), BitmapCheck::Damaged) << c.what;
    }
    std::string manyColours = writeBitmap({.bits = 8}).bytes;
    // 257 colours exceed 256 and are refused before the file's length is weighed.
    put32(manyColours, 46, 257);
    EXPECT_EQ(checkBitmap(manyColours), BitmapCheck::Damaged);
    // Compression 3 in an OS/2 header is Huffman coding, not bit fields.
    std::string huffman = writeBitmap({.headerSize = 64, .bits = 16}).bytes;
    // The 64-byte header makes checkBitmap refuse compression 3 even at 16 bits.
    put32(huffman, 30, 3);
    EXPECT_EQ(checkBitmap(huffman), BitmapCheck::Damaged);
    EXPECT_EQ(checkBitmap(""), BitmapCheck::Damaged);
    EXPECT_EQ(checkBitmap("GIF89a"), BitmapCheck::Damaged);
    // Passes the "BM" test but holds fewer than the 18 bytes needed to read the header size.
    EXPECT_EQ(checkBitmap("BM"), BitmapCheck::CutShort);
}

TEST(CheckBitmapTest, PicturesLargerThanAScreenAreRefusedWhateverTheFileHolds) {
    struct Case {
        std::uint32_t width;
        std::int32_t height;
        BitmapCheck check;  // of a file that holds only the header
    };
    const std::vector<Case> cases = {
        {4096, 4096, BitmapCheck::CutShort},  // exactly kMaxPicturePixels: only short of its pixels
        {4097, 4096, BitmapCheck::TooLarge},
        {4096, -4097, BitmapCheck::TooLarge},
        {30287, 2086, BitmapCheck::TooLarge},
        {0x7FFFFFFF, 0x7FFFFFFF, BitmapCheck::TooLarge},
        {1, std::int32_t{-0x7FFFFFFF} - 1, BitmapCheck::TooLarge},
    };
    for (const Case& c : cases) {
        // A 1 x 1 file holds one row of 4 bytes, so any size that passes the limit is then short
        // of its pixels.
        std::string bytes = writeBitmap({.width = 1, .height = 1, .bits = 24}).bytes;
        put32(bytes, 18, c.width);
        // The height is read signed and widened to 64 bits, so -2147483648 becomes 2147483648 rows
        // without overflow; 0x7FFFFFFF squared also fits in 64 bits.
        put32(bytes, 22, static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(checkBitmap(bytes), c.check) << c.width << " x " << c.height;
    }
    // Ties the cases above to the constant's value.
    static_assert(kMaxPicturePixels == 4096u * 4096u);
}

TEST(CheckBitmapTest, PixelOffsetsAsTheReaderTakesThem) {
    // bfOffBits beyond the file: the pixels are missing.
    std::string far = writeBitmap({.bits = 24}).bytes;
    // An offset equal to the file size puts the pixel start at the end, which is CutShort.
    put32(far, 10, static_cast<std::uint32_t>(far.size()));
    EXPECT_EQ(checkBitmap(far), BitmapCheck::CutShort);
    // bfOffBits into the colour table, or of 2 GiB and more: the reader takes the pixels right after
    // the colour table, where they are.
    for (const std::uint32_t offset : {0u, 20u, 60u, 0x80000000u, 0xFFFFFFFFu}) {
        std::string bytes = writeBitmap({.bits = 8}).bytes;
        // Offsets not past the end of the colour table, and offsets of 0x80000000 or more, fall
        // back to the table's end, where the writer put the pixels.
        put32(bytes, 10, offset);
        EXPECT_EQ(checkBitmap(bytes), BitmapCheck::Complete) << offset;
    }
}

TEST(CheckBitmapTest, RunLengthStreamsEndAtTheirMarkOrAfterTheirLastRow) {
    // 8 bits, 3 x 2 pixels, 2 colours. The stream follows the header and the colour table.
    std::string header =
        writeBitmap({.width = 3, .height = 2, .bits = 8, .compression = 1, .coloursUsed = 2}).bytes;
    // 62 bytes: file header, 40-byte header and two 4-byte colours; the resize drops the writer's
    // own pixels.
    const std::size_t start = 14 + 40 + 2 * 4;
    header.resize(start);
    struct Case {
        const char* what;
        std::string stream;
        BitmapCheck check;
    };
    // Traces: "jump just below" adds 2 rows to row 0, reaching rows 2 of 2, which is Damaged;
    // "literal pixels past the end" puts 4 pixels from column 0 into width 3; a run of 9 is
    // counted without a width check; the final 00 00 of "no end mark" makes row 2 and ends the
    // loop.
    const std::vector<Case> cases = {
        {"end of picture", std::string("\x03\x01\x00\x00\x03\x00\x00\x01", 8), BitmapCheck::Complete},
        {"last row ended, no end mark", std::string("\x03\x01\x00\x00\x03\x00\x00\x00", 8),
         BitmapCheck::Complete},
        {"jump to the last row", std::string("\x00\x02\x00\x01\x03\x01\x00\x01", 8), BitmapCheck::Complete},
        // The reader stops the jump at the last row and reads on, past the end of the stream.
        {"jump past the last row", std::string("\x00\x02\x00\x05", 4), BitmapCheck::Damaged},
        {"jump just below the last row", std::string("\x00\x02\x00\x02\x00\x01", 6), BitmapCheck::Damaged},
        // The reader cuts literal pixels to the end of their row and takes the rest as codes.
        {"literal pixels past the end of the row", std::string("\x00\x04\x01\x01\x01\x01\x00\x01", 8),
         BitmapCheck::Damaged},
        {"literal pixels after a run, past the end of the row",
         std::string("\x02\x01\x00\x03\x01\x01\x01\x00\x00\x01", 10), BitmapCheck::Damaged},
        {"literal pixels after a jump, past the end of the row",
         std::string("\x00\x02\x01\x00\x00\x03\x01\x01\x01\x00\x00\x01", 12), BitmapCheck::Damaged},
        {"a run of one value past the end of the row", std::string("\x09\x01\x00\x00\x00\x01", 6),
         BitmapCheck::Complete},
        {"jump cut short", std::string("\x00\x02\x00", 3), BitmapCheck::CutShort},
        {"ends inside the last row", std::string("\x03\x01\x00\x00\x03\x00", 6), BitmapCheck::CutShort},
        {"literal pixels cut short", std::string("\x00\x03\x01\x01", 4), BitmapCheck::CutShort},
        {"literal pixels without their padding", std::string("\x00\x03\x01\x01\x01", 5),
         BitmapCheck::CutShort},
        {"literal pixels and padding", std::string("\x00\x03\x01\x01\x01\x00\x00\x01", 8),
         BitmapCheck::Complete},
        {"one byte of a pair", std::string("\x03", 1), BitmapCheck::CutShort},
        {"no stream", std::string(), BitmapCheck::CutShort},
    };
    for (const Case& c : cases) {
        std::string bytes = header + c.stream;
        // bfOffBits set to the stream's start; with "no stream" the start equals the file size, so
        // checkBitmap returns CutShort before reading any stream.
        put32(bytes, 10, static_cast<std::uint32_t>(start));
        EXPECT_EQ(checkBitmap(bytes), c.check) << c.what;
    }
}

}  // namespace
}  // namespace shells
