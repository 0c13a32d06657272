// Checks on picture files made before they are decoded: plain functions of the file's bytes,
// without the window toolkit, so that they are tested (and fuzzed) on their own.
#pragma once

#include <cstdint>
#include <string_view>

namespace shells {

// The largest background picture shown, in pixels: twice what a 4K screen shows (8.3 million) and
// more than a 5K one (14.7 million), small enough that a damaged header announcing a picture of
// gigabytes takes no memory (at most 64 MiB once decoded). Larger pictures are refused like
// damaged ones.
inline constexpr std::uint64_t kMaxPicturePixels = 16u * 1024u * 1024u;

// The largest picture file read: twice the pixel data of the largest picture at 32 bits a pixel,
// room enough for the headers, colour tables and anything a program appends.
inline constexpr std::uint64_t kMaxPictureFileBytes = kMaxPicturePixels * 4u * 2u;

enum class BitmapCheck {
    Complete,  // the file holds everything the bitmap reader reads: it may be decoded
    Damaged,   // not a bitmap, or a kind of bitmap the reader does not show
    CutShort,  // a bitmap whose file ends before its pixels (or its colour table) do
    TooLarge,  // more than kMaxPicturePixels
};

// Checks a whole bitmap file ("BM"). Header kinds: the 12-byte core (OS/2 1.x) header, the 40-byte
// information header and the 64-byte OS/2 2.x header, the 108-byte (V4) and 124-byte (V5) ones;
// 1, 4, 8, 16, 24 and 32 bits a pixel; uncompressed, bit fields (16 and 32 bits) and run-length
// encoded (8 bits RLE8, 4 bits RLE4); bottom-up and top-down. A file is complete when it holds:
//  - the header and the bit-field masks that follow a 40- or 64-byte header;
//  - the colour table of a bitmap of at most 8 bits: the colours the header says it uses, or
//    2^bits of them when it says 0 (3 bytes each after a core header, 4 bytes after the others);
//  - the pixels, from bfOffBits (or right after the colour table when bfOffBits points into the
//    headers, as the reader then reads them there): uncompressed, |height| rows of
//    (width x bits) rounded up to whole 4-byte words; run-length encoded, a stream that reaches its
//    end-of-picture mark, or the end of its last row, before the file ends.
// A run-length stream whose literal pixels run past the end of their row, or that jumps below the
// last row, is damaged: readers differ in how much of the file they read for it.
BitmapCheck checkBitmap(std::string_view fileBytes);

}  // namespace shells
