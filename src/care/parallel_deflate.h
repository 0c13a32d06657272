// Deflating one file on every core into one deflate stream.
//
// The file is read sequentially in blocks (1 MiB by default). Worker threads, one per core, each take
// the next block, read it, and compress it into a piece of deflate data that the next block's piece
// can follow (see deflate_piece.h). The consumer takes the pieces in order through read(), so the
// pieces concatenated form the whole stream; the CRC-32 of the input is combined block by block.
// At most `blocksInFlight` blocks are held at once, which bounds memory whatever the file's size.
//
// The file is read to its end as it is then, the way a live database is copied: a file that grows
// while it is read is deflated with what was appended (its last block is the first that a read finds
// short, possibly empty). A file that ends before the size it had at the start, or is cut below it
// behind the reads, fails, and so does a read error or the caller's cancellation flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace care {

struct DeflateSettings {
    int level = 6;                    // 1 (fastest) .. 12 (smallest)
    unsigned threads = 0;             // 0: one per core
    std::size_t blockSize = 1 << 20;  // bytes of input per piece, kept within 16 KiB .. 4 MiB
    std::size_t blocksInFlight = 0;   // 0: twice the threads plus two, within a fixed memory budget
};

enum class DeflateFailure {
    None,
    ReadError,   // reading the file failed; systemError tells why
    Shrank,      // the file ended before the size it had at the start, or was cut below it
    Cancelled,   // the caller's flag was set
    Resources,   // no memory or no thread could be had; systemError tells why when known
    Compressor,  // the compressor refused the level or made no data
};

class ParallelDeflate {
  public:
    // Called on the consumer's thread each time a block's data has been handed out, with the input
    // done and the size of the file: the size at the start, or the input done once it is more.
    using Progress = std::function<void(std::uint64_t bytesDone, std::uint64_t totalBytes)>;

    // `fd` is read with pread from offset 0 to its end; it stays open and owned by the caller. `size`
    // is its size at the start, which the file must still have at least when it has been read.
    ParallelDeflate(int fd, std::uint64_t size, const DeflateSettings& settings,
                    const std::atomic<bool>* cancel = nullptr, Progress progress = {});
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Starts the workers. False (with failure() set) when they could not be started; failures of
    // the work itself show in read().
    bool start();

    // Copies up to `capacity` further bytes of the deflate stream into `out`. Returns the number of
    // bytes copied, 0 once the whole stream has been handed out, -1 on failure (see failure()).
    std::int64_t read(std::uint8_t* out, std::size_t capacity);

    // Stops the workers and waits for them; further reads fail. Safe to call more than once.
    void stop();

    bool finished() const { return finished_; }
    std::uint32_t crc() const { return crc_; }                 // of the input handed out so far
    std::uint64_t inputBytes() const { return inputDone_; }    // input whose data was handed out
    std::uint64_t outputBytes() const { return outputDone_; }  // deflate bytes handed out
    DeflateFailure failure() const;
    int systemError() const;

    unsigned threadCount() const { return threadCount_; }
    std::size_t blocksInFlight() const { return slots_.size(); }
    std::size_t blockSize() const { return settings_.blockSize; }

  private:
    enum class SlotState { Free, Busy, Ready };
    struct Slot {
        SlotState state = SlotState::Free;
        std::unique_ptr<std::uint8_t[]> input;
        std::unique_ptr<std::uint8_t[]> output;
        std::size_t inputSize = 0;
        std::size_t outputSize = 0;
        std::uint32_t crc = 0;
    };

    void work();
    // Reads block `sequence` into `slot`; sets `last` when it is the file's last block (read short).
    DeflateFailure readBlock(std::uint64_t sequence, Slot& slot, bool& last, int& error);
    void fail(DeflateFailure failure, int systemError);
    bool cancelled() const;

    const int fd_;
    const std::uint64_t size_;
    DeflateSettings settings_;
    const std::atomic<bool>* cancel_;
    Progress progress_;
    unsigned threadCount_ = 1;
    std::size_t outputCapacity_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::uint64_t nextToRead_ = 0;                    // sequence number of the next block to read
    std::uint64_t nextToHand_ = 0;                    // sequence number of the next block to hand out
    std::uint64_t lastSequence_ = ~std::uint64_t{0};  // known once the last block has been read
    bool reading_ = false;  // a worker is reading (reads go one at a time, in order)
    bool stopping_ = false;
    DeflateFailure failure_ = DeflateFailure::None;
    int systemError_ = 0;

    // Consumer side, touched only by the thread calling read().
    std::size_t handOffset_ = 0;  // bytes of the current block's data already handed out
    bool finished_ = false;
    std::uint32_t crc_ = 0;
    std::uint64_t inputDone_ = 0;
    std::uint64_t outputDone_ = 0;
};

}  // namespace care
