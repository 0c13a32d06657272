// The zip archive writer against the real archivers: what it writes passes `unzip -t` and holds the
// source, an existing archive keeps its other entries, and every failure (a missing or changing
// source, a read-only or full folder, a cancellation, a kill in the middle) leaves the previous
// archive byte for byte and no temporary file. Writers that must be killed, limited or measured run
// as the orvalima-zip-file program in a process of their own.
#include "care/zip_backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kEntry = "ORVALIMA.BD";
const std::string kArchiveName = "ORVALIMA_09.12.2024_14.05.zip";
constexpr std::size_t kMiB = 1 << 20;

// Database-like content: records with varying fields and stretches of binary page data.
std::string makeContent(std::size_t size, unsigned seed) {
    std::string data;
    data.reserve(size);
    std::mt19937 random(seed);
    static const char* const kNames[] = {"ANA", "MARIA", "JOSE", "JOAO", "LUCAS", "BEATRIZ"};
    static const char* const kItems[] = {"DIPIRONA 500MG", "OMEPRAZOL 20MG", "MINOXIDIL 5%",
                                         "MELATONINA 3MG"};
    while (data.size() < size) {
        if (random() % 8 == 0) {
            for (int i = 0; i < 200 && data.size() < size; ++i) data.push_back(static_cast<char>(random()));
            continue;
        }
        std::string record = std::to_string(random() % 100000) + ";" + kNames[random() % 6] + ";" +
                             kItems[random() % 4] + ";" + std::to_string(random() % 9999) + ",00;\n";
        data.append(record, 0, std::min(record.size(), size - data.size()));
    }
    return data;
}

using testing_support::namesIn;
using testing_support::readFile;
using testing_support::writeFile;

struct Finished {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    long peakResidentKiB = 0;
};

// Runs a program (no shell) and collects its output. `inChild` runs in the new process before the
// program starts (limits, another user). `onLine` sees each line of standard output as it comes,
// with the process id, and may kill the program.
Finished run(const std::vector<std::string>& command, const std::function<void()>& inChild = {},
             const std::function<void(pid_t, const std::string&)>& onLine = {}) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (inChild) inChild();
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Finished finished;
    std::string pending;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (pollfd& p : fds) {
            if (p.fd < 0 || p.revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(p.fd);
                p.fd = -1;
                --open;
                continue;
            }
            if (p.fd == out[0]) {
                finished.out.append(buffer, static_cast<std::size_t>(n));
                pending.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; onLine && (end = pending.find('\n')) != std::string::npos;) {
                    onLine(pid, pending.substr(0, end));
                    pending.erase(0, end + 1);
                }
            } else {
                finished.err.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (WIFEXITED(status)) finished.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
    finished.peakResidentKiB = usage.ru_maxrss;
    return finished;
}

Finished zipTool(const std::vector<std::string>& arguments, const std::function<void()>& inChild = {},
                 const std::function<void(pid_t, const std::string&)>& onLine = {}) {
    std::vector<std::string> command = {ORVALIMA_ZIP_FILE_TOOL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command, inChild, onLine);
}

// Names of the archive's entries, in order, as Info-ZIP lists them.
std::vector<std::string> entryNames(const std::string& archive) {
    const Finished listing = run({"unzip", "-Z1", archive});
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t end; (end = listing.out.find('\n', start)) != std::string::npos; start = end + 1) {
        names.push_back(listing.out.substr(start, end - start));
    }
    return names;
}

// The detailed listing of one entry (method, sizes, CRC, version needed).
std::string entryDetails(const std::string& archive, const std::string& entry) {
    return run({"unzip", "-Z", "-v", archive, entry}).out;
}

class ZipBackup : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/orv-zip-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::chmod(root_.c_str(), 0755);  // a writer running as another user still reads the source
        source_ = root_ + "/ORVALIMA.BD";
        backups_ = root_ + "/backup";
        fs::create_directory(backups_);
        archive_ = backups_ + "/" + kArchiveName;
    }
    void TearDown() override {
        ::chmod(backups_.c_str(), 0755);
        fs::remove_all(root_);
    }

    // Writes a first archive of `source` content and returns its bytes.
    std::string makePreviousArchive(const std::string& content) {
        writeFile(source_, content);
        const care::ZipResult first = care::addFileToArchive(source_, archive_, kEntry);
        EXPECT_TRUE(first.ok) << first.errorText;
        return readFile(archive_);
    }

    void expectArchiveHolds(const std::string& content) {
        const Finished test = run({"unzip", "-t", archive_});
        EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
        EXPECT_EQ(entryNames(archive_), std::vector<std::string>{kEntry});
        EXPECT_EQ(run({"unzip", "-p", archive_, kEntry}).out, content);
    }

    std::string root_;
    std::string source_;
    std::string backups_;
    std::string archive_;
};

class ZipBackupSizes : public ZipBackup, public ::testing::WithParamInterface<std::size_t> {};

// One deflated entry named ORVALIMA.BD, no folder part, equal to the source; nothing else is left in
// the backup folder.
TEST_P(ZipBackupSizes, WritesOneDeflatedEntryEqualToTheSource) {
    const std::string content = makeContent(GetParam(), 3);
    writeFile(source_, content);
    std::vector<std::uint64_t> progress;
    const care::ZipResult result = care::addFileToArchive(
        source_, archive_, kEntry, {}, [&](std::uint64_t done, std::uint64_t) { progress.push_back(done); });
    ASSERT_TRUE(result.ok) << result.errorText;
    EXPECT_TRUE(result.errorText.empty());
    expectArchiveHolds(content);
    EXPECT_NE(entryDetails(archive_, kEntry).find("compression method:                             deflated"),
              std::string::npos);
    EXPECT_EQ(namesIn(backups_), std::set<std::string>{kArchiveName});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), content.size());
    EXPECT_EQ(readFile(source_), content) << "the source stays unchanged";
}

INSTANTIATE_TEST_SUITE_P(EmptyOneBlockAndMore, ZipBackupSizes,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, kMiB, kMiB + 1, 5 * kMiB + 3));

TEST_F(ZipBackup, SecondWriteReplacesTheEntry) {
    makePreviousArchive(makeContent(3 * kMiB, 1));
    const std::string later = makeContent(2 * kMiB + 77, 2);
    writeFile(source_, later);
    const care::ZipResult second = care::addFileToArchive(source_, archive_, kEntry);
    ASSERT_TRUE(second.ok) << second.errorText;
    expectArchiveHolds(later);
    EXPECT_EQ(namesIn(backups_), std::set<std::string>{kArchiveName});
}

TEST_F(ZipBackup, ExistingArchiveKeepsItsOtherEntries) {
    const std::string other = root_ + "/LEIAME.TXT";
    writeFile(other, "kept as it was\n");
    writeFile(source_, "an older database\n");
    ASSERT_EQ(run({"zip", "-q", "-j", archive_, other, source_}).exitCode, 0);

    const std::string content = makeContent(2 * kMiB, 5);
    writeFile(source_, content);
    const care::ZipResult result = care::addFileToArchive(source_, archive_, kEntry);
    ASSERT_TRUE(result.ok) << result.errorText;

    EXPECT_EQ(run({"unzip", "-t", archive_}).exitCode, 0);
    std::vector<std::string> names = entryNames(archive_);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LEIAME.TXT", kEntry}));
    EXPECT_EQ(run({"unzip", "-p", archive_, "LEIAME.TXT"}).out, "kept as it was\n");
    EXPECT_EQ(run({"unzip", "-p", archive_, kEntry}).out, content);
}

enum class Fault { MissingSource, ShrinkingSource, Cancelled, NotAnArchive, MissingFolder };

struct FaultCase {
    const char* name;
    Fault fault;
    const char* errorText;  // libzip's or the system's words expected in the error
};

class ZipBackupFaults : public ZipBackup, public ::testing::WithParamInterface<FaultCase> {};

// Each failure reports the library's or the system's words and leaves the previous archive byte for
// byte, with no temporary file beside it.
TEST_P(ZipBackupFaults, LeavesThePreviousArchiveAsItWas) {
    const FaultCase c = GetParam();
    const std::string previous = makePreviousArchive(makeContent(kMiB / 2, 9));
    const std::string content = makeContent(40 * kMiB, 10);
    writeFile(source_, content);

    std::atomic<bool> cancel{false};
    bool changed = false;
    care::ZipOptions options;
    options.blockSize = 256 * 1024;
    std::string archive = archive_;
    std::string expectedBytes = previous;
    const auto change = [&](std::uint64_t, std::uint64_t) {
        if (changed) return;
        changed = true;
        if (c.fault == Fault::ShrinkingSource) {
            ASSERT_EQ(::truncate(source_.c_str(), 20 * kMiB), 0);
        }
        if (c.fault == Fault::Cancelled) cancel = true;
    };
    switch (c.fault) {
        case Fault::MissingSource:
            fs::remove(source_);
            break;
        case Fault::NotAnArchive:
            expectedBytes = "a file of the same name that is no zip archive\n";
            writeFile(archive_, expectedBytes);
            break;
        case Fault::MissingFolder:
            archive = root_ + "/no-such-folder/" + kArchiveName;
            break;
        default:
            break;
    }

    const care::ZipResult result = care::addFileToArchive(source_, archive, kEntry, options, change, &cancel);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.errorText.find(c.errorText), std::string::npos) << result.errorText;
    EXPECT_EQ(readFile(archive_), expectedBytes);
    EXPECT_EQ(namesIn(backups_), std::set<std::string>{kArchiveName});
    EXPECT_FALSE(fs::exists(root_ + "/no-such-folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ZipBackupFaults,
    ::testing::Values(FaultCase{"MissingSource", Fault::MissingSource, "No such file or directory"},
                      FaultCase{"ShrinkingSource", Fault::ShrinkingSource, "Premature end of file"},
                      FaultCase{"Cancelled", Fault::Cancelled, "Operation cancelled"},
                      FaultCase{"NotAnArchive", Fault::NotAnArchive, "Not a zip archive"},
                      FaultCase{"MissingFolder", Fault::MissingFolder, "No such file or directory"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A live database grows while it is zipped: the entry holds the file as it was read to its end, the
// appended data included, as the daily copy does; the writer's program and the function alike.
TEST_F(ZipBackup, GrowingSourceIsZippedToItsEnd) {
    const std::string content = makeContent(48 * kMiB, 13);
    const std::string appended = makeContent(kMiB, 14);
    writeFile(source_, content);
    bool grown = false;
    const Finished writer =
        zipTool({"--progress", "--threads", "1", "--block-size", "131072", source_, archive_, kEntry}, {},
                [&](pid_t, const std::string& line) {
                    if (grown || line.rfind("progress ", 0) != 0) return;
                    grown = true;
                    std::ofstream(source_, std::ios::binary | std::ios::app) << appended;
                });
    ASSERT_TRUE(grown);
    ASSERT_EQ(writer.exitCode, 0) << writer.err;
    expectArchiveHolds(content + appended);
    EXPECT_NE(writer.out.find("progress " + std::to_string(content.size() + appended.size()) + " " +
                              std::to_string(content.size() + appended.size()) + "\n"),
              std::string::npos)
        << "the last progress tells the grown size";

    // In the caller's process the growth comes between two blocks of the reading, for certain.
    grown = false;
    care::ZipOptions options;
    options.threads = 2;
    options.blockSize = 256 * 1024;
    options.blocksInFlight = 3;
    const care::ZipResult result =
        care::addFileToArchive(source_, archive_, kEntry, options, [&](std::uint64_t done, std::uint64_t) {
            if (grown || done == 0) return;
            grown = true;
            std::ofstream(source_, std::ios::binary | std::ios::app) << appended;
        });
    ASSERT_TRUE(result.ok) << result.errorText;
    expectArchiveHolds(content + appended + appended);
    EXPECT_EQ(namesIn(backups_), std::set<std::string>{kArchiveName});
}

// The writer as a user who may not write in the backup folder (root writes everywhere, so a writer
// started as root gives up its rights first).
TEST_F(ZipBackup, ReadOnlyFolderLeavesThePreviousArchive) {
    const std::string previous = makePreviousArchive(makeContent(kMiB, 4));
    writeFile(source_, makeContent(3 * kMiB, 6));
    ::chmod(source_.c_str(), 0644);
    ASSERT_EQ(::chmod(backups_.c_str(), 0555), 0);
    // The writer runs from a copy beside the files: the build folder may lie where that user
    // cannot enter (a checkout in a private folder).
    const std::string tool = root_ + "/orvalima-zip-file";
    fs::copy_file(ORVALIMA_ZIP_FILE_TOOL, tool);
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    const Finished writer = run({tool, source_, archive_, kEntry}, [] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    });
    EXPECT_EQ(writer.exitCode, 1) << writer.err;
    EXPECT_NE(writer.err.find("Permission denied"), std::string::npos) << writer.err;
    EXPECT_EQ(readFile(archive_), previous);
    EXPECT_EQ(namesIn(backups_), std::set<std::string>{kArchiveName});
}

// A destination that takes no more data: a file-size limit on the writer's process.
TEST_F(ZipBackup, FileSizeLimitLeavesThePreviousArchive) {
    const std::string previous = makePreviousArchive(makeContent(kMiB, 4));
    writeFile(source_, makeContent(12 * kMiB, 8));
    const Finished writer = zipTool({source_, archive_, kEntry}, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kMiB, kMiB};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(writer.exitCode, 1) << writer.err;
    EXPECT_NE(writer.err.find("Write error: File too large"), std::string::npos) << writer.err;
    EXPECT_EQ(readFile(archive_), previous);
    EXPECT_EQ(namesIn(backups_), std::set<std::string>{kArchiveName});
}

// A full file system: a small tmpfs mounted in a mount namespace of the test's own child, so the
// mount ends with that child whatever happens. Needs root.
TEST_F(ZipBackup, FullFileSystemLeavesThePreviousArchive) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string previous = makePreviousArchive(makeContent(kMiB, 4));
    writeFile(source_, makeContent(12 * kMiB, 8));
    const std::string full = root_ + "/full";
    fs::create_directory(full);
    const std::string fullArchive = full + "/" + kArchiveName;

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // Exit codes: 0 as expected, 10 no namespace, 11 writer succeeded, 12 archive changed, 13 leftovers.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=2m") != 0) {
            ::_exit(10);
        }
        writeFile(fullArchive, previous);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::dup2(report[1], STDERR_FILENO);
            ::execl(ORVALIMA_ZIP_FILE_TOOL, ORVALIMA_ZIP_FILE_TOOL, source_.c_str(), fullArchive.c_str(),
                    kEntry.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(writer, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) ::_exit(11);
        if (readFile(fullArchive) != previous) ::_exit(12);
        if (namesIn(full) != std::set<std::string>{kArchiveName}) ::_exit(13);
        ::_exit(0);
    }
    ::close(report[1]);
    std::string errorText;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        errorText.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(errorText.find("No space left on device"), std::string::npos) << errorText;
    EXPECT_TRUE(fs::is_empty(full)) << "the small file system ended with the child";
}

// The writer killed in the middle of the zip: the previous archive is untouched and the new one,
// written to a file without a name, disappears with the process.
TEST_F(ZipBackup, KilledWriterLeavesThePreviousArchive) {
    const std::string previous = makePreviousArchive(makeContent(kMiB, 4));
    writeFile(source_, makeContent(64 * kMiB, 12));
    int progressLines = 0;
    const Finished writer =
        zipTool({"--progress", "--threads", "1", "--block-size", "131072", source_, archive_, kEntry}, {},
                [&](pid_t pid, const std::string& line) {
                    if (line.rfind("progress ", 0) == 0 && ++progressLines == 3) ::kill(pid, SIGKILL);
                });
    EXPECT_EQ(writer.signal, SIGKILL) << "the writer ended before it could be killed: " << writer.out;
    EXPECT_EQ(readFile(archive_), previous);
    EXPECT_EQ(namesIn(backups_), std::set<std::string>{kArchiveName});
}

// A source past 4 GiB (sparse, with data at both ends) needs zip64; the writer's memory stays bounded.
TEST_F(ZipBackup, SourceOver4GiBInBoundedMemory) {
    const std::uint64_t size = (std::uint64_t{4} << 30) + 5 * kMiB + 3;
    {
        const int fd = ::open(source_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string head = makeContent(3 * kMiB, 21);
        const std::string tail = makeContent(kMiB + 3, 22);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    const Finished writer = zipTool({source_, archive_, kEntry});
    ASSERT_EQ(writer.exitCode, 0) << writer.err;
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer's own bookkeeping dwarfs the writer's memory
    EXPECT_LT(writer.peakResidentKiB, 64 * 1024) << "peak resident memory of the writer in KiB";
#endif

    const Finished test = run({"unzip", "-t", archive_});
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    EXPECT_EQ(entryNames(archive_), std::vector<std::string>{kEntry});
    const std::string details = entryDetails(archive_, kEntry);
    EXPECT_NE(
        details.find("uncompressed size:                              " + std::to_string(size) + " bytes"),
        std::string::npos)
        << details;

    // unzip -t checked the data against the entry's CRC; that CRC must be the source's.
    uLong crc = crc32(0, nullptr, 0);
    std::ifstream in(source_, std::ios::binary);
    std::vector<char> buffer(4 * kMiB);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(in.gcount()));
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx", crc);
    EXPECT_NE(details.find(std::string("32-bit CRC value (hex):                         ") + hex),
              std::string::npos)
        << details;
}

// ---------------------------------------------------------------------------------------------
// An archive read by its records, for entries too large to hold in memory

std::uint64_t little(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

std::string bytesAt(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The zip64 extended information of a header's extra field: the 64-bit values present, in order.
std::vector<std::uint64_t> zip64Values(const std::string& extra) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint64_t id = little(extra, at, 2);
        const std::size_t size = static_cast<std::size_t>(little(extra, at + 2, 2));
        if (id == 1) {
            std::vector<std::uint64_t> values;
            for (std::size_t i = 0; i + 8 <= size; i += 8) values.push_back(little(extra, at + 4 + i, 8));
            return values;
        }
        at += 4 + size;
    }
    return {};
}

struct EntryRecords {
    std::uint32_t centralCrc = 0, localCrc = 0;
    std::uint64_t centralSize = 0, centralCompressed = 0;  // from the zip64 fields where they are used
    std::uint64_t localSize = 0, localCompressed = 0;
    bool centralZip64 = false, localZip64 = false;
    std::uint64_t dataOffset = 0;
};

// Reads the one entry's central and local headers, following the zip64 end records.
EntryRecords readEntry(const std::string& archive) {
    EntryRecords e;
    const std::uint64_t archiveSize = fs::file_size(archive);
    const std::string end = bytesAt(archive, archiveSize - 22, 22);
    EXPECT_EQ(little(end, 0, 4), 0x06054b50u) << "end of central directory, no comment";
    std::uint64_t central = little(end, 16, 4);
    if (central == 0xFFFFFFFF) {
        const std::string locator = bytesAt(archive, archiveSize - 22 - 20, 20);
        EXPECT_EQ(little(locator, 0, 4), 0x07064b50u);
        const std::string end64 = bytesAt(archive, little(locator, 8, 8), 56);
        EXPECT_EQ(little(end64, 0, 4), 0x06064b50u);
        central = little(end64, 48, 8);
    }
    const std::string header = bytesAt(archive, central, 46);
    EXPECT_EQ(little(header, 0, 4), 0x02014b50u);
    e.centralCrc = static_cast<std::uint32_t>(little(header, 16, 4));
    e.centralCompressed = little(header, 20, 4);
    e.centralSize = little(header, 24, 4);
    std::uint64_t local = little(header, 42, 4);
    const std::size_t nameLength = static_cast<std::size_t>(little(header, 28, 2));
    const std::string extra = bytesAt(archive, central + 46 + nameLength, little(header, 30, 2));
    const std::vector<std::uint64_t> values = zip64Values(extra);
    std::size_t next = 0;
    e.centralZip64 = !values.empty();
    if (e.centralSize == 0xFFFFFFFF && next < values.size()) e.centralSize = values[next++];
    if (e.centralCompressed == 0xFFFFFFFF && next < values.size()) e.centralCompressed = values[next++];
    if (local == 0xFFFFFFFF && next < values.size()) local = values[next++];

    const std::string localHeader = bytesAt(archive, local, 30);
    EXPECT_EQ(little(localHeader, 0, 4), 0x04034b50u);
    e.localCrc = static_cast<std::uint32_t>(little(localHeader, 14, 4));
    e.localCompressed = little(localHeader, 18, 4);
    e.localSize = little(localHeader, 22, 4);
    const std::size_t localName = static_cast<std::size_t>(little(localHeader, 26, 2));
    const std::size_t localExtraLength = static_cast<std::size_t>(little(localHeader, 28, 2));
    const std::vector<std::uint64_t> localValues =
        zip64Values(bytesAt(archive, local + 30 + localName, localExtraLength));
    e.localZip64 = localValues.size() >= 2;
    if (e.localZip64) {
        EXPECT_EQ(e.localSize, 0xFFFFFFFFu);
        EXPECT_EQ(e.localCompressed, 0xFFFFFFFFu);
        e.localSize = localValues[0];
        e.localCompressed = localValues[1];
    }
    e.dataOffset = local + 30 + localName + localExtraLength;
    return e;
}

struct Digest {
    std::uint64_t size = 0;
    uLong crc = crc32(0, nullptr, 0);
};

// Inflates the entry's data with zlib piece by piece: what it holds, by size and CRC. The stream
// must end exactly at the end of the compressed data.
Digest inflatedDigest(const std::string& archive, std::uint64_t offset, std::uint64_t compressed) {
    Digest digest;
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::ifstream in(archive, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> input(4 * kMiB);
    std::vector<Bytef> output(4 * kMiB);
    std::uint64_t left = compressed;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (z.avail_in == 0) {
            if (left == 0) break;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
            in.read(input.data(), static_cast<std::streamsize>(n));
            if (static_cast<std::size_t>(in.gcount()) != n) break;
            left -= n;
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        const std::size_t produced = output.size() - z.avail_out;
        digest.crc = crc32(digest.crc, output.data(), static_cast<uInt>(produced));
        digest.size += produced;
    }
    EXPECT_EQ(status, Z_STREAM_END) << (z.msg != nullptr ? z.msg : "");
    EXPECT_EQ(left + z.avail_in, 0u) << "the stream ends where the entry's data ends";
    inflateEnd(&z);
    return digest;
}

Digest fileDigest(const std::string& path) {
    Digest digest;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(4 * kMiB);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        digest.crc =
            crc32(digest.crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(in.gcount()));
        digest.size += static_cast<std::uint64_t>(in.gcount());
    }
    return digest;
}

// A sparse database file just under 4 GiB crosses 4 GiB while it is zipped: the entry is zip64 in its
// local header and in the central directory, its sizes and CRC are those of the file as read to its
// end, and its data inflates exactly to that. From close under 4 GiB the header has zip64 fields from
// the start; from further below the file is read again once it has crossed.
TEST_F(ZipBackup, SourceCrossing4GiBWhileReadIsZip64) {
    const std::uint64_t grown = (std::uint64_t{4} << 30) + 3 * kMiB + 5;
    const std::string head = makeContent(2 * kMiB, 31);
    const std::string tail = makeContent(kMiB, 32);
    for (const std::uint64_t start :
         {(std::uint64_t{4} << 30) - kMiB, (std::uint64_t{4} << 30) - 80 * kMiB}) {
        SCOPED_TRACE(start);
        {
            const int fd = ::open(source_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(start)), 0);
            ::close(fd);
        }
        bool extended = false;
        std::vector<std::uint64_t> totals;
        std::uint64_t lastDone = 0;
        int restarts = 0;
        const care::ZipResult result = care::addFileToArchive(
            source_, archive_, kEntry, {}, [&](std::uint64_t done, std::uint64_t total) {
                totals.push_back(total);
                if (done < lastDone) ++restarts;
                lastDone = done;
                if (extended || done == 0) return;
                extended = true;
                const int fd = ::open(source_.c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(grown - tail.size())),
                          static_cast<ssize_t>(tail.size()));
                ::close(fd);
            });
        ASSERT_TRUE(result.ok) << result.errorText;
        ASSERT_TRUE(extended);
        EXPECT_EQ(totals.back(), grown);
        EXPECT_EQ(restarts, start == (std::uint64_t{4} << 30) - kMiB ? 0 : 1)
            << "read again only from further below";

        const Digest file = fileDigest(source_);
        ASSERT_EQ(file.size, grown);
        const EntryRecords entry = readEntry(archive_);
        EXPECT_TRUE(entry.localZip64);
        EXPECT_TRUE(entry.centralZip64);
        EXPECT_EQ(entry.centralSize, grown);
        EXPECT_EQ(entry.localSize, grown);
        EXPECT_EQ(entry.localCompressed, entry.centralCompressed);
        EXPECT_EQ(entry.centralCrc, file.crc);
        EXPECT_EQ(entry.localCrc, file.crc);
        const Digest inflated = inflatedDigest(archive_, entry.dataOffset, entry.centralCompressed);
        EXPECT_EQ(inflated.size, grown);
        EXPECT_EQ(inflated.crc, file.crc);
        EXPECT_EQ(entryNames(archive_), std::vector<std::string>{kEntry});
        EXPECT_EQ(namesIn(backups_), std::set<std::string>{kArchiveName});
    }
}

// A small file keeps the plain form: no zip64 fields in either header.
TEST_F(ZipBackup, SmallSourceHasNoZip64Fields) {
    const std::string content = makeContent(3 * kMiB, 33);
    writeFile(source_, content);
    const care::ZipResult result = care::addFileToArchive(source_, archive_, kEntry);
    ASSERT_TRUE(result.ok) << result.errorText;
    const EntryRecords entry = readEntry(archive_);
    EXPECT_FALSE(entry.localZip64);
    EXPECT_FALSE(entry.centralZip64);
    EXPECT_EQ(entry.centralSize, content.size());
    EXPECT_EQ(entry.localSize, content.size());
    EXPECT_EQ(entry.localCompressed, entry.centralCompressed);
    const Digest inflated = inflatedDigest(archive_, entry.dataOffset, entry.centralCompressed);
    EXPECT_EQ(inflated.size, content.size());
    EXPECT_EQ(inflated.crc,
              crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

}  // namespace
