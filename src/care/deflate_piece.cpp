#include "care/deflate_piece.h"

#include <libdeflate.h>

#include "care/deflate_scan.h"

namespace care {
namespace {

// An empty stored block after a non-final block: three zero header bits (not final, type stored),
// zero bits up to the byte boundary, then LEN = 0 and NLEN = 0xFFFF.
constexpr std::uint8_t kStoredLengths[] = {0x00, 0x00, 0xFF, 0xFF};
constexpr std::size_t kJoinBytes = 1 + sizeof kStoredLengths;

}  // namespace

PieceCompressor::PieceCompressor(int level) : compressor_(libdeflate_alloc_compressor(level)) {}

PieceCompressor::~PieceCompressor() {
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

std::size_t PieceCompressor::outputCapacity(std::size_t inputSize) {
    return libdeflate_deflate_compress_bound(nullptr, inputSize) + kJoinBytes;
}

std::size_t PieceCompressor::compress(const std::uint8_t* in, std::size_t size, bool last, std::uint8_t* out,
                                      std::size_t capacity) {
    if (compressor_ == nullptr || capacity < kJoinBytes) return 0;
    const std::size_t written =
        libdeflate_deflate_compress(compressor_, in, size, out, capacity - kJoinBytes);
    if (written == 0 || last) return written;

    const DeflateBlocks blocks = scanDeflateBlocks(out, written);
    if (!blocks.valid || (blocks.endBit + 7) / 8 != written) return 0;
    out[blocks.finalHeaderBit / 8] &= static_cast<std::uint8_t>(~(1u << (blocks.finalHeaderBit % 8)));

    // The bits after the end-of-block code are zero. When three of them are free in the last byte they
    // are the stored block's header; otherwise one more zero byte holds it.
    std::size_t end = written;
    const unsigned usedBits = static_cast<unsigned>(blocks.endBit % 8);
    if (usedBits != 0) out[end - 1] &= static_cast<std::uint8_t>((1u << usedBits) - 1);
    if (usedBits == 0 || 8 - usedBits < 3) out[end++] = 0;
    for (const std::uint8_t b : kStoredLengths) out[end++] = b;
    return end;
}

}  // namespace care
