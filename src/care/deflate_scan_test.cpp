/*
 * Checks scanDeflateBlocks against raw deflate streams made by zlib, and checks PieceCompressor by
 * joining its pieces. makeInput builds inputs of several kinds. zlibDeflate turns them into
 * streams with many blocks, and each scan result is compared with the stream's byte length and its
 * final bit. JoinPieces compresses the input piece by piece, sets `last` only for the closing
 * piece, concatenates the outputs and requires inflateAll to give back the input.
 */
#include "care/deflate_scan.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "care/deflate_piece.h"
#include "support/raw_inflate.h"

namespace care {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::inflateAll;

// Inputs of the kinds a database file holds: runs of zeros, text-like records, noise, and mixtures.
Bytes makeInput(const std::string& kind, std::size_t size, unsigned seed = 7) {
    Bytes data(size);
    std::mt19937 random(seed);
    // The vector is already zero-filled, so this kind returns without using the generator; size 0
    // gives an empty input for every kind.
    if (kind == "zeros") return data;
    if (kind == "skewed") {
        // One byte value nearly everywhere and every other value a few times: the rare values get
        // codes longer than a decoder's first table level.
        std::fill(data.begin(), data.end(), std::uint8_t{'a'});
        // Every 97th byte gets a generator value truncated to its low 8 bits; for 300000 bytes
        // that is 3093 positions.
        for (std::size_t i = 0; i < size; i += 97) data[i] = static_cast<std::uint8_t>(random());
        return data;
    }
    if (kind == "noise") {
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        return data;
    }
    // "text" and any other name not matched above take this word loop; only "mixed" adds noise
    // runs.
    static const char* const kWords[] = {"ANA ", "MARIA ",     "DIPIRONA ", "500MG ",   "CAPSULAS ",
                                         "RUA ", "SAO PAULO ", "0001 ",     "RECEITA ", "\x01\x00\x00\x7f"};
    std::size_t i = 0;
    while (i < size) {
        // About one pass in 16 inserts a noise run of 0 to 2999 bytes, cut to the room left.
        if (kind == "mixed" && random() % 16 == 0) {
            const std::size_t run = std::min<std::size_t>(size - i, random() % 3000);
            for (std::size_t k = 0; k < run; ++k) data[i++] = static_cast<std::uint8_t>(random());
            continue;
        }
        const std::string word = kWords[random() % 10];
        // The last word is cut short, so the input is exactly `size` bytes.
        for (std::size_t k = 0; k < word.size() && i < size; ++k)
            data[i++] = static_cast<std::uint8_t>(word[k]);
    }
    return data;
}

// Raw deflate made by zlib with the given level and strategy, flushing (Z_FULL_FLUSH) every
// `flushEvery` bytes so that the stream holds many blocks, empty stored ones among them.
Bytes zlibDeflate(const Bytes& input, int level, int strategy, std::size_t flushEvery) {
    z_stream z{};
    // Window bits of -15 ask for raw deflate with no zlib header or trailer, which is the form
    // scanDeflateBlocks reads.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // Each flush point gets 64 extra bytes for the block ends it forces; for 300000 bytes flushed
    // every 7000, that is 43 times 64, or 2752 bytes.
    Bytes out(deflateBound(&z, input.size()) +
              64 * (input.size() / std::max<std::size_t>(flushEvery, 1) + 1));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    std::size_t offset = 0;
    // A do-while, so that empty input still gets one Z_FINISH call and a final block.
    do {
        const std::size_t n = std::min(flushEvery, input.size() - offset);
        z.next_in = const_cast<Bytef*>(input.data() + offset);
        z.avail_in = static_cast<uInt>(n);
        offset += n;
        // A full flush closes the current block and adds an empty stored block, so the stream
        // holds many blocks before the final one.
        const int flush = offset == input.size() ? Z_FINISH : Z_FULL_FLUSH;
        const int status = deflate(&z, flush);
        EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END);
    } while (offset < input.size());
    // total_out counts the bytes actually produced, so the scan must end exactly at this size.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool bitAt(const Bytes& data, std::uint64_t bit) {
    // Bits are counted from the least significant bit of each byte, as DeflateBlocks numbers them.
    return (data[bit / 8] >> (bit % 8)) & 1u;
}

struct ZlibCase {
    const char* kind;
    std::size_t size;
    int level;
    int strategy;
    std::size_t flushEvery;
};

class ScanZlibStreams : public ::testing::TestWithParam<ZlibCase> {};

// Streams made by another compressor, with stored, fixed and dynamic blocks and flush points: the
// walk ends exactly at the data's end, on a block whose final bit is set.
TEST_P(ScanZlibStreams, FindsTheFinalBlockAtTheEnd) {
    const ZlibCase c = GetParam();
    const Bytes input = makeInput(c.kind, c.size);
    const Bytes deflated = zlibDeflate(input, c.level, c.strategy, c.flushEvery);
    const DeflateBlocks blocks = scanDeflateBlocks(deflated.data(), deflated.size());
    ASSERT_TRUE(blocks.valid);
    // The final block's last byte may be only partly used, so endBit is rounded up to whole bytes.
    EXPECT_EQ((blocks.endBit + 7) / 8, deflated.size());
    // The first header bit of the final block is its final flag, so it must be set.
    EXPECT_TRUE(bitAt(deflated, blocks.finalHeaderBit));
    EXPECT_LT(blocks.finalHeaderBit, blocks.endBit);
    if (c.flushEvery < c.size) {
        // Each flush ends at least one block: with 300000 bytes flushed every 7000, more than 42
        // blocks are expected.
        EXPECT_GT(blocks.blockCount, c.size / c.flushEvery);
    }
}

// Level 0 gives stored blocks, Z_FIXED gives fixed codes, and Z_HUFFMAN_ONLY on skewed input gives
// long codes; sizes 0 and 1 cover the smallest streams.
INSTANTIATE_TEST_SUITE_P(Kinds, ScanZlibStreams,
                         ::testing::Values(ZlibCase{"zeros", 0, 6, Z_DEFAULT_STRATEGY, 1 << 20},
                                           ZlibCase{"text", 1, 6, Z_DEFAULT_STRATEGY, 1 << 20},
                                           ZlibCase{"text", 200000, 6, Z_DEFAULT_STRATEGY, 1 << 20},
                                           ZlibCase{"text", 200000, 6, Z_FIXED, 1 << 20},
                                           ZlibCase{"text", 200000, 9, Z_HUFFMAN_ONLY, 1 << 20},
                                           ZlibCase{"skewed", 300000, 9, Z_HUFFMAN_ONLY, 1 << 20},
                                           ZlibCase{"skewed", 300000, 6, Z_DEFAULT_STRATEGY, 1 << 20},
                                           ZlibCase{"text", 200000, 1, Z_RLE, 1 << 20},
                                           ZlibCase{"noise", 200000, 0, Z_DEFAULT_STRATEGY, 1 << 20},
                                           ZlibCase{"noise", 200000, 6, Z_DEFAULT_STRATEGY, 1 << 20},
                                           ZlibCase{"mixed", 300000, 6, Z_DEFAULT_STRATEGY, 7000},
                                           ZlibCase{"zeros", 300000, 6, Z_FIXED, 4096},
                                           ZlibCase{"mixed", 300000, 0, Z_DEFAULT_STRATEGY, 70000}));

TEST(ScanDeflateBlocks, StopsAtTheFirstFinalBlock) {
    const Bytes first = zlibDeflate(makeInput("text", 50000), 6, Z_DEFAULT_STRATEGY, 1 << 20);
    Bytes joined = first;
    const Bytes second = zlibDeflate(makeInput("mixed", 50000, 3), 6, Z_DEFAULT_STRATEGY, 1 << 20);
    joined.insert(joined.end(), second.begin(), second.end());
    const DeflateBlocks blocks = scanDeflateBlocks(joined.data(), joined.size());
    ASSERT_TRUE(blocks.valid);
    // The scan stops at the first stream's final block, even though the second stream's bytes
    // follow it.
    EXPECT_EQ((blocks.endBit + 7) / 8, first.size());
}

TEST(ScanDeflateBlocks, RejectsStreamsThatAreCutOrDamaged) {
    const Bytes whole = zlibDeflate(makeInput("mixed", 100000), 6, Z_DEFAULT_STRATEGY, 1 << 20);
    // Cutting to 0 bytes leaves no header at all; cutting off one byte loses the end of the final
    // block.
    for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, whole.size() / 2, whole.size() - 1}) {
        EXPECT_FALSE(scanDeflateBlocks(whole.data(), keep).valid) << "cut to " << keep << " bytes";
    }
    const Bytes reserved = {0x07};  // final block of the reserved type 3
    EXPECT_FALSE(scanDeflateBlocks(reserved.data(), reserved.size()).valid);
    // LEN reads as 5 and NLEN as 0, but 5 XOR 0xFFFF is 0xFFFA, so the check fails.
    const Bytes badStored = {0x01, 0x05, 0x00, 0x00, 0x00};  // stored length whose complement is wrong
    EXPECT_FALSE(scanDeflateBlocks(badStored.data(), badStored.size()).valid);
}

struct PieceCase {
    const char* kind;
    std::size_t size;
    std::size_t pieceSize;
    int level;
};

class JoinPieces : public ::testing::TestWithParam<PieceCase> {};

// Pieces compressed independently and concatenated are one deflate stream that inflates to the input.
TEST_P(JoinPieces, ConcatenatedPiecesInflateToTheInput) {
    const PieceCase c = GetParam();
    const Bytes input = makeInput(c.kind, c.size);
    PieceCompressor compressor(c.level);
    ASSERT_TRUE(compressor.valid());
    Bytes stream;
    std::size_t offset = 0;
    do {
        const std::size_t n = std::min(c.pieceSize, input.size() - offset);
        // Only the closing piece keeps its final block; each earlier piece gets the cleared final
        // bit and the empty stored block.
        const bool last = offset + n == input.size();
        Bytes piece(PieceCompressor::outputCapacity(n));
        const std::size_t written =
            compressor.compress(input.data() + offset, n, last, piece.data(), piece.size());
        // Zero means the piece could not be made, for example when the scan of its output failed.
        ASSERT_GT(written, 0u);
        stream.insert(stream.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(written));
        offset += n;
    } while (offset < input.size());
    EXPECT_EQ(inflateAll(stream, input.size()), input);
}

// 65536 bytes in 65536-byte pieces is one closing piece, 65537 bytes leaves a one-byte closing
// piece, and size 0 compresses empty input once with `last` set.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JoinPieces,
    ::testing::Values(PieceCase{"zeros", 0, 65536, 6}, PieceCase{"text", 1, 65536, 6},
                      PieceCase{"skewed", 1 << 20, 300000, 6}, PieceCase{"text", 65536, 65536, 6},
                      PieceCase{"text", 65537, 65536, 6}, PieceCase{"mixed", 1 << 20, 100000, 1},
                      PieceCase{"mixed", 1 << 20, 131072, 6}, PieceCase{"noise", 600000, 131072, 6},
                      PieceCase{"zeros", 1 << 20, 131072, 6}, PieceCase{"mixed", 700000, 65536, 12},
                      PieceCase{"text", 3 << 20, 1 << 20, 6}));

}  // namespace
}  // namespace care
