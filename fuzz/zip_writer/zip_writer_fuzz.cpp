// The zipped backup's writer (care::addFileToArchive) and the deflate block walk its parallel
// compression relies on (care::scanDeflateBlocks). The input's first byte says what the rest is:
//
//   0  the database file: byte 1 the deflate level, byte 2 how many times the rest is laid out
//      (each time rotated, so that the file spans several compressed pieces), the rest its bytes.
//      Checked: the archive written holds that one entry, its CRC and sizes are right, its data is
//      one deflate stream that inflates (zlib, independently of the writer) exactly to the file,
//      the progress reported ends at the file's size, and nothing else is left in the folder.
//   1  an archive already there under the archive's name: byte 1 the level, the rest its bytes (a
//      valid archive, a damaged one, anything). The writer either fails and leaves those bytes as
//      they were, or succeeds and the result is a sound archive in which the file's entry replaces
//      the one of that name and every other entry is kept as it was (name, sizes, CRC, stored data).
//   2  a raw deflate stream: the walk over its blocks never reads outside the data, and agrees with
//      zlib's inflate about whether the stream is complete and where its final block starts and ends.
//
// Files are written under /dev/shm when it exists (flushing to disk there costs nothing). One
// compressing thread: the pieces are the same whatever the count, and a fuzz input stays fast.
#include <dirent.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "care/deflate_scan.h"
#include "care/zip_backup.h"
#include "fuzz_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kEntryName[] = "ORVALIMA.BD";
constexpr char kSourceName[] = "ORVALIMA.BD";
constexpr char kArchiveName[] = "ORVALIMA_01.02.2024_10.30.zip";

// The smallest piece the writer compresses on its own; the file is laid out to span several.
constexpr std::size_t kPieceBytes = std::size_t{16} << 10;

// ------------------------------------------------------------------------------------------------
// Files

std::string& folder() {
    static std::string path;
    return path;
}

void removeFolder() {
    if (folder().empty()) return;
    if (DIR* dir = ::opendir(folder().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink((folder() + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(folder().c_str());
}

const std::string& workFolder() {
    if (folder().empty()) {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/orvalima-zip-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
        folder() = pattern;
        std::atexit(removeFolder);
    }
    return folder();
}

std::string pathOf(const char* name) {
    return workFolder() + "/" + name;
}

std::set<std::string> filesInFolder() {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(workFolder().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

void emptyFolder() {
    for (const std::string& name : filesInFolder()) ::unlink((workFolder() + "/" + name).c_str());
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    FUZZ_CHECK(out.good(), "a scratch file can be written");
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------------------------------------------
// Reading archives back with libzip

// Everything of an entry that a rewrite of the archive must keep.
struct EntryRecord {
    std::string rawName;
    zip_stat_t stat{};
    bool dataReadable = false;
    Bytes storedData;  // the entry's data as stored (compressed, encrypted), not decoded
};

bool readAll(zip_file_t* file, Bytes& out) {
    std::uint8_t buffer[8192];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        out.insert(out.end(), buffer, buffer + n);
    }
}

EntryRecord recordEntry(zip_t* zip, zip_uint64_t index) {
    EntryRecord record;
    const char* name = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    if (name != nullptr) record.rawName = name;
    zip_stat_init(&record.stat);
    zip_stat_index(zip, index, 0, &record.stat);
    if (zip_file_t* file = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED)) {
        record.dataReadable = readAll(file, record.storedData);
        zip_fclose(file);
    }
    return record;
}

// The entries of an archive, in order; false when libzip does not open it.
bool recordArchive(zip_t* zip, std::vector<EntryRecord>& entries) {
    if (zip == nullptr) return false;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) entries.push_back(recordEntry(zip, static_cast<zip_uint64_t>(i)));
    return true;
}

// Inflates a raw deflate stream with zlib; true when it is one complete stream ending exactly at the
// data's end.
bool zlibInflateExactly(const Bytes& deflated, Bytes& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    std::uint8_t buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the data ended inside the stream
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    const bool complete = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return complete;
}

// The file's entry at `index` of the archive as written: its name, sizes, CRC and method, its data
// inflated independently, and its data read back through libzip (which checks the CRC too).
void checkWrittenEntry(zip_t* zip, zip_uint64_t index, const Bytes& source) {
    const char* name = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    FUZZ_CHECK(name != nullptr && std::string_view(name) == kEntryName, "the entry has the file's name");
    zip_stat_t stat;
    zip_stat_init(&stat);
    FUZZ_CHECK(zip_stat_index(zip, index, 0, &stat) == 0, "the entry's header can be read");
    FUZZ_CHECK(stat.size == source.size(), "the entry's size is the file's");
    FUZZ_CHECK(stat.comp_method == ZIP_CM_DEFLATE, "the entry is deflated");
    FUZZ_CHECK(stat.encryption_method == ZIP_EM_NONE, "the entry is not encrypted");
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), source.data(), static_cast<uInt>(source.size()));
    FUZZ_CHECK(stat.crc == crc, "the entry's CRC is the file's");

    const EntryRecord stored = recordEntry(zip, index);
    FUZZ_CHECK(stored.dataReadable && stored.storedData.size() == stat.comp_size,
               "the entry's compressed data is there, of the size its header says");
    Bytes inflated;
    FUZZ_CHECK(zlibInflateExactly(stored.storedData, inflated),
               "the entry's data is one complete deflate stream, nothing after it");
    FUZZ_CHECK(inflated == source, "the entry inflates to the file");

    zip_file_t* file = zip_fopen_index(zip, index, 0);
    FUZZ_CHECK(file != nullptr, "libzip opens the entry");
    Bytes readBack;
    FUZZ_CHECK(readAll(file, readBack), "libzip reads the entry to its end (CRC checked)");
    zip_fclose(file);
    FUZZ_CHECK(readBack == source, "libzip reads back the file");
}

bool sameRecord(const EntryRecord& a, const EntryRecord& b) {
    return a.rawName == b.rawName && a.stat.size == b.stat.size && a.stat.comp_size == b.stat.comp_size &&
           a.stat.crc == b.stat.crc && a.stat.comp_method == b.stat.comp_method &&
           a.stat.encryption_method == b.stat.encryption_method && a.dataReadable == b.dataReadable &&
           a.storedData == b.storedData;
}

// ------------------------------------------------------------------------------------------------
// The writer

struct Progress {
    std::uint64_t lastRead = 0;
    std::uint64_t total = 0;
    bool ordered = true;
    bool called = false;
};

care::ZipResult writeArchive(int level, Progress& progress) {
    care::ZipOptions options;
    options.level = level;
    options.threads = 1;
    options.blockSize = kPieceBytes;
    return care::addFileToArchive(pathOf(kSourceName), pathOf(kArchiveName), kEntryName, options,
                                  [&progress](std::uint64_t read, std::uint64_t total) {
                                      if (progress.called && read < progress.lastRead) progress.ordered = false;
                                      progress.called = true;
                                      progress.lastRead = read;
                                      progress.total = total;
                                  });
}

int levelOf(std::uint8_t byte) {
    return 1 + byte % 12;
}

// The folder after a run: the file, and the archive when there is one; no temporary file left.
void checkFolderHolds(bool archive) {
    std::set<std::string> expected{kSourceName};
    if (archive) expected.insert(kArchiveName);
    FUZZ_CHECK(filesInFolder() == expected, "no temporary file is left beside the archive");
}

void fuzzSourceFile(std::string_view input) {
    if (input.size() < 2) return;
    const int level = levelOf(static_cast<std::uint8_t>(input[0]));
    const std::size_t layouts = 1 + static_cast<std::uint8_t>(input[1]) % 8;
    input.remove_prefix(2);
    Bytes source;
    source.reserve(input.size() * layouts);
    for (std::size_t k = 0; k < layouts; ++k) {
        const std::size_t shift = input.empty() ? 0 : (k * 7) % input.size();
        source.insert(source.end(), input.begin() + static_cast<std::ptrdiff_t>(shift), input.end());
        source.insert(source.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(shift));
    }

    emptyFolder();
    writeFile(pathOf(kSourceName), source.data(), source.size());
    Progress progress;
    const care::ZipResult result = writeArchive(level, progress);
    FUZZ_CHECK(result.ok, "a readable file is always archived");
    checkFolderHolds(true);
    FUZZ_CHECK(progress.ordered, "the progress never goes back");
    if (!source.empty()) {
        FUZZ_CHECK(progress.called && progress.lastRead == source.size() && progress.total == source.size(),
                   "the progress ends at the file's size");
    }
    FUZZ_CHECK(readFile(pathOf(kSourceName)) == source, "the file is left as it was");

    int code = 0;
    zip_t* zip = zip_open(pathOf(kArchiveName).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    FUZZ_CHECK(zip != nullptr, "the archive passes libzip's consistency checks");
    FUZZ_CHECK(zip_get_num_entries(zip, 0) == 1, "the archive holds one entry");
    checkWrittenEntry(zip, 0, source);
    zip_discard(zip);
}

// The bytes of the new entry in an archive that was there before: some text and some binary.
const Bytes& replacingSource() {
    static const Bytes bytes = [] {
        Bytes b;
        for (int i = 0; i < 3000; ++i) b.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? i * 31 : 'A' + i % 23));
        return b;
    }();
    return bytes;
}

void fuzzExistingArchive(std::string_view input) {
    if (input.empty()) return;
    const int level = levelOf(static_cast<std::uint8_t>(input[0]));
    input.remove_prefix(1);
    const Bytes before(input.begin(), input.end());
    const Bytes& source = replacingSource();

    // What libzip reads of the old archive, from memory: the entries the new one must keep.
    std::vector<EntryRecord> oldEntries;
    bool oldReadable = false;
    zip_int64_t replaced = -1;
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* memory = zip_source_buffer_create(before.data(), before.size(), 0, &error);
        FUZZ_CHECK(memory != nullptr, "libzip takes a buffer");
        zip_t* zip = zip_open_from_source(memory, ZIP_RDONLY, &error);
        if (zip == nullptr) {
            zip_source_free(memory);
        } else {
            oldReadable = recordArchive(zip, oldEntries);
            replaced = zip_name_locate(zip, kEntryName, ZIP_FL_ENC_GUESS);
            zip_discard(zip);
        }
        zip_error_fini(&error);
    }

    emptyFolder();
    writeFile(pathOf(kSourceName), source.data(), source.size());
    writeFile(pathOf(kArchiveName), before.data(), before.size());
    Progress progress;
    const care::ZipResult result = writeArchive(level, progress);
    checkFolderHolds(true);
    if (!result.ok) {
        FUZZ_CHECK(!result.errorText.empty(), "a failure says why");
        FUZZ_CHECK(readFile(pathOf(kArchiveName)) == before, "a failure leaves the old archive as it was");
        return;
    }

    FUZZ_CHECK(oldReadable, "the writer adds only to an archive that libzip reads");
    int code = 0;
    zip_t* zip = zip_open(pathOf(kArchiveName).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    FUZZ_CHECK(zip != nullptr, "the new archive passes libzip's consistency checks");
    std::vector<EntryRecord> newEntries;
    recordArchive(zip, newEntries);
    const std::size_t at = replaced >= 0 ? static_cast<std::size_t>(replaced) : oldEntries.size();
    FUZZ_CHECK(newEntries.size() == (replaced >= 0 ? oldEntries.size() : oldEntries.size() + 1),
               "the file's entry replaces the one of its name, or is added after the others");
    for (std::size_t i = 0; i < oldEntries.size(); ++i) {
        if (i == at) continue;
        FUZZ_CHECK(sameRecord(oldEntries[i], newEntries[i]), "every other entry is kept as it was");
    }
    checkWrittenEntry(zip, at, source);
    zip_discard(zip);
}

// ------------------------------------------------------------------------------------------------
// The deflate block walk against zlib

struct ZlibWalk {
    bool complete = false;
    std::uint64_t finalHeaderBit = 0;
    std::uint64_t endBit = 0;
    std::string message;  // zlib's words when the stream is refused
};

// Inflates block by block (Z_BLOCK), noting the bit where each block starts. With `dictionary`,
// 32 KiB of zeros stand before the stream, so that no distance reaches back past its start.
ZlibWalk walkWithZlib(const std::uint8_t* data, std::size_t size, bool dictionary) {
    static const Bytes zeros(32768, 0);
    static Bytes output(65536);
    ZlibWalk walk;
    z_stream z{};
    FUZZ_CHECK(inflateInit2(&z, -15) == Z_OK, "zlib starts");
    if (dictionary) FUZZ_CHECK(inflateSetDictionary(&z, zeros.data(), static_cast<uInt>(zeros.size())) == Z_OK,
                               "zlib takes a dictionary");
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::uint64_t blockStart = 0;
    std::uint64_t finalEnd = 0;
    // The bit position reached: bytes taken, less the bits of the last one not used yet.
    const auto position = [&z] { return std::uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 7); };
    for (;;) {
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        const int status = inflate(&z, Z_BLOCK);
        if (status == Z_STREAM_END) {
            walk.complete = true;
            walk.finalHeaderBit = blockStart;
            walk.endBit = finalEnd;
            break;
        }
        if (status != Z_OK) {
            walk.message = z.msg != nullptr ? z.msg : "the data ends inside the stream";
            break;
        }
        // Stopped at a block boundary: before the next block's header, or (64: the final block was
        // being decoded) just past the final block's end-of-block code. The stream's end reported
        // afterwards is rounded up to a whole byte, so the bit is taken here.
        if ((z.data_type & 128) != 0) {
            if ((z.data_type & 64) != 0) {
                finalEnd = position();
            } else {
                blockStart = position();
            }
        }
    }
    inflateEnd(&z);
    return walk;
}

bool bitAt(const std::uint8_t* data, std::uint64_t bit) {
    return ((data[bit / 8] >> (bit % 8)) & 1u) != 0;
}

void fuzzDeflateScan(std::string_view input) {
    // A copy of exactly the input's size, so that a read past its end is caught.
    const Bytes bytes(input.begin(), input.end());
    const std::uint8_t* data = bytes.empty() ? nullptr : bytes.data();
    const care::DeflateBlocks blocks = care::scanDeflateBlocks(data, bytes.size());
    if (blocks.valid) {
        FUZZ_CHECK(blocks.blockCount >= 1 && blocks.finalHeaderBit < blocks.endBit &&
                       blocks.endBit <= std::uint64_t{bytes.size()} * 8,
                   "the final block lies inside the data");
        FUZZ_CHECK(bitAt(data, blocks.finalHeaderBit), "the final block's header has its final bit set");
    }

    const ZlibWalk zlib = walkWithZlib(data, bytes.size(), false);
    if (zlib.complete) {
        FUZZ_CHECK(blocks.valid, "a stream zlib inflates is found complete");
        FUZZ_CHECK(blocks.finalHeaderBit == zlib.finalHeaderBit, "the final block starts where zlib finds it");
        FUZZ_CHECK(blocks.endBit == zlib.endBit, "the stream ends where zlib finds its end");
        return;
    }
    if (!blocks.valid) return;

    // The walk checks the codes, not the data they make: a distance reaching back past the start of
    // the stream is found by zlib only. Before a dictionary, such a stream inflates.
    const ZlibWalk withDictionary = walkWithZlib(data, bytes.size(), true);
    if (withDictionary.complete) {
        FUZZ_CHECK(blocks.finalHeaderBit == withDictionary.finalHeaderBit,
                   "the final block starts where zlib finds it");
        FUZZ_CHECK(blocks.endBit == withDictionary.endBit, "the stream ends where zlib finds its end");
        return;
    }
    // Nor does it refuse an incomplete Huffman code (zlib does, unless it has a single code); a
    // symbol that would need a missing code is refused by both. Anything else zlib refuses, the
    // walk must refuse too.
    static const std::set<std::string> kIncompleteCode{"invalid code lengths set", "invalid literal/lengths set",
                                                      "invalid distances set"};
    FUZZ_CHECK(kIncompleteCode.count(withDictionary.message) == 1,
               "a stream zlib refuses for more than an incomplete code is refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzzing::bytesOf(data, size);
    if (input.empty()) return 0;
    const auto what = static_cast<std::uint8_t>(input[0]) % 3;
    input.remove_prefix(1);
    switch (what) {
        case 0:
            fuzzSourceFile(input);
            break;
        case 1:
            fuzzExistingArchive(input);
            break;
        default:
            fuzzDeflateScan(input);
            break;
    }
    return 0;
}
