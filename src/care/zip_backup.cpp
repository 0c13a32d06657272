#include "care/zip_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include "care/archive_file.h"
#include "care/parallel_deflate.h"

namespace care {
namespace {

constexpr int kLowestLevel = 1;
constexpr int kHighestLevel = 12;

// Sizes from this one on are written in zip64 fields; below it the 32-bit fields hold them.
constexpr std::uint64_t kZip64Size = 0xFFFFFFFF;
// An entry whose file is this large at the start gets zip64 fields in its local header from the
// start (libzip writes that header before the data and must find the same form once the sizes are
// known): the file may cross 4 GiB while it is read. Below it the header keeps the plain form, and a
// file that crosses 4 GiB all the same is read again for a header in zip64 form.
constexpr std::uint64_t kZip64HeaderFrom = (std::uint64_t{4} << 30) - (std::uint64_t{64} << 20);

std::string errorText(int zipError, int systemError) {
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, zipError, systemError);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

ZipResult failed(std::string text) {
    return ZipResult{false, std::move(text)};
}

// The entry's data as libzip reads it: deflate data made by ParallelDeflate from the file read to its
// end. Its stat names the deflate method from the start, so libzip copies the data as it is; the
// CRC, the sizes and the time are those of what was read, added once everything has been read, which
// is when libzip asks again before it writes the headers.
//
// libzip writes the local header before the data, with zip64 fields when the stat tells no size, and
// fails when the final header needs another form. With `zip64` the stat tells no size until the end,
// so the header has zip64 fields whatever the file grows to. Without it the size at the start is told
// (plain fields), and data that reaches 4 GiB fails with needsZip64() set, for another attempt.
class EntrySource {
  public:
    EntrySource(int fd, const struct stat& info, bool zip64, const ZipOptions& options,
                const ZipProgress& progress, const std::atomic<bool>* cancel)
        : deflate_(fd, static_cast<std::uint64_t>(info.st_size), settings(options), cancel, progress),
          fd_(fd),
          size_(static_cast<std::uint64_t>(info.st_size)),
          modified_(info.st_mtime),
          zip64_(zip64) {
        zip_error_init(&error_);
    }
    ~EntrySource() { zip_error_fini(&error_); }
    EntrySource(const EntrySource&) = delete;
    EntrySource& operator=(const EntrySource&) = delete;

    zip_source_t* makeSource(zip_error_t* error) {
        return zip_source_function_create(&callback, this, error);
    }

    // The data reached a size that needs zip64 fields, which the header written before it lacks.
    bool needsZip64() const { return needsZip64_; }

  private:
    static DeflateSettings settings(const ZipOptions& options) {
        DeflateSettings s;
        s.level = options.level;
        s.threads = options.threads;
        s.blockSize = options.blockSize;
        s.blocksInFlight = options.blocksInFlight;
        return s;
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<EntrySource*>(state)->handle(data, length, command);
    }

    zip_int64_t failWith(int zipError, int systemError) {
        zip_error_set(&error_, zipError, systemError);
        return -1;
    }

    zip_int64_t failFromDeflate() {
        switch (deflate_.failure()) {
            case DeflateFailure::ReadError:
                return failWith(ZIP_ER_READ, deflate_.systemError());
            case DeflateFailure::Shrank:
                return failWith(ZIP_ER_EOF, 0);
            case DeflateFailure::Cancelled:
                return failWith(ZIP_ER_CANCELLED, 0);
            case DeflateFailure::Resources:
                return failWith(ZIP_ER_MEMORY, 0);
            case DeflateFailure::Compressor:
            case DeflateFailure::None:
                break;
        }
        return failWith(ZIP_ER_INTERNAL, 0);
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            case ZIP_SOURCE_OPEN:
                // The data can be made once: libzip reads an added entry's source once.
                if (opened_) return failWith(ZIP_ER_INUSE, 0);
                opened_ = true;
                if (!deflate_.start()) return failFromDeflate();
                return 0;
            case ZIP_SOURCE_READ: {
                const std::int64_t n = deflate_.read(static_cast<std::uint8_t*>(data), length);
                if (n < 0) return failFromDeflate();
                if (!zip64_ &&
                    (deflate_.inputBytes() >= kZip64Size || deflate_.outputBytes() >= kZip64Size)) {
                    needsZip64_ = true;
                    deflate_.stop();
                    return failWith(ZIP_ER_INTERNAL, 0);
                }
                return n;
            }
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
                deflate_.stop();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
                if (st == nullptr) return -1;
                zip_stat_init(st);
                st->valid = ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
                st->comp_method = ZIP_CM_DEFLATE;
                st->encryption_method = ZIP_EM_NONE;
                st->mtime = modified_;
                if (!zip64_) {
                    st->valid |= ZIP_STAT_SIZE;
                    st->size = size_;
                }
                if (deflate_.finished()) {
                    st->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
                    st->size = deflate_.inputBytes();
                    st->comp_size = deflate_.outputBytes();
                    st->crc = deflate_.crc();
                    // The time of the file as it was read to its end, as the copies keep it.
                    struct stat info {};
                    if (::fstat(fd_, &info) == 0) st->mtime = info.st_mtime;
                }
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error_, data, length);
            default:
                return failWith(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    ParallelDeflate deflate_;
    zip_error_t error_{};
    const int fd_;
    const std::uint64_t size_;
    const time_t modified_;
    const bool zip64_;
    bool opened_ = false;
    bool needsZip64_ = false;
};

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// One attempt at writing the archive with the source's entry. `needsZip64` tells, on failure, that
// the data reached 4 GiB under a local header without zip64 fields.
ZipResult writeArchive(int source, const struct stat& info, bool zip64, const std::string& archivePath,
                       const std::string& entryName, const ZipOptions& options, const ZipProgress& progress,
                       const std::atomic<bool>* cancel, bool& needsZip64) {
    ArchiveFile archive(archivePath);
    zip_error_t error;
    zip_error_init(&error);
    const auto failedWith = [&error](zip_error_t* cause) {
        ZipResult result = failed(zip_error_strerror(cause));
        zip_error_fini(&error);
        return result;
    };

    zip_source_t* archiveSource = archive.makeSource(&error);
    if (archiveSource == nullptr) return failedWith(&error);
    zip_t* zip = zip_open_from_source(archiveSource, ZIP_CREATE, &error);
    if (zip == nullptr) {
        zip_source_free(archiveSource);
        return failedWith(&error);
    }

    EntrySource entry(source, info, zip64, options, progress, cancel);
    zip_source_t* entrySource = entry.makeSource(&error);
    if (entrySource == nullptr) {
        zip_discard(zip);
        return failedWith(&error);
    }
    if (zip_file_add(zip, entryName.c_str(), entrySource, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS) < 0) {
        zip_source_free(entrySource);
        ZipResult result = failed(zip_error_strerror(zip_get_error(zip)));
        zip_discard(zip);
        zip_error_fini(&error);
        return result;
    }
    if (zip_close(zip) != 0) {
        ZipResult result = failed(zip_error_strerror(zip_get_error(zip)));
        zip_discard(zip);
        zip_error_fini(&error);
        needsZip64 = entry.needsZip64();
        return result;
    }
    zip_error_fini(&error);
    return ZipResult{true, {}};
}

}  // namespace

ZipResult addFileToArchive(const std::string& sourcePath, const std::string& archivePath,
                           const std::string& entryName, const ZipOptions& options,
                           const ZipProgress& progress, const std::atomic<bool>* cancel) {
    if (options.level < kLowestLevel || options.level > kHighestLevel || entryName.empty()) {
        return failed(errorText(ZIP_ER_INVAL, 0));
    }
    if (cancel != nullptr && cancel->load()) return failed(errorText(ZIP_ER_CANCELLED, 0));

    const FileDescriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return failed(errorText(ZIP_ER_OPEN, errno));
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return failed(errorText(ZIP_ER_READ, errno));
    if (S_ISDIR(info.st_mode)) return failed(errorText(ZIP_ER_READ, EISDIR));
    if (!S_ISREG(info.st_mode)) return failed(errorText(ZIP_ER_OPNOTSUPP, 0));
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    bool needsZip64 = false;
    const bool zip64 = static_cast<std::uint64_t>(info.st_size) >= kZip64HeaderFrom;
    ZipResult result = writeArchive(source.get(), info, zip64, archivePath, entryName, options, progress,
                                    cancel, needsZip64);
    if (result.ok || !needsZip64) return result;

    // The file crossed 4 GiB while it was read: it is read again, from its start, under a local
    // header with zip64 fields. The failed attempt left the previous archive as it was.
    if (::fstat(source.get(), &info) != 0) return failed(errorText(ZIP_ER_READ, errno));
    return writeArchive(source.get(), info, true, archivePath, entryName, options, progress, cancel,
                        needsZip64);
}

}  // namespace care
