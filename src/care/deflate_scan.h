// Finding the last block of a raw deflate stream (RFC 1951).
//
// A deflate stream made by a whole-buffer compressor ends with a block whose "final" bit is set.
// To join several such streams into one, every stream but the last must have that bit cleared and
// must end on a byte boundary. Where the last block starts is not known from outside: the blocks
// before it have no length field when they are Huffman coded, so the stream is walked block by
// block, decoding the symbols just far enough to find each end-of-block code. No output is made.
#pragma once

#include <cstddef>
#include <cstdint>

namespace care {

struct DeflateBlocks {
    bool valid = false;                // false: the data is not a complete, well-formed deflate stream
    std::uint64_t finalHeaderBit = 0;  // bit offset of the final block's first header bit (its final bit)
    std::uint64_t endBit = 0;          // bit offset just past the final block's end-of-block code
    std::uint64_t blockCount = 0;
};

// Walks the stream's blocks up to and including the first block marked final.
// Bits are numbered from the least significant bit of the first byte, as deflate packs them.
DeflateBlocks scanDeflateBlocks(const std::uint8_t* data, std::size_t size);

}  // namespace care
