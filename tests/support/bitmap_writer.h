// Test helper: writes bitmap files of every header kind, pixel depth and compression that the
// shells show, and tells the colour each pixel must be shown in. Plain C++.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct BitmapSpec {
    std::string name = "bitmap";
    std::uint32_t headerSize = 40;  // 12 (core), 40, 64 (OS/2 2.x), 108 (V4), 124 (V5)
    int width = 7;
    int height = 5;  // negative: rows stored top-down
    int bits = 24;
    std::uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4 (both 5 pixels wide or more), 3 bit fields
    std::uint32_t coloursUsed = 0;  // colour table entries written; 0: 2^bits for 8 bits and fewer
    std::uint32_t gap = 0;          // bytes between the colour table and the pixels
    bool offsetZero = false;        // bfOffBits written as 0, as some old programs do
};

struct BitmapFile {
    std::string bytes;
    std::vector<std::uint32_t> rgb;  // expected colour of each pixel, 0xRRGGBB, rows from the top
};

namespace bitmap_detail {

inline void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The colour a direct-colour picture has at (x, y), top row 0.
inline std::uint32_t directColour(int x, int y) {
    const auto r = static_cast<std::uint32_t>(x * 33 + 10) & 0xFF;
    const auto g = static_cast<std::uint32_t>(y * 51 + 20) & 0xFF;
    const auto b = static_cast<std::uint32_t>((x + y) * 23 + 5) & 0xFF;
    return r << 16 | g << 8 | b;
}

inline std::uint32_t paletteColour(std::uint32_t index) {
    return ((index * 37 + 11) & 0xFF) << 16 | ((255 - index * 13) & 0xFF) << 8 | ((index * 71 + 3) & 0xFF);
}

// Places `value` (the bits of one colour channel, 8 of them) into `mask`.
inline std::uint32_t intoMask(std::uint32_t value, std::uint32_t mask) {
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    int width = 0;
    while (((mask >> (shift + width)) & 1) != 0) ++width;
    return ((value >> (8 - width)) << shift) & mask;
}

}  // namespace bitmap_detail

// The masks used for bit fields: 5-6-5 in 16 bits; red and blue swapped in 32 bits, so that a
// reader that ignored the masks would show other colours.
inline std::uint32_t redMask(int bits) {
    return bits == 16 ? 0xF800 : 0x000000FF;
}
inline std::uint32_t greenMask(int bits) {
    return bits == 16 ? 0x07E0 : 0x0000FF00;
}
inline std::uint32_t blueMask(int bits) {
    return bits == 16 ? 0x001F : 0x00FF0000;
}

inline BitmapFile writeBitmap(const BitmapSpec& spec) {
    using namespace bitmap_detail;
    const int rows = spec.height < 0 ? -spec.height : spec.height;
    const bool indexed = spec.bits <= 8;
    const std::uint32_t colours = indexed ? (spec.coloursUsed != 0 ? spec.coloursUsed : 1u << spec.bits) : 0;
    const bool fields = spec.compression == 3;

    BitmapFile file;
    file.rgb.resize(static_cast<std::size_t>(spec.width * rows));
    auto indexAt = [&](int x, int y) { return static_cast<std::uint32_t>(x + 2 * y) % colours; };

    // Header.
    std::string header;
    put32(header, spec.headerSize);
    if (spec.headerSize == 12) {
        put16(header, static_cast<std::uint32_t>(spec.width));
        put16(header, static_cast<std::uint32_t>(spec.height));
        put16(header, 1);
        put16(header, static_cast<std::uint32_t>(spec.bits));
    } else {
        put32(header, static_cast<std::uint32_t>(spec.width));
        put32(header, static_cast<std::uint32_t>(spec.height));
        put16(header, 1);
        put16(header, static_cast<std::uint32_t>(spec.bits));
        put32(header, spec.compression);
        put32(header, 0);     // image size: may be 0 for uncompressed pictures
        put32(header, 2835);  // 72 dots an inch
        put32(header, 2835);
        put32(header, spec.coloursUsed);
        put32(header, 0);
        if (spec.headerSize >= 108) {
            put32(header, fields ? redMask(spec.bits) : 0);
            put32(header, fields ? greenMask(spec.bits) : 0);
            put32(header, fields ? blueMask(spec.bits) : 0);
            put32(header, 0);           // alpha mask
            put32(header, 0x73524742);  // "sRGB"
        }
        header.resize(spec.headerSize, '\0');
    }
    if (fields && (spec.headerSize == 40 || spec.headerSize == 64)) {
        put32(header, redMask(spec.bits));
        put32(header, greenMask(spec.bits));
        put32(header, blueMask(spec.bits));
    }
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::uint32_t c = paletteColour(i);
        header.push_back(static_cast<char>(c & 0xFF));
        header.push_back(static_cast<char>((c >> 8) & 0xFF));
        header.push_back(static_cast<char>((c >> 16) & 0xFF));
        if (spec.headerSize != 12) header.push_back('\0');
    }
    header.append(spec.gap, '\0');

    // Pixels, stored rows first from the bottom unless the height is negative.
    std::string pixels;
    for (int stored = 0; stored < rows; ++stored) {
        const int y = spec.height < 0 ? stored : rows - 1 - stored;
        std::string row;
        if (spec.compression == 1 || spec.compression == 2) {
            // Two one-pixel runs, then the rest written as it is (at least 3 pixels), padded.
            const bool four = spec.compression == 2;
            for (int x = 0; x < 2; ++x) {
                row.push_back(1);
                const std::uint32_t index = indexAt(x, y);
                row.push_back(static_cast<char>(four ? index << 4 : index));
            }
            const int rest = spec.width - 2;
            row.push_back(0);
            row.push_back(static_cast<char>(rest));
            std::string literal;
            for (int x = 2; x < spec.width; ++x) {
                const std::uint32_t index = indexAt(x, y);
                if (!four) {
                    literal.push_back(static_cast<char>(index));
                } else if ((x - 2) % 2 == 0) {
                    literal.push_back(static_cast<char>(index << 4));
                } else {
                    literal.back() = static_cast<char>(static_cast<unsigned char>(literal.back()) | index);
                }
            }
            if (literal.size() % 2 != 0) literal.push_back('\0');
            row += literal;
            // Each row ends with an end of row, the last one with the end of the picture.
            row.push_back(0);
            row.push_back(stored == rows - 1 ? 1 : 0);
        } else {
            std::uint32_t bitBuffer = 0;
            int bitCount = 0;
            for (int x = 0; x < spec.width; ++x) {
                const std::uint32_t c = directColour(x, y);
                const std::uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
                if (indexed) {
                    bitBuffer = bitBuffer << spec.bits | indexAt(x, y);
                    bitCount += spec.bits;
                    if (bitCount == 8) {
                        row.push_back(static_cast<char>(bitBuffer));
                        bitBuffer = 0;
                        bitCount = 0;
                    }
                } else if (spec.bits == 16) {
                    const std::uint32_t value = fields
                                                    ? intoMask(r, redMask(16)) | intoMask(g, greenMask(16)) |
                                                          intoMask(b, blueMask(16))
                                                    : (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
                    put16(row, value);
                } else if (spec.bits == 24 || !fields) {
                    row.push_back(static_cast<char>(b));
                    row.push_back(static_cast<char>(g));
                    row.push_back(static_cast<char>(r));
                    if (spec.bits == 32) row.push_back('\0');
                } else {
                    put32(row,
                          intoMask(r, redMask(32)) | intoMask(g, greenMask(32)) | intoMask(b, blueMask(32)));
                }
            }
            if (bitCount > 0) row.push_back(static_cast<char>(bitBuffer << (8 - bitCount)));
            row.resize((row.size() + 3) / 4 * 4, '\0');
        }
        pixels += row;
    }
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            file.rgb[static_cast<std::size_t>(y * spec.width + x)] =
                indexed ? paletteColour(indexAt(x, y)) : directColour(x, y);
        }
    }

    const auto offset = static_cast<std::uint32_t>(14 + header.size());
    file.bytes = "BM";
    put32(file.bytes, static_cast<std::uint32_t>(offset + pixels.size()));
    put32(file.bytes, 0);
    put32(file.bytes, spec.offsetZero ? 0 : offset);
    file.bytes += header;
    file.bytes += pixels;
    return file;
}

// Every kind of bitmap the shells show, 7 x 5 pixels unless said otherwise.
inline const std::vector<BitmapSpec>& everyBitmapKind() {
    static const std::vector<BitmapSpec> specs = [] {
        std::vector<BitmapSpec> list;
        for (const int bits : {1, 4, 8, 24}) list.push_back({.name = "core", .headerSize = 12, .bits = bits});
        for (const int bits : {1, 4, 8, 16, 24, 32}) {
            list.push_back({.name = "info", .bits = bits});
            list.push_back({.name = "info top-down", .height = -5, .bits = bits});
            list.push_back({.name = "OS/2 2.x", .headerSize = 64, .bits = bits});
            list.push_back({.name = "V4", .headerSize = 108, .bits = bits});
            list.push_back({.name = "V5 top-down", .headerSize = 124, .height = -5, .bits = bits});
        }
        for (const int bits : {16, 32}) {
            list.push_back({.name = "bit fields", .bits = bits, .compression = 3});
            list.push_back({.name = "bit fields top-down", .height = -5, .bits = bits, .compression = 3});
            list.push_back({.name = "V4 bit fields", .headerSize = 108, .bits = bits, .compression = 3});
            list.push_back({.name = "V5 bit fields", .headerSize = 124, .bits = bits, .compression = 3});
        }
        list.push_back({.name = "RLE8", .bits = 8, .compression = 1});
        list.push_back({.name = "RLE8 few colours", .bits = 8, .compression = 1, .coloursUsed = 9});
        list.push_back({.name = "RLE4", .bits = 4, .compression = 2});
        list.push_back({.name = "V5 RLE4", .headerSize = 124, .bits = 4, .compression = 2});
        list.push_back({.name = "8 bits, 5 colours", .bits = 8, .coloursUsed = 5});
        list.push_back({.name = "4 bits, 3 colours", .bits = 4, .coloursUsed = 3});
        list.push_back({.name = "gap before the pixels", .bits = 24, .gap = 10});
        list.push_back({.name = "gap, 8 bits", .bits = 8, .gap = 6});
        list.push_back({.name = "offset 0", .bits = 8, .offsetZero = true});
        list.push_back({.name = "one pixel", .width = 1, .height = 1, .bits = 24});
        list.push_back({.name = "one column of 1 bit", .width = 1, .height = 9, .bits = 1});
        return list;
    }();
    return specs;
}

}  // namespace testing_support
