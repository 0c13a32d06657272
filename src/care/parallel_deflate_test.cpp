#include "care/parallel_deflate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/raw_inflate.h"

namespace care {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::inflateAll;

constexpr std::size_t kBlock = 64 * 1024;

// Text-like records with stretches of noise, so that pieces hold all kinds of deflate blocks.
Bytes makeData(std::size_t size, unsigned seed = 11) {
    Bytes data(size);
    std::mt19937 random(seed);
    static const char kRecord[] = "0001;MARIA SILVA;DIPIRONA SODICA 500MG;CAPSULAS;12,50;";
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = (i / 4096) % 5 == 3
                      ? static_cast<std::uint8_t>(random())
                      : static_cast<std::uint8_t>(kRecord[(i + random() % 2) % (sizeof kRecord - 1)]);
    }
    return data;
}

class TempFile {
  public:
    explicit TempFile(const Bytes& data) {
        char folder[] = "/tmp/orv-deflate-XXXXXX";
        folder_ = ::mkdtemp(folder);
        path_ = folder_ + "/source";
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~TempFile() {
        ::close(fd_);
        std::filesystem::remove_all(folder_);
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

// Reads the whole stream in reads of `chunk` bytes; -1 in `status` when a read failed.
Bytes readAll(ParallelDeflate& deflate, std::size_t chunk, int& status) {
    Bytes stream;
    Bytes buffer(chunk);
    status = 0;
    for (;;) {
        const std::int64_t n = deflate.read(buffer.data(), buffer.size());
        if (n < 0) {
            status = -1;
            return stream;
        }
        if (n == 0) return stream;
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + n);
    }
}

struct RoundTrip {
    std::size_t size;
    unsigned threads;
    std::size_t blocksInFlight;
    std::size_t readChunk;
};

class ParallelDeflateRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Whatever the size, thread count, queue length and read size: the stream inflates to the file, the
// CRC and the byte counts are those of the file, and progress climbs to the file's size.
TEST_P(ParallelDeflateRoundTrip, StreamInflatesToTheFile) {
    const RoundTrip c = GetParam();
    const Bytes data = makeData(c.size);
    const TempFile file(data);
    DeflateSettings settings;
    settings.threads = c.threads;
    settings.blockSize = kBlock;
    settings.blocksInFlight = c.blocksInFlight;
    std::vector<std::uint64_t> progress;
    ParallelDeflate deflate(file.fd(), data.size(), settings, nullptr,
                            [&](std::uint64_t done, std::uint64_t total) {
                                EXPECT_EQ(total, data.size());
                                progress.push_back(done);
                            });
    ASSERT_TRUE(deflate.start());
    int status = 0;
    const Bytes stream = readAll(deflate, c.readChunk, status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(deflate.finished());
    EXPECT_EQ(inflateAll(stream, data.size()), data);
    EXPECT_EQ(deflate.crc(), crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(deflate.inputBytes(), data.size());
    EXPECT_EQ(deflate.outputBytes(), stream.size());
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), data.size());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ParallelDeflateRoundTrip,
    ::testing::Values(RoundTrip{0, 2, 0, 8192}, RoundTrip{1, 2, 0, 8192}, RoundTrip{kBlock - 1, 2, 0, 8192},
                      RoundTrip{kBlock, 2, 0, 8192}, RoundTrip{kBlock + 1, 2, 0, 8192},
                      RoundTrip{40 * kBlock + 17, 1, 0, 8192}, RoundTrip{40 * kBlock + 17, 4, 3, 7},
                      RoundTrip{40 * kBlock, 3, 2, 1 << 20}, RoundTrip{25 * kBlock + 5, 8, 0, 100000}));

TEST(ParallelDeflate, KeepsTheQueueWithinItsBounds) {
    const Bytes data = makeData(10 * kBlock);
    const TempFile file(data);
    DeflateSettings settings;
    settings.threads = 16;
    settings.blockSize = kBlock;
    settings.blocksInFlight = 3;
    ParallelDeflate deflate(file.fd(), data.size(), settings);
    EXPECT_EQ(deflate.blocksInFlight(), 3u);
    EXPECT_EQ(deflate.threadCount(), 2u);  // more workers than blocks would only wait

    // A block size out of range is brought within it rather than risking the memory bound.
    DeflateSettings huge;
    huge.blockSize = std::size_t{1} << 30;
    ParallelDeflate bounded(file.fd(), data.size(), huge);
    EXPECT_EQ(bounded.blockSize(), std::size_t{4} << 20);
    DeflateSettings tiny;
    tiny.blockSize = 1;
    EXPECT_EQ(ParallelDeflate(file.fd(), data.size(), tiny).blockSize(), std::size_t{16} << 10);

    DeflateSettings automatic;
    automatic.threads = 64;
    ParallelDeflate big(file.fd(), data.size(), automatic);
    // 1 MiB blocks: the queue stays within the memory budget however many cores there are, and still
    // keeps every worker busy with one block more.
    EXPECT_LE(big.blocksInFlight() * 2 * automatic.blockSize, std::size_t{32} << 20);
    EXPECT_GE(big.threadCount(), 8u);
    EXPECT_LT(big.threadCount(), big.blocksInFlight());
}

// A live file grows while it is read: it is deflated to its end as it is then, with what was appended
// (also when the appended data ends the file on a block boundary), and the CRC and the sizes are
// those of what was read. The growth comes from the progress callback, after the first block and
// while later ones are still to be read.
TEST(ParallelDeflate, GrowingFileIsDeflatedToItsEnd) {
    for (const std::size_t appended : {std::size_t{5}, 3 * kBlock + 17, 2 * kBlock}) {
        SCOPED_TRACE(appended);
        const Bytes data = makeData(16 * kBlock);
        const Bytes tail = makeData(appended, 99);
        const TempFile file(data);
        DeflateSettings settings;
        settings.threads = 2;
        settings.blockSize = kBlock;
        settings.blocksInFlight = 3;
        bool grown = false;
        std::vector<std::uint64_t> totals;
        ParallelDeflate deflate(file.fd(), data.size(), settings, nullptr,
                                [&](std::uint64_t done, std::uint64_t total) {
                                    totals.push_back(total);
                                    EXPECT_LE(done, total);
                                    if (grown) return;
                                    grown = true;
                                    std::ofstream(file.path(), std::ios::binary | std::ios::app)
                                        .write(reinterpret_cast<const char*>(tail.data()),
                                               static_cast<std::streamsize>(tail.size()));
                                });
        ASSERT_TRUE(deflate.start());
        int status = 0;
        const Bytes stream = readAll(deflate, 8192, status);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(deflate.finished());

        Bytes whole = data;
        whole.insert(whole.end(), tail.begin(), tail.end());
        EXPECT_EQ(inflateAll(stream, whole.size()), whole);
        EXPECT_EQ(deflate.inputBytes(), whole.size());
        EXPECT_EQ(deflate.outputBytes(), stream.size());
        EXPECT_EQ(deflate.crc(), crc32(0, whole.data(), static_cast<uInt>(whole.size())));
        ASSERT_FALSE(totals.empty());
        EXPECT_EQ(totals.front(), data.size());
        EXPECT_EQ(totals.back(), whole.size());
    }
}

enum class Change { Shrink, Cancel };

struct FaultCase {
    Change change;
    DeflateFailure expected;
};

class ParallelDeflateFaults : public ::testing::TestWithParam<FaultCase> {};

// A file cut short while it is read, or a cancellation, fails the stream; it never ends as if it
// were complete.
TEST_P(ParallelDeflateFaults, FailsInsteadOfEndingShort) {
    const FaultCase c = GetParam();
    const Bytes data = makeData(64 * kBlock);
    const TempFile file(data);
    std::atomic<bool> cancel{false};
    DeflateSettings settings;
    settings.threads = 2;
    settings.blockSize = kBlock;
    bool changed = false;
    ParallelDeflate deflate(
        file.fd(), data.size(), settings, &cancel, [&](std::uint64_t done, std::uint64_t) {
            if (changed) return;
            changed = true;
            EXPECT_LT(done, data.size() / 2);
            switch (c.change) {
                case Change::Shrink:
                    ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(data.size() / 2)), 0);
                    break;
                case Change::Cancel:
                    cancel = true;
                    break;
            }
        });
    ASSERT_TRUE(deflate.start());
    int status = 0;
    readAll(deflate, 8192, status);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(deflate.finished());
    EXPECT_EQ(deflate.failure(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, ParallelDeflateFaults,
                         ::testing::Values(FaultCase{Change::Shrink, DeflateFailure::Shrank},
                                           FaultCase{Change::Cancel, DeflateFailure::Cancelled}));

TEST(ParallelDeflate, FileShorterThanItsSizeAtTheStartFails) {
    const Bytes data = makeData(3 * kBlock);
    const TempFile file(data);
    DeflateSettings settings;
    settings.threads = 1;
    settings.blockSize = kBlock;
    ParallelDeflate deflate(file.fd(), data.size() + 10, settings);
    ASSERT_TRUE(deflate.start());
    int status = 0;
    readAll(deflate, 8192, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(deflate.failure(), DeflateFailure::Shrank);
}

TEST(ParallelDeflate, ReadErrorCarriesTheSystemError) {
    const Bytes data = makeData(kBlock);
    const TempFile file(data);
    ParallelDeflate deflate(-1, data.size(), DeflateSettings{});
    ASSERT_TRUE(deflate.start());
    int status = 0;
    readAll(deflate, 8192, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(deflate.failure(), DeflateFailure::ReadError);
    EXPECT_EQ(deflate.systemError(), EBADF);
}

TEST(ParallelDeflate, StopWhileWorkersWaitEndsCleanly) {
    const Bytes data = makeData(50 * kBlock);
    const TempFile file(data);
    DeflateSettings settings;
    settings.blockSize = kBlock;
    ParallelDeflate deflate(file.fd(), data.size(), settings);
    ASSERT_TRUE(deflate.start());
    Bytes some(1000);
    EXPECT_EQ(deflate.read(some.data(), some.size()), 1000);
    deflate.stop();  // the queue is full and the workers wait for the consumer
    EXPECT_EQ(deflate.read(some.data(), some.size()), -1);
}

}  // namespace
}  // namespace care
