// Adding one file to a zip archive as one deflated entry, fast and safely.
//
// The entry's data is deflated on every core (parallel_deflate.h) and handed to libzip already
// compressed, so libzip only writes the archive: the local header, the data, the central directory
// (zip64 where sizes need it). An archive of that name that exists keeps its other entries and gets
// an entry of the same name replaced. The archive is written beside the old one and takes its name
// only when complete and flushed to disk (archive_file.h): whatever fails, including a kill of the
// process, the previous archive of that name stays as it was and no temporary file is left.
//
// Plain C++, blocking: the caller runs it on a worker thread when a window must stay painted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace care {

struct ZipOptions {
    int level = 6;                    // deflate level, 1 (fastest) .. 12 (smallest)
    unsigned threads = 0;             // compressing threads; 0: one per core
    std::size_t blockSize = 1 << 20;  // input bytes compressed as one piece
    std::size_t blocksInFlight = 0;   // 0: twice the threads plus two, within a fixed memory budget
};

struct ZipResult {
    bool ok = false;
    std::string errorText;  // on failure, libzip's or the system's own words
};

// Called on the caller's thread as the source is consumed: bytes of the source done, and its size
// (the size at the start, or the bytes done once the file has grown past it).
using ZipProgress = std::function<void(std::uint64_t bytesRead, std::uint64_t totalBytes)>;

// Adds the file at `sourcePath` to the archive at `archivePath` under `entryName` (no folder part,
// no password), creating the archive when none exists. The file is read to its end as it is then (a
// live database grows while it is read); it must not end below its size at the start. A file that
// crosses 4 GiB under a local header without zip64 fields is read again from its start, and the
// progress starts again with it. Both paths are native paths. `cancel`, when
// given, is watched throughout: once set, the operation fails and leaves the previous archive.
ZipResult addFileToArchive(const std::string& sourcePath, const std::string& archivePath,
                           const std::string& entryName, const ZipOptions& options = {},
                           const ZipProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

}  // namespace care
