/*
 * Implements a writable libzip source over one archive path. libzip drives it only through the
 * static callback, which forwards each command to handle(). Reads use one descriptor, opened on
 * first need, with positions kept in readPosition_ and pread, so the descriptor's own offset never
 * matters. Writes go to a platform::ReplacementFile, with libzip's small pieces gathered in
 * pending_ and written out at 4 MiB, on a jump away from the gathered run, or at commit. Failures
 * are stored in error_ by failWith and handed back to libzip on ZIP_SOURCE_ERROR.
 */
#include "care/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace care {
namespace {

// Resets to -1 so that a second call, as from FREE and then the destructor, closes nothing twice.
void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Flushes a folder's entries (a rename or a new link) to disk. Some file systems refuse to sync a
// folder; the data itself was flushed before, so that refusal is not an error of the archive.
void syncFolder(const std::string& folder) {
    // A folder that cannot be opened is passed over in the same way as a refused sync.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

ArchiveFile::ArchiveFile(std::string path, Temporary temporary)
    : path_(std::move(path)), temporary_(temporary) {
    zip_error_init(&error_);
    // Splits the path for the folder sync: "a.zip" gives "." and "a.zip", "/a.zip" gives "/" and
    // "a.zip", and "/b/a.zip" gives "/b" and "a.zip".
    const std::size_t slash = path_.rfind('/');
    if (slash == std::string::npos) {
        folder_ = ".";
        name_ = path_;
    } else {
        folder_ = slash == 0 ? "/" : path_.substr(0, slash);
        name_ = path_.substr(slash + 1);
    }
}

ArchiveFile::~ArchiveFile() {
    // Covers an ArchiveFile destroyed without a FREE command: an uncommitted new file is discarded
    // and the read descriptor is closed.
    discardWrite();
    closeIfOpen(readFd_);
    zip_error_fini(&error_);
}

zip_source_t* ArchiveFile::makeSource(zip_error_t* error) {
    return zip_source_function_create(&ArchiveFile::callback, this, error);
}

zip_int64_t ArchiveFile::callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<ArchiveFile*>(state)->handle(data, length, command);
}

zip_int64_t ArchiveFile::failWith(int zipError, int systemError) {
    zip_error_set(&error_, zipError, systemError);
    return -1;
}

zip_int64_t ArchiveFile::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            // Claims the whole writable command set, so libzip calls BEGIN_WRITE, COMMIT_WRITE and
            // ROLLBACK_WRITE on this source.
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:
            return stat(data, length);
        case ZIP_SOURCE_OPEN:
            if (!openForReading()) return -1;
            // Each OPEN rewinds to the start; a descriptor that is already open is reused.
            readPosition_ = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return read(data, length);
        case ZIP_SOURCE_CLOSE:
            // CLOSE keeps the descriptor, so a later OPEN or STAT reuses it; commitWrite closes it
            // before the rename.
            return 0;
        case ZIP_SOURCE_SEEK: {
            // Resolves SEEK_SET, SEEK_CUR and SEEK_END against the current position and readSize_;
            // a bad argument or a negative result sets error_ and gives -1.
            const zip_int64_t position =
                zip_source_seek_compute_offset(readPosition_, readSize_, data, length, &error_);
            if (position < 0) return -1;
            readPosition_ = static_cast<std::uint64_t>(position);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(readPosition_);
        case ZIP_SOURCE_BEGIN_WRITE:
            return beginWrite();
        case ZIP_SOURCE_WRITE:
            return write(data, length);
        case ZIP_SOURCE_SEEK_WRITE:
            return seekWrite(data, length);
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(writePosition_);
        case ZIP_SOURCE_COMMIT_WRITE:
            return commitWrite();
        case ZIP_SOURCE_ROLLBACK_WRITE:
            discardWrite();
            return 0;
        case ZIP_SOURCE_REMOVE:
            discardWrite();
            closeIfOpen(readFd_);
            // A file that is already gone counts as removed.
            if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return failWith(ZIP_ER_REMOVE, errno);
            syncFolder(folder_);
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE:
            discardWrite();
            closeIfOpen(readFd_);
            return 0;
        default:
            // Any command not handled above fails as unsupported.
            return failWith(ZIP_ER_OPNOTSUPP, 0);
    }
}

bool ArchiveFile::openForReading() {
    // Only the first successful open sets readSize_ and the existing mode; later calls keep them.
    if (readFd_ >= 0) return true;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // libzip takes a read error with ENOENT as "no archive yet" and creates one.
        failWith(ZIP_ER_READ, errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        failWith(ZIP_ER_READ, errno);
        ::close(fd);
        return false;
    }
    // A folder at the archive's path is a read error with EISDIR, not an archive.
    if (S_ISDIR(info.st_mode)) {
        failWith(ZIP_ER_READ, EISDIR);
        ::close(fd);
        return false;
    }
    readFd_ = fd;
    readSize_ = static_cast<std::uint64_t>(info.st_size);
    // 07777 keeps the permission bits with setuid, setgid and sticky, and drops the file-type
    // bits.
    existingMode_ = info.st_mode & 07777;
    existing_ = true;
    return true;
}

zip_int64_t ArchiveFile::stat(void* data, zip_uint64_t length) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
    if (st == nullptr) return -1;
    if (!openForReading()) return -1;
    struct stat info {};
    if (::fstat(readFd_, &info) != 0) return failWith(ZIP_ER_READ, errno);
    zip_stat_init(st);
    // Only size and modification time are marked valid.
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    st->size = static_cast<zip_uint64_t>(info.st_size);
    st->mtime = info.st_mtime;
    return sizeof(zip_stat_t);
}

zip_int64_t ArchiveFile::read(void* data, zip_uint64_t length) {
    if (readFd_ < 0) return failWith(ZIP_ER_READ, EBADF);
    auto* out = static_cast<char*>(data);
    zip_uint64_t got = 0;
    while (got < length) {
        // Reads at readPosition_ + got; an interrupted call is retried, and a short read goes on
        // until length bytes or end of file.
        const ssize_t n = ::pread(readFd_, out + got, length - got, static_cast<off_t>(readPosition_ + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith(ZIP_ER_READ, errno);
        }
        // At end of file the bytes gathered so far are returned; 0 tells libzip the data has
        // ended.
        if (n == 0) break;
        got += static_cast<zip_uint64_t>(n);
    }
    readPosition_ += got;
    return static_cast<zip_int64_t>(got);
}

zip_int64_t ArchiveFile::beginWrite() {
    // A BEGIN_WRITE after an unfinished one starts again from an empty file.
    discardWrite();
    const auto temporary = temporary_ == Temporary::UnnamedWherePossible
                               ? platform::ReplacementFile::Temporary::UnnamedWherePossible
                               : platform::ReplacementFile::Temporary::Named;
    if (const int error = writeFile_.create(path_, temporary, 0644); error != 0)
        return failWith(ZIP_ER_TMPOPEN, error);
    // The new archive keeps the access rights of the one it replaces.
    if (existing_) ::fchmod(writeFile_.fd(), existingMode_);
    platform::useDirectIoOnFuse(writeFile_.fd());
    pending_.clear();
    // Write positions start at 0 for the new file, apart from the read position.
    writePosition_ = 0;
    writeSize_ = 0;
    return 0;
}

zip_int64_t ArchiveFile::write(const void* data, zip_uint64_t length) {
    if (writeFile_.fd() < 0) return failWith(ZIP_ER_WRITE, EBADF);
    // libzip writes in pieces of a few KiB; they are gathered into large blocks, which a share
    // takes in a few requests instead of one round trip each.
    if (!pending_.empty() && writePosition_ != pendingAt_ + pending_.size()) {
        if (const int error = writePending(); error != 0) return failWith(ZIP_ER_WRITE, error);
    }
    if (pending_.empty()) pendingAt_ = writePosition_;
    pending_.append(static_cast<const char*>(data), length);
    // The threshold is 4 << 20 = 4194304 bytes; one large piece may carry pending_ past it before
    // the flush.
    if (pending_.size() >= kWriteBlock) {
        if (const int error = writePending(); error != 0) return failWith(ZIP_ER_WRITE, error);
    }
    writePosition_ += length;
    // writeSize_ is the highest end written, so seeking back to patch earlier bytes does not
    // shrink the size that SEEK_END uses.
    if (writePosition_ > writeSize_) writeSize_ = writePosition_;
    writeFile_.touch();
    return static_cast<zip_int64_t>(length);
}

int ArchiveFile::writePending() {
    std::size_t done = 0;
    while (done < pending_.size()) {
        // A partial write goes on from `done` at the matching file offset; EINTR retries.
        const ssize_t n = ::pwrite(writeFile_.fd(), pending_.data() + done, pending_.size() - done,
                                   static_cast<off_t>(pendingAt_ + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // On an error the gathered bytes are dropped and the error number goes back to the
            // failing write or commit.
            pending_.clear();
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    pending_.clear();
    return 0;
}

zip_int64_t ArchiveFile::seekWrite(void* data, zip_uint64_t length) {
    const zip_int64_t position =
        zip_source_seek_compute_offset(writePosition_, writeSize_, data, length, &error_);
    if (position < 0) return -1;
    writePosition_ = static_cast<std::uint64_t>(position);
    return 0;
}

zip_int64_t ArchiveFile::commitWrite() {
    if (writeFile_.fd() < 0) return failWith(ZIP_ER_WRITE, EBADF);
    // Gathered bytes reach the file before it is committed.
    if (const int error = writePending(); error != 0) return failWith(ZIP_ER_WRITE, error);
    // libzip has read the entries it keeps from the old archive by now. The old archive is closed
    // before the new one is renamed over it: a share refuses to replace a file that is open.
    closeIfOpen(readFd_);
    if (const int error = writeFile_.commit(); error != 0) return failWith(ZIP_ER_RENAME, error);
    return 0;
}

void ArchiveFile::discardWrite() {
    // Drops unwritten bytes and the new file; also called before any write has begun.
    pending_.clear();
    writeFile_.discard();
}

}  // namespace care
