// Compressing one piece of a long input into deflate data that the next piece's data can follow.
//
// Pieces of the input are compressed independently (each on its own core) and their outputs are
// concatenated in order into one deflate stream. A whole-buffer compressor ends its output with a
// final block; for every piece but the last, that block's final bit is cleared and an empty stored
// block is appended, which ends the piece's data on a byte boundary so the next piece starts cleanly.
#pragma once

#include <cstddef>
#include <cstdint>

struct libdeflate_compressor;

namespace care {

class PieceCompressor {
  public:
    // Level 1 (fastest) to 12 (smallest); 6 is the usual balance.
    explicit PieceCompressor(int level);
    ~PieceCompressor();
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // False when the level is out of range or memory ran out.
    bool valid() const { return compressor_ != nullptr; }

    // Room the output of a piece of `inputSize` bytes may need.
    static std::size_t outputCapacity(std::size_t inputSize);

    // Compresses `size` bytes into `out`, which holds `capacity` bytes (at least outputCapacity(size)).
    // Returns the number of bytes written, or 0 when the data could not be made.
    std::size_t compress(const std::uint8_t* in, std::size_t size, bool last, std::uint8_t* out,
                         std::size_t capacity);

  private:
    libdeflate_compressor* compressor_;
};

}  // namespace care
