// Test helper: inflates a raw deflate stream with zlib, the reference a deflate writer is checked
// against.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// The data of the raw deflate stream `deflated`, which should hold `expectedSize` bytes; fails the
// test unless the stream ends exactly at the data's end.
inline std::vector<std::uint8_t> inflateAll(const std::vector<std::uint8_t>& deflated,
                                            std::size_t expectedSize) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<std::uint8_t> out(expectedSize + 1);
    z.next_in = const_cast<Bytef*>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "data left after the final block";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

}  // namespace testing_support
