#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/test_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::writeFile;

// A temporary tree:
//   <root>/d/Dados/Orvalima.BD            drive D
//   <root>/d/Dados/Imagem1.bmp
//   <root>/d/Twins/Foo/  <root>/d/Twins/foo/   two names that differ only by case
//   <root>/unc/SERVIDOR/Orvalima/Dados/orvalima.bd   the mounted share of \\servidor\orvalima
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orv_files_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "d" / "Dados");
        writeFile(root_ / "d" / "Dados" / "Orvalima.BD", "database");
        writeFile(root_ / "d" / "Dados" / "Imagem1.bmp", "picture");
        fs::create_directories(root_ / "d" / "Twins" / "Foo");
        fs::create_directories(root_ / "d" / "Twins" / "foo");
        fs::create_directories(root_ / "unc" / "SERVIDOR" / "Orvalima" / "Dados");
        writeFile(root_ / "unc" / "SERVIDOR" / "Orvalima" / "Dados" / "orvalima.bd", "shared");
        driveD_.emplace("ORVALIMA_DRIVE_D", (root_ / "d").c_str());
        uncRoot_.emplace("ORVALIMA_UNC_ROOT", (root_ / "unc").c_str());
        driveE_.emplace("ORVALIMA_DRIVE_E", nullptr);
    }
    void TearDown() override {
        driveD_.reset();
        uncRoot_.reset();
        driveE_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string under(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
    std::optional<ScopedEnv> driveD_;
    std::optional<ScopedEnv> uncRoot_;
    std::optional<ScopedEnv> driveE_;
};

TEST_F(FilesTest, NativePathMapsDrivesSharesAndLetterCase) {
    struct Case {
        std::string windows;
        std::string native;
    };
    const std::vector<Case> cases = {
        {"d:\\dados\\orvalima.bd", under("d/Dados/Orvalima.BD")},
        {"D:/DADOS/ORVALIMA.BD", under("d/Dados/Orvalima.BD")},
        {"d:\\Dados\\Orvalima.BD", under("d/Dados/Orvalima.BD")},
        {"d:\\dados/\\imagem1.BMP", under("d/Dados/Imagem1.bmp")},
        // Names that do not exist stay as written, and so does everything below them.
        {"d:\\dados\\Novo.txt", under("d/Dados/Novo.txt")},
        {"d:\\dados\\Novo\\Orvalima.BD", under("d/Dados/Novo/Orvalima.BD")},
        // A separator at the end is kept; doubled separators are one.
        {"d:\\DADOS\\", under("d/Dados/")},
        {"d:\\\\dados\\\\\\orvalima.bd", under("d/Dados/Orvalima.BD")},
        {"D:", under("d")},
        // The exact name wins over a name that differs only by case; otherwise the smallest.
        {"d:\\twins\\foo", under("d/Twins/foo")},
        {"d:\\twins\\Foo", under("d/Twins/Foo")},
        {"d:\\twins\\FOO", under("d/Twins/Foo")},
        // Network paths live under the mount root.
        {"\\\\servidor\\orvalima\\dados\\ORVALIMA.BD", under("unc/SERVIDOR/Orvalima/Dados/orvalima.bd")},
        {"//Servidor/ORVALIMA/dados/novo.zip", under("unc/SERVIDOR/Orvalima/Dados/novo.zip")},
        // A rooted native path (ExeDir is one) is matched the same way.
        {(root_ / "D" / "DADOS" / "orvalima.bd").string(), under("d/Dados/Orvalima.BD")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nativePath(c.windows), c.native) << c.windows;
    }
}

// Path texts are code page 1252 ("\xF3" is "ó") and the names on disk UTF-8, except in an
// installation whose folders were made with the code page 1252 bytes themselves:
//   <root>/d/Cópias/ORVALIMA1.BD, <root>/d/Cópias/Relatório.exe   UTF-8 names
//   <root>/d/Legado/C\xF3pias/ORVALIMA1.BD                         the code page 1252 byte on disk
//   <root>/d/Ambos/C\xF3pias/, <root>/d/Ambos/Cópias/               both
//   <root>/d/Œuvre/, <root>/d/日本/                                  a letter with its own case, a name
//                                                                   code page 1252 cannot hold
TEST_F(FilesTest, NativePathGivesAccentedNamesInUtf8) {
    fs::create_directories(root_ / "d" / "Cópias");
    writeFile(root_ / "d" / "Cópias" / "ORVALIMA1.BD", "copy");
    writeFile(root_ / "d" / "Cópias" / "Relatório.exe", "module");
    fs::create_directories(root_ / "d" / "Legado" / "C\xF3pias");
    writeFile(root_ / "d" / "Legado" / "C\xF3pias" / "ORVALIMA1.BD", "old copy");
    fs::create_directories(root_ / "d" / "Ambos" / "C\xF3pias");
    fs::create_directories(root_ / "d" / "Ambos" / "Cópias");
    fs::create_directories(root_ / "d" / "Œuvre");
    fs::create_directories(root_ / "d" / "日本");

    struct Case {
        std::string windows;
        std::string native;
    };
    const std::vector<Case> cases = {
        {"d:\\C\xF3pias\\ORVALIMA1.BD", under("d/Cópias/ORVALIMA1.BD")},
        {"d:\\C\xF3pias\\", under("d/Cópias/")},
        {"d:\\C\xF3pias\\Relat\xF3rio.exe", under("d/Cópias/Relatório.exe")},
        // Letter case: a..z as before, and the accented letters of code page 1252 too.
        {"D:\\c\xF3pias\\orvalima1.bd", under("d/Cópias/ORVALIMA1.BD")},
        {"D:\\C\xD3PIAS\\RELAT\xD3RIO.EXE", under("d/Cópias/Relatório.exe")},
        {"d:\\\x9Cuvre", under("d/Œuvre")},
        {"d:\\\x8CUVRE", under("d/Œuvre")},
        // A name made with the code page 1252 byte is found as it is, in any letter case.
        {"d:\\Legado\\C\xF3pias\\ORVALIMA1.BD", under("d/Legado/C\xF3pias/ORVALIMA1.BD")},
        {"d:\\legado\\C\xD3PIAS\\orvalima1.bd", under("d/Legado/C\xF3pias/ORVALIMA1.BD")},
        // The name as written comes first, then its UTF-8 form.
        {"d:\\Ambos\\C\xF3pias", under("d/Ambos/C\xF3pias")},
        {"d:\\Ambos\\Cópias", under("d/Ambos/Cópias")},
        // Names that do not exist are given in UTF-8, and so is everything below them.
        {"d:\\C\xF3pias\\Relat\xF3rio Novo.txt", under("d/Cópias/Relatório Novo.txt")},
        {"d:\\Farm\xE1"
         "cia\\C\xF3pias\\x.bd",
         under("d/Farmácia/Cópias/x.bd")},
        // A name code page 1252 cannot hold matches no written text, not even its "?" form.
        {"d:\\??", under("d/??")},
        // A native text (ExeDir, read from the system in UTF-8) is taken as it is, also when a code
        // page 1252 name follows it.
        {under("d/Cópias/ORVALIMA1.BD"), under("d/Cópias/ORVALIMA1.BD")},
        {under("d/Cópias/") + "Relat\xF3rio.exe", under("d/Cópias/Relatório.exe")},
        {under("d/Novo/Cópias"), under("d/Novo/Cópias")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nativePath(c.windows), c.native) << c.windows;
    }

    EXPECT_TRUE(folderExists("D:\\C\xD3PIAS"));
    EXPECT_TRUE(fileExists("d:\\C\xF3pias\\Relat\xF3rio.exe"));
    EXPECT_EQ(readWholeFile("d:\\C\xF3pias\\orvalima1.bd").bytes, "copy");
    EXPECT_TRUE(createFolder("d:\\Relat\xF3rios"));
    EXPECT_TRUE(fs::is_directory(root_ / "d" / "Relatórios"));
    EXPECT_FALSE(createFolder("D:\\RELAT\xD3RIOS")) << "exists in another letter case";
    EXPECT_TRUE(createEmptyFile("d:\\Relat\xF3rios\\Jo\xE3o.txt").done);
    EXPECT_TRUE(fs::exists(root_ / "d" / "Relatórios" / "João.txt"));
    EXPECT_TRUE(deleteFile("d:\\RELAT\xD3RIOS\\JO\xC3O.TXT").done);
    EXPECT_FALSE(fs::exists(root_ / "d" / "Relatórios" / "João.txt"));
}

TEST_F(FilesTest, DriveCDefaultsToTheFileSystemRoot) {
    const ScopedEnv noC("ORVALIMA_DRIVE_C", nullptr);
    EXPECT_EQ(nativePath("c:\\"), "/");
    // The temporary tree's own path, upper-cased and written with backslashes, finds the tree.
    std::string windows = "C:";
    for (const char ch : under("d/Dados/Orvalima.BD")) {
        windows.push_back(ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    }
    EXPECT_EQ(nativePath(windows), under("d/Dados/Orvalima.BD"));
    EXPECT_TRUE(fileExists(windows));
}

TEST_F(FilesTest, DriveRootMayEndWithASeparatorAndCMayBeMoved) {
    const ScopedEnv c("ORVALIMA_DRIVE_C", (under("d") + "/").c_str());
    EXPECT_EQ(nativePath("c:\\dados\\orvalima.bd"), under("d/Dados/Orvalima.BD"));
    const ScopedEnv emptyUnc("ORVALIMA_UNC_ROOT", "");
    EXPECT_EQ(nativePath("\\\\host\\share\\x"), "/mnt/host/share/x");
}

TEST_F(FilesTest, UnmappedDriveNamesNothing) {
    EXPECT_FALSE(folderExists("e:\\"));
    EXPECT_FALSE(createFolder("e:\\copias"));
    EXPECT_FALSE(createFolder("e:\\"));
    EXPECT_FALSE(fileExists("e:\\copias\\x.zip"));
    EXPECT_EQ(readWholeFile("e:\\copias\\x.zip").status, FileReadStatus::Missing);
}

TEST_F(FilesTest, RelativeTextStaysRelative) {
    const fs::path before = fs::current_path();
    fs::current_path(root_);
    EXPECT_EQ(nativePath("D\\dados\\ORVALIMA.bd"), "d/Dados/Orvalima.BD");
    EXPECT_EQ(nativePath("d\\Nada\\x"), "d/Nada/x");
    EXPECT_EQ(nativePath("..\\" + root_.filename().string() + "\\D"),
              "../" + root_.filename().string() + "/d");
    EXPECT_TRUE(fileExists("d\\dados\\orvalima.bd"));
    EXPECT_EQ(nativePath(""), "");
    fs::current_path(before);
}

TEST_F(FilesTest, FileAndFolderTests) {
    struct Case {
        const char* windows;
        bool file;
        bool folder;
    };
    const std::vector<Case> cases = {
        {"d:\\dados\\orvalima.bd", true, false},
        {"D:\\DADOS", false, true},
        {"d:\\dados\\", false, true},
        {"d:\\dados\\orvalima.bd\\", false, false},
        {"d:\\dados\\nada.bd", false, false},
        {"d:\\nada\\orvalima.bd", false, false},
        {"\\\\SERVIDOR\\orvalima", false, true},
        {"\\\\servidor\\orvalima\\dados\\orvalima.BD", true, false},
        {"d:\\", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileExists(c.windows), c.file) << c.windows;
        EXPECT_EQ(folderExists(c.windows), c.folder) << c.windows;
    }
}

TEST_F(FilesTest, CreateFolderMakesOneFolder) {
    EXPECT_TRUE(createFolder("d:\\dados\\Copias"));
    EXPECT_TRUE(fs::is_directory(root_ / "d" / "Dados" / "Copias"));
    EXPECT_FALSE(createFolder("d:\\dados\\Copias"));       // exists already
    EXPECT_FALSE(createFolder("d:\\DADOS\\COPIAS"));       // exists in another letter case
    EXPECT_FALSE(createFolder("d:\\dados\\orvalima.bd"));  // a file has that name
    EXPECT_FALSE(createFolder("d:\\sem\\pai"));            // parent missing
    EXPECT_FALSE(fs::exists(root_ / "d" / "sem"));
    EXPECT_TRUE(createFolder("\\\\servidor\\orvalima\\Novo\\"));
    EXPECT_TRUE(fs::is_directory(root_ / "unc" / "SERVIDOR" / "Orvalima" / "Novo"));
}

TEST_F(FilesTest, ReadWholeFileGivesBytesOrTellsWhy) {
    const std::string bytes("a\0b\r\n\xE7\xE3o", 8);
    writeFile(root_ / "d" / "Dados" / "Texto.txt", bytes);
    const FileContents read = readWholeFile("d:\\DADOS\\texto.TXT");
    EXPECT_EQ(read.status, FileReadStatus::Read);
    EXPECT_EQ(read.bytes, bytes);

    writeFile(root_ / "d" / "Vazio.txt", "");
    EXPECT_EQ(readWholeFile("d:\\vazio.txt").status, FileReadStatus::Read);

    EXPECT_EQ(readWholeFile("d:\\dados\\nada.txt").status, FileReadStatus::Missing);
    EXPECT_EQ(readWholeFile("d:\\dados\\orvalima.bd\\x").status, FileReadStatus::Missing);

    const FileContents folder = readWholeFile("d:\\dados");
    EXPECT_EQ(folder.status, FileReadStatus::Failed);
    EXPECT_EQ(folder.errorText, std::strerror(EISDIR));
    EXPECT_TRUE(folder.bytes.empty());
}

TEST_F(FilesTest, ReadWholeFileDoesNotWaitOnAFifo) {
    const fs::path fifo = root_ / "d" / "Fila";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const FileContents read = readWholeFile("d:\\fila");
    EXPECT_EQ(read.status, FileReadStatus::Read);
    EXPECT_TRUE(read.bytes.empty());
}

std::string fixture(const std::string& name) {
    return testing_support::readFile(std::string(ORVALIMA_TEST_INPUTS) + "/" + name);
}

// Drive C and the shares get folders of their own, with a secret beside them that no text
// through them may reach.
class EscapeTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        fs::create_directories(root_ / "c" / "orvalima");
        writeFile(root_ / "c" / "orvalima" / "Imagem1.bmp", "picture");
        fs::create_directories(root_ / "unc" / "host" / "share");
        fs::create_directories(root_ / "outside");
        writeFile(root_ / "outside" / "SECRET.TXT", "secret");
        driveC_.emplace("ORVALIMA_DRIVE_C", (root_ / "c").c_str());
    }
    void TearDown() override {
        driveC_.reset();
        FilesTest::TearDown();
    }
    std::optional<ScopedEnv> driveC_;
};

TEST_F(EscapeTest, DotDotNeverLeavesTheDriveOrTheShare) {
    struct Case {
        std::string text;
        std::string native;  // where the text lies, inside its drive or share
    };
    const std::vector<Case> cases = {
        {fixture("escape-drive-dotdot.txt"), under("c/etc/passwd")},
        {"C:..\\..\\outside\\SECRET.TXT", under("c/outside/SECRET.TXT")},
        {"c:\\orvalima\\..\\..\\..\\OUTSIDE\\secret.txt", under("c/OUTSIDE/secret.txt")},
        {fixture("escape-unc-dotdot.txt"), under("unc/host/share/outside/SECRET.TXT")},
        {"\\\\host\\share\\..\\..\\..\\..\\outside\\SECRET.TXT", under("unc/host/share/outside/SECRET.TXT")},
        {"d:\\..\\..\\outside\\secret.txt", under("d/outside/secret.txt")},
        // Inside the drive ".." still takes back a name, and the names are matched as before.
        {"c:\\ORVALIMA\\nada\\..\\imagem1.BMP", under("c/orvalima/Imagem1.bmp")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nativePath(c.text), c.native) << c.text;
        const bool inside = c.native == under("c/orvalima/Imagem1.bmp");
        EXPECT_EQ(fileExists(c.text), inside) << c.text;
        const FileContents read = readWholeFile(c.text);
        EXPECT_EQ(read.status, inside ? FileReadStatus::Read : FileReadStatus::Missing) << c.text;
        EXPECT_EQ(read.bytes, inside ? "picture" : "") << c.text;
    }
    // The same names inside the share and the drive are what the texts find.
    fs::create_directories(root_ / "unc" / "host" / "share" / "outside");
    writeFile(root_ / "unc" / "host" / "share" / "outside" / "SECRET.TXT", "share's own");
    EXPECT_EQ(readWholeFile(fixture("escape-unc-dotdot.txt")).bytes, "share's own");
    fs::create_directories(root_ / "c" / "etc");
    writeFile(root_ / "c" / "etc" / "passwd", "drive's own");
    EXPECT_EQ(readWholeFile(fixture("escape-drive-dotdot.txt")).bytes, "drive's own");
    // A host or share named ".." names nothing.
    EXPECT_FALSE(folderExists("\\\\host\\..\\host\\share"));
    EXPECT_FALSE(createFolder("\\\\..\\novo"));
    EXPECT_FALSE(fs::exists(root_ / "novo"));
}

TEST_F(EscapeTest, ATextHoldingANulByteNamesNoFile) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string before;  // the text before the NUL, which names something that exists
    };
    const std::vector<Case> cases = {
        {fixture("nul-truncation-ignores-rest.bin"), "C:\\orvalima\\Imagem1.bmp"},
        {fixture("nul-folder.bin"), "C:\\orvalima"},
        {"d:\\dados\\orvalima.bd\0.txt"s, "d:\\dados\\orvalima.bd"},
        {"d:\\dados\0"s, "d:\\dados"},
        {"\\\\servidor\\orvalima\0\\x"s, "\\\\servidor\\orvalima"},
        {(root_ / "d" / "Dados").string() + "\0"s, (root_ / "d" / "Dados").string()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fileExists(c.before) || folderExists(c.before)) << c.before;
        EXPECT_FALSE(fileExists(c.text)) << c.before;
        EXPECT_FALSE(folderExists(c.text)) << c.before;
        EXPECT_EQ(readWholeFile(c.text).status, FileReadStatus::Missing) << c.before;
        EXPECT_EQ(nativePath(c.text).rfind("/dev/null/", 0), 0u) << c.before;
        EXPECT_FALSE(createFolder(c.text + "novo")) << c.before;
    }
    EXPECT_FALSE(createFolder("d:\\dados\\Novo\0"s));
    EXPECT_FALSE(fs::exists(root_ / "d" / "Dados" / "Novo"));
}

TEST_F(FilesTest, ReadWholeFileRefusesAFileLongerThanAsked) {
    writeFile(root_ / "d" / "Dez.txt", "0123456789");
    EXPECT_EQ(readWholeFile("d:\\dez.txt", 10).bytes, "0123456789");
    const FileContents tooLong = readWholeFile("d:\\dez.txt", 9);
    EXPECT_EQ(tooLong.status, FileReadStatus::Failed);
    EXPECT_EQ(tooLong.errorText, std::strerror(EFBIG));
    EXPECT_TRUE(tooLong.bytes.empty());
}

TEST_F(FilesTest, CreateEmptyFileCreatesOrTruncates) {
    writeFile(root_ / "d" / "Dados" / "Erros.txt", "comando 1\r\ncomando 2\r\n");
    struct Case {
        const char* windows;
        const char* native;  // under the root; the file afterwards exists and is empty
    };
    const std::vector<Case> cases = {
        {"d:\\dados\\erros.TXT", "d/Dados/Erros.txt"},  // existing, other letter case: truncated
        {"d:\\Dados\\Novo.txt", "d/Dados/Novo.txt"},    // missing: created
        {"d:\\dados\\novo.txt", "d/Dados/Novo.txt"},    // created before: stays empty
        {"\\\\servidor\\orvalima\\Lista.txt", "unc/SERVIDOR/Orvalima/Lista.txt"},
    };
    for (const Case& c : cases) {
        const FileChange change = createEmptyFile(c.windows);
        EXPECT_TRUE(change.done) << c.windows << ": " << change.errorText;
        EXPECT_TRUE(change.errorText.empty()) << c.windows;
        EXPECT_TRUE(fs::is_regular_file(root_ / c.native)) << c.windows;
        EXPECT_EQ(fs::file_size(root_ / c.native), 0u) << c.windows;
    }
    EXPECT_FALSE(fs::exists(root_ / "d" / "Dados" / "novo.txt"));  // the first name was reused
}

TEST_F(FilesTest, CreateEmptyFileTellsWhyItFailed) {
    const fs::path fifo = root_ / "d" / "Fila";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* windows;
        int error;
    };
    const std::vector<Case> cases = {
        {"d:\\nada\\Erros_SQL.txt", ENOENT},  // folder missing
        {"d:\\dados", EISDIR},                // a folder has the name
        {"d:\\dados\\orvalima.bd\\x.txt", ENOTDIR},
        {"d:\\fila", ENXIO},             // a FIFO nobody reads: no waiting
        {"e:\\Erros_SQL.txt", ENOTDIR},  // unmapped drive names nothing
    };
    for (const Case& c : cases) {
        const FileChange change = createEmptyFile(c.windows);
        EXPECT_FALSE(change.done) << c.windows;
        EXPECT_EQ(change.errorText, std::strerror(c.error)) << c.windows;
    }
    EXPECT_FALSE(fs::exists(root_ / "d" / "nada"));
    EXPECT_EQ(readFile(root_ / "d" / "Dados" / "Orvalima.BD"), "database");
}

TEST_F(FilesTest, DeleteFileRemovesOneFileOnly) {
    writeFile(root_ / "d" / "Dados" / "SQLTAB.txt", "create table X (A integer);");
    const FileChange deleted = deleteFile("d:\\dados\\sqltab.TXT");
    EXPECT_TRUE(deleted.done) << deleted.errorText;
    EXPECT_FALSE(fs::exists(root_ / "d" / "Dados" / "SQLTAB.txt"));

    struct Case {
        const char* windows;
        int error;
    };
    const std::vector<Case> cases = {
        {"d:\\dados\\sqltab.txt", ENOENT},  // gone already
        {"d:\\nada\\sqltab.txt", ENOENT},
        {"d:\\dados", EISDIR},  // a folder is never deleted
    };
    for (const Case& c : cases) {
        const FileChange change = deleteFile(c.windows);
        EXPECT_FALSE(change.done) << c.windows;
        EXPECT_EQ(change.errorText, std::strerror(c.error)) << c.windows;
    }
    EXPECT_TRUE(fs::is_directory(root_ / "d" / "Dados"));
    EXPECT_EQ(readFile(root_ / "d" / "Dados" / "Orvalima.BD"), "database");
}

TEST(ProgramFolderTest, IsTheFolderOfTheRunningProgramUnlessOverridden) {
    const std::string real = programFolder();
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(real, exe.parent_path().string() + "/");
    EXPECT_TRUE(fileExists(real + exe.filename().string()));

    overrideProgramFolder("/opt/orvalima");
    EXPECT_EQ(programFolder(), "/opt/orvalima/");
    overrideProgramFolder("/tmp/x/");
    EXPECT_EQ(programFolder(), "/tmp/x/");
    overrideProgramFolder("");
    EXPECT_EQ(programFolder(), real);
}

}  // namespace
}  // namespace platform
