#include "care/parallel_deflate.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

#include "care/deflate_piece.h"

namespace care {
namespace {

// Memory allowed for the blocks in flight (their input and their compressed data together).
constexpr std::size_t kBlockMemoryBudget = std::size_t{32} << 20;
constexpr unsigned kMostThreads = 64;
// Blocks smaller than this waste the compressor's window; larger ones would break the memory budget.
constexpr std::size_t kSmallestBlock = std::size_t{16} << 10;
constexpr std::size_t kLargestBlock = std::size_t{4} << 20;
// How often a consumer waiting for data looks at the cancellation flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

}  // namespace

ParallelDeflate::ParallelDeflate(int fd, std::uint64_t size, const DeflateSettings& settings,
                                 const std::atomic<bool>* cancel, Progress progress)
    : fd_(fd), size_(size), settings_(settings), cancel_(cancel), progress_(std::move(progress)) {
    if (settings_.blockSize == 0) settings_.blockSize = 1 << 20;
    settings_.blockSize = std::clamp(settings_.blockSize, kSmallestBlock, kLargestBlock);
    threadCount_ =
        settings_.threads != 0 ? settings_.threads : std::max(1u, std::thread::hardware_concurrency());
    threadCount_ = std::min(threadCount_, kMostThreads);
    outputCapacity_ = PieceCompressor::outputCapacity(settings_.blockSize);
    std::size_t blocks = settings_.blocksInFlight;
    if (blocks == 0) {
        const std::size_t affordable = kBlockMemoryBudget / (settings_.blockSize + outputCapacity_);
        blocks =
            std::min<std::size_t>(2 * std::size_t{threadCount_} + 2, std::max<std::size_t>(affordable, 2));
    }
    // A block is held by a worker while it is compressed and by the consumer while it is handed out,
    // so more workers than blocks would only wait.
    blocks = std::max<std::size_t>(blocks, 2);
    threadCount_ = static_cast<unsigned>(std::min<std::size_t>(threadCount_, blocks - 1));
    slots_.resize(blocks);
}

ParallelDeflate::~ParallelDeflate() {
    stop();
}

bool ParallelDeflate::start() {
    try {
        for (Slot& slot : slots_) {
            slot.input.reset(new std::uint8_t[settings_.blockSize]);
            slot.output.reset(new std::uint8_t[outputCapacity_]);
        }
        for (unsigned i = 0; i < threadCount_; ++i) workers_.emplace_back(&ParallelDeflate::work, this);
    } catch (const std::bad_alloc&) {
        fail(DeflateFailure::Resources, ENOMEM);
        return false;
    } catch (const std::system_error& e) {
        fail(DeflateFailure::Resources, e.code().value());
        return false;
    }
    // What goes wrong in the work itself is told by read().
    return true;
}

void ParallelDeflate::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    workers_.clear();
}

DeflateFailure ParallelDeflate::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

int ParallelDeflate::systemError() const {
    std::lock_guard lock(mutex_);
    return systemError_;
}

bool ParallelDeflate::cancelled() const {
    return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed);
}

void ParallelDeflate::fail(DeflateFailure failure, int systemError) {
    {
        std::lock_guard lock(mutex_);
        if (failure_ == DeflateFailure::None) {
            failure_ = failure;
            systemError_ = systemError;
        }
    }
    changed_.notify_all();
}

DeflateFailure ParallelDeflate::readBlock(std::uint64_t sequence, Slot& slot, bool& last, int& error) {
    const std::uint64_t offset = sequence * settings_.blockSize;
    const std::size_t wanted = settings_.blockSize;
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n =
            ::pread(fd_, slot.input.get() + got, wanted - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return DeflateFailure::ReadError;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    slot.inputSize = got;
    // A short block is the end of the file as it is now: whatever was appended before this read is
    // in, whatever is appended after it belongs to a later backup.
    last = got < wanted;
    if (!last) return DeflateFailure::None;

    // The file must hold at least the size taken at the start, and must still be that long (it may
    // have been cut behind the reads): a piece of a file is no backup of it.
    if (offset + got < size_) return DeflateFailure::Shrank;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = errno;
        return DeflateFailure::ReadError;
    }
    if (static_cast<std::uint64_t>(info.st_size) < size_) return DeflateFailure::Shrank;
    return DeflateFailure::None;
}

void ParallelDeflate::work() {
    PieceCompressor compressor(settings_.level);
    if (!compressor.valid()) {
        fail(DeflateFailure::Compressor, 0);
        return;
    }
    for (;;) {
        std::uint64_t sequence = 0;
        Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return stopping_ || failure_ != DeflateFailure::None || nextToRead_ > lastSequence_ ||
                       (!reading_ && nextToRead_ < nextToHand_ + slots_.size());
            });
            if (stopping_ || failure_ != DeflateFailure::None || nextToRead_ > lastSequence_) return;
            reading_ = true;
            sequence = nextToRead_++;
            slot = &slots_[sequence % slots_.size()];
            slot->state = SlotState::Busy;
        }

        bool last = false;
        int error = 0;
        const DeflateFailure readFailure =
            cancelled() ? DeflateFailure::Cancelled : readBlock(sequence, *slot, last, error);
        {
            std::lock_guard lock(mutex_);
            reading_ = false;
            if (last) lastSequence_ = sequence;
        }
        changed_.notify_all();
        if (readFailure != DeflateFailure::None) {
            fail(readFailure, error);
            return;
        }

        slot->crc = static_cast<std::uint32_t>(libdeflate_crc32(0, slot->input.get(), slot->inputSize));
        slot->outputSize = compressor.compress(slot->input.get(), slot->inputSize, last, slot->output.get(),
                                               outputCapacity_);
        if (slot->outputSize == 0) {
            fail(DeflateFailure::Compressor, 0);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            slot->state = SlotState::Ready;
        }
        changed_.notify_all();
    }
}

std::int64_t ParallelDeflate::read(std::uint8_t* out, std::size_t capacity) {
    std::size_t copied = 0;
    while (copied < capacity && !finished_) {
        if (cancelled()) fail(DeflateFailure::Cancelled, 0);
        Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            Slot& next = slots_[nextToHand_ % slots_.size()];
            while (failure_ == DeflateFailure::None && !stopping_ &&
                   !(next.state == SlotState::Ready && nextToHand_ < nextToRead_)) {
                changed_.wait_for(lock, kCancelPoll);
                if (cancelled() && failure_ == DeflateFailure::None) {
                    failure_ = DeflateFailure::Cancelled;
                    changed_.notify_all();
                }
            }
            if (failure_ != DeflateFailure::None || stopping_) return -1;
            slot = &next;
        }

        const std::size_t n = std::min(capacity - copied, slot->outputSize - handOffset_);
        std::copy_n(slot->output.get() + handOffset_, n, out + copied);
        copied += n;
        handOffset_ += n;
        outputDone_ += n;
        if (handOffset_ < slot->outputSize) continue;

        // The block's data is all out: fold in its CRC and give its slot back to the workers.
        crc_ =
            static_cast<std::uint32_t>(crc32_combine(crc_, slot->crc, static_cast<z_off_t>(slot->inputSize)));
        inputDone_ += slot->inputSize;
        handOffset_ = 0;
        bool lastBlock = false;
        {
            std::lock_guard lock(mutex_);
            slot->state = SlotState::Free;
            lastBlock = nextToHand_ == lastSequence_;
            ++nextToHand_;
        }
        changed_.notify_all();
        finished_ = lastBlock;
        if (progress_) progress_(inputDone_, std::max(size_, inputDone_));
    }
    return static_cast<std::int64_t>(copied);
}

}  // namespace care
