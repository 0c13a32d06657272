// The zip archive's file as libzip sees it: a source it reads the existing archive from and writes
// the new archive to.
//
// The new archive is written to a file without a name in the destination folder (O_TMPFILE), so a
// process killed while it writes leaves nothing behind; where the file system cannot make one (a
// share), to a hidden temporary name beside the archive (platform::ReplacementFile). On commit the
// data is flushed to disk, the new file and the old archive are closed, the new file takes the
// archive's name in one rename, and the folder is flushed too. Until that rename the previous archive
// of that name is untouched; on any failure, rollback or free the temporary file is closed and
// removed.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>

#include "platform/replacement_file.h"

namespace care {

class ArchiveFile {
  public:
    // How the new archive is written before it takes its name: a file without a name where the file
    // system makes one (else a hidden temporary name), or always a hidden temporary name.
    enum class Temporary { UnnamedWherePossible, Named };

    explicit ArchiveFile(std::string path, Temporary temporary = Temporary::UnnamedWherePossible);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // A libzip source over this file. libzip owns the source; the ArchiveFile must outlive it.
    zip_source_t* makeSource(zip_error_t* error);

    // The libzip source callback.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);

  private:
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t failWith(int zipError, int systemError);

    bool openForReading();
    zip_int64_t stat(void* data, zip_uint64_t length);
    zip_int64_t read(void* data, zip_uint64_t length);
    zip_int64_t beginWrite();
    zip_int64_t write(const void* data, zip_uint64_t length);
    zip_int64_t seekWrite(void* data, zip_uint64_t length);
    zip_int64_t commitWrite();
    void discardWrite();
    // Writes the gathered bytes at their place; 0 or the system's error number.
    int writePending();

    std::string path_;
    Temporary temporary_;
    std::string folder_;
    std::string name_;
    zip_error_t error_{};

    int readFd_ = -1;
    std::uint64_t readSize_ = 0;
    std::uint64_t readPosition_ = 0;
    unsigned existingMode_ = 0;
    bool existing_ = false;

    platform::ReplacementFile writeFile_;
    static constexpr std::size_t kWriteBlock = 4u << 20;
    std::string pending_;          // written by libzip, not yet in the file
    std::uint64_t pendingAt_ = 0;  // the offset of pending_ in the file
    std::uint64_t writePosition_ = 0;
    std::uint64_t writeSize_ = 0;
};

}  // namespace care
