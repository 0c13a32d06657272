#include "shells/picture_checks.h"

#include <cstddef>

namespace shells {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeader = 12;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kOs2Header = 64;
constexpr std::uint32_t kV4Header = 108;
constexpr std::uint32_t kV5Header = 124;

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;

std::uint32_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t u16(std::string_view bytes, std::size_t at) {
    return byteAt(bytes, at) | byteAt(bytes, at + 1) << 8;
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return u16(bytes, at) | u16(bytes, at + 2) << 16;
}

std::int64_t i32(std::string_view bytes, std::size_t at) {
    return static_cast<std::int32_t>(u32(bytes, at));
}

// What the header of a bitmap says about its pixels.
struct BitmapHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: top-down
    std::uint32_t planes = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t coloursUsed = 0;
    std::uint32_t colourEntryBytes = 4;
};

bool validBitsAndCompression(const BitmapHeader& h, std::uint32_t headerSize) {
    switch (h.bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return false;
    }
    switch (h.compression) {
        case kRgb:
            return true;
        case kRle8:
            return h.bits == 8;
        case kRle4:
            return h.bits == 4;
        // In OS/2 files compression 3 is Huffman coding, which no reader here decodes.
        case kBitFields:
            return (h.bits == 16 || h.bits == 32) && headerSize != kOs2Header;
        default:
            return false;
    }
}

// Follows a run-length encoded stream from `pos` and tells whether it ends before the file does:
// at its end-of-picture mark, or when the last row has ended.
//
// Readers keep a stream inside the picture their own ways: the image reader cuts a run of literal
// pixels that would pass the end of its row to what fits and then takes the rest of the run as
// codes, and it stops a jump below the last row at the last row and reads on. Where the file ends
// for such a stream depends on the reader, so a stream with a literal run past the end of its row
// or a jump below the last row is refused as damaged; no encoder writes either. Runs of one value
// are cut by the reader without losing their place in the stream, and are taken as they are.
BitmapCheck checkRunLengths(std::string_view bytes, std::size_t pos, const BitmapHeader& h) {
    const std::int64_t rows = h.height < 0 ? -h.height : h.height;
    std::int64_t row = 0;
    std::int64_t column = 0;  // never less than the reader's own column
    while (row < rows) {
        if (bytes.size() - pos < 2) return BitmapCheck::CutShort;
        const std::uint32_t count = byteAt(bytes, pos);
        const std::uint32_t code = byteAt(bytes, pos + 1);
        pos += 2;
        if (count > 0) {  // a run of one value (or two alternating 4-bit values)
            column += count;
            continue;
        }
        switch (code) {
            case 0:  // end of row
                ++row;
                column = 0;
                break;
            case 1:  // end of picture
                return BitmapCheck::Complete;
            case 2:  // a jump right and down
                if (bytes.size() - pos < 2) return BitmapCheck::CutShort;
                column += byteAt(bytes, pos);
                row += byteAt(bytes, pos + 1);
                pos += 2;
                if (row >= rows) return BitmapCheck::Damaged;
                break;
            default: {  // `code` pixels written as they are, padded to a 16-bit boundary
                if (column + code > h.width) return BitmapCheck::Damaged;
                column += code;
                std::size_t length = h.bits == 8 ? code : (code + 1) / 2;
                length += length & 1;
                if (bytes.size() - pos < length) return BitmapCheck::CutShort;
                pos += length;
            }
        }
    }
    return BitmapCheck::Complete;
}

}  // namespace

BitmapCheck checkBitmap(std::string_view bytes) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return BitmapCheck::Damaged;
    if (bytes.size() < kFileHeaderSize + 4) return BitmapCheck::CutShort;
    const std::uint32_t offBits = u32(bytes, 10);
    const std::uint32_t headerSize = u32(bytes, kFileHeaderSize);

    BitmapHeader h;
    if (headerSize == kCoreHeader) {
        if (bytes.size() < kFileHeaderSize + kCoreHeader) return BitmapCheck::CutShort;
        h.width = u16(bytes, 18);
        h.height = u16(bytes, 20);
        h.planes = u16(bytes, 22);
        h.bits = u16(bytes, 24);
        h.colourEntryBytes = 3;
    } else if (headerSize == kInfoHeader || headerSize == kOs2Header || headerSize == kV4Header ||
               headerSize == kV5Header) {
        if (bytes.size() < kFileHeaderSize + headerSize) return BitmapCheck::CutShort;
        h.width = i32(bytes, 18);
        h.height = i32(bytes, 22);
        h.planes = u16(bytes, 26);
        h.bits = u16(bytes, 28);
        h.compression = u32(bytes, 30);
        h.coloursUsed = u32(bytes, 46);
    } else {
        return BitmapCheck::Damaged;  // no header of a known kind
    }
    if (h.planes != 1 || !validBitsAndCompression(h, headerSize) || h.width <= 0 || h.height == 0) {
        return BitmapCheck::Damaged;
    }
    const std::uint64_t rows = static_cast<std::uint64_t>(h.height < 0 ? -h.height : h.height);
    const auto columns = static_cast<std::uint64_t>(h.width);
    if (columns * rows > kMaxPicturePixels) return BitmapCheck::TooLarge;

    // The masks of the three colours follow a 40-byte header; the larger ones hold them.
    std::uint64_t tablesEnd = kFileHeaderSize + headerSize;
    if (h.compression == kBitFields && headerSize == kInfoHeader) tablesEnd += 12;
    if (h.bits <= 8) {
        const std::uint32_t colours = h.coloursUsed != 0 ? h.coloursUsed : 1u << h.bits;
        if (colours > 256) return BitmapCheck::Damaged;
        tablesEnd += static_cast<std::uint64_t>(colours) * h.colourEntryBytes;
    }
    // The pixels start at bfOffBits; an offset into the headers (0 in some old files) is read, as the
    // reader does, as the pixels following the colour table. An offset of 2 GiB or more is no offset.
    const std::uint64_t pixelStart = offBits > tablesEnd && offBits < 0x80000000u ? offBits : tablesEnd;
    if (pixelStart >= bytes.size()) return BitmapCheck::CutShort;

    if (h.compression == kRle8 || h.compression == kRle4) {
        return checkRunLengths(bytes, static_cast<std::size_t>(pixelStart), h);
    }
    const std::uint64_t rowBytes = (columns * h.bits + 31) / 32 * 4;
    return bytes.size() - pixelStart >= rowBytes * rows ? BitmapCheck::Complete : BitmapCheck::CutShort;
}

}  // namespace shells
