#include "platform/windows_path.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace platform {
namespace {

using namespace std::string_literals;

PathRoots testRoots() {
    PathRoots roots;
    roots.drives['C' - 'A'] = "/srv/c";
    roots.drives['D' - 'A'] = "/srv/d/";
    roots.shares = "/srv/unc";
    return roots;
}

std::string fixture(const std::string& name) {
    return testing_support::readFile(std::string(ORVALIMA_TEST_INPUTS) + "/" + name);
}

// The non-empty names of a text, split at "\\" and "/".
std::vector<std::string> namesOf(const std::string& text) {
    std::vector<std::string> names(1);
    for (const char c : text) {
        if (c == '\\' || c == '/') {
            if (!names.back().empty()) names.emplace_back();
        } else {
            names.back().push_back(c);
        }
    }
    if (names.back().empty()) names.pop_back();
    return names;
}

TEST(WindowsPathTest, DotDotStopsAtTheRootOfTheDriveOrShare) {
    struct Case {
        std::string text;
        std::string native;
    };
    const std::vector<Case> cases = {
        {"C:..\\..\\..\\etc\\passwd", "/srv/c/etc/passwd"},
        {"c:\\..\\..\\etc\\passwd", "/srv/c/etc/passwd"},
        {"C:\\orvalima\\..\\..\\x", "/srv/c/x"},
        {"C:\\orvalima\\.\\dados\\..\\Imagem1.bmp", "/srv/c/orvalima/Imagem1.bmp"},
        {"C:/a/b/../", "/srv/c/a/"},
        {"C:\\a\\..\\", "/srv/c"},
        {"C:..", "/srv/c"},
        {"D:\\..\\dados", "/srv/d/dados"},
        {"\\\\host\\share\\..\\..\\x", "/srv/unc/host/share/x"},
        {"\\\\host\\share\\a\\..\\..\\..\\x\\.", "/srv/unc/host/share/x"},
        {"//Host/Share/../", "/srv/unc/Host/Share/"},
        {"\\\\host\\share\\...\\x", "/srv/unc/host/share/.../x"},  // "..." is an ordinary name here
        {"\\\\host", "/srv/unc/host"},
        // A host or share named "." or ".." would lead out of its place: such a text names nothing.
        {"\\\\host\\..\\x", "/dev/null/UNC"},
        {"\\\\..\\share\\x", "/dev/null/UNC"},
        {"\\\\.\\pipe\\x", "/dev/null/UNC"},
        // An unmapped drive stays under its nowhere, whatever its "..".
        {"E:\\x\\..\\..\\..\\y", "/dev/null/E:/y"},
        // Relative and native absolute texts keep their names as written, for the system to resolve.
        {"..\\x", "../x"},
        {"a\\..\\..\\x", "a/../../x"},
        {"/opt/orvalima/../Interfac\\.\\LOGON.LLF", "/opt/orvalima/../Interfac/./LOGON.LLF"},
        {"", ""},
        // The files that showed the fault.
        {fixture("escape-drive-dotdot.txt"), "/srv/c/etc/passwd"},
        {fixture("escape-unc-dotdot.txt"), "/srv/unc/host/share/outside/SECRET.TXT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joinedPath(translateWindowsPath(c.text, testRoots())), c.native) << c.text;
    }
}

TEST(WindowsPathTest, ATextHoldingANulByteNamesNothing) {
    const std::vector<std::string> texts = {
        "C:\\orvalima\\Imagem1.bmp\0\\..\\..\\outside\\SECRET.TXT"s,
        "C:\\orvalima\0"s,
        "\\\\host\\share\\x\0y"s,
        "relativo\0"s,
        "/opt/orvalima/\0"s,
        "\0"s,
        fixture("nul-truncation-ignores-rest.bin"),
        fixture("nul-folder.bin"),
    };
    for (const std::string& text : texts) {
        ASSERT_NE(text.find('\0'), std::string::npos);
        const TranslatedPath path = translateWindowsPath(text, testRoots());
        EXPECT_EQ(joinedPath(path), "/dev/null/NUL") << text;
        EXPECT_TRUE(path.names.empty());
    }
}

TEST(WindowsPathTest, UnmappedRootsNameNothing) {
    PathRoots none;
    EXPECT_EQ(joinedPath(translateWindowsPath("c:\\orvalima", none)), "/dev/null/C:/orvalima");
    EXPECT_EQ(joinedPath(translateWindowsPath("\\\\host\\share\\x", none)), "/dev/null/UNC");
    EXPECT_EQ(joinedPath(translateWindowsPath("orvalima\\x", none)), "orvalima/x");
}

// Random texts made of the characters that matter: whatever they hold, a drive or share text stays
// under its root, no name is "." or "..", and no NUL byte reaches the native path.
TEST(WindowsPathTest, DriveAndShareTextsNeverLeaveTheirRoot) {
    const std::string alphabet = "\\/..:Cc\0ab"s;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 24);
    const std::vector<std::string> prefixes = {"C:", "c:\\", "\\\\h\\s\\", "//h/s", "D:", "\\\\"};
    for (int round = 0; round < 20000; ++round) {
        std::string text = prefixes[static_cast<std::size_t>(round) % prefixes.size()];
        for (std::size_t n = length(random); n > 0; --n) text.push_back(alphabet[pick(random)]);
        const TranslatedPath path = translateWindowsPath(text, testRoots());
        const std::string native = joinedPath(path);
        EXPECT_EQ(native.find('\0'), std::string::npos) << text;
        if (text.find('\0') != std::string::npos) {
            EXPECT_EQ(native, "/dev/null/NUL");
            continue;
        }
        const bool share = text[0] == '\\' || text[0] == '/';
        const std::string root = share ? "/srv/unc" : (text[0] == 'D' ? "/srv/d" : "/srv/c");
        if (native.rfind("/dev/null/", 0) == 0) {
            EXPECT_TRUE(share) << text;  // only a share named "." or ".." names nothing here
            continue;
        }
        ASSERT_EQ(native.compare(0, root.size(), root), 0) << text << " -> " << native;
        EXPECT_EQ(path.root, root) << text;
        for (const std::string& name : path.names) {
            EXPECT_TRUE(name != "." && name != ".." && !name.empty()) << text << " -> " << native;
        }
        if (share) {
            // The host and the share are the first two names of the text, whatever follows them.
            const std::vector<std::string> written = namesOf(text.substr(2));
            for (std::size_t i = 0; i < 2 && i < written.size(); ++i) {
                ASSERT_LT(i, path.names.size()) << text;
                EXPECT_EQ(path.names[i], written[i]) << text;
            }
        }
    }
}

}  // namespace
}  // namespace platform
