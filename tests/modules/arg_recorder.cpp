// A stand-in for the suite's module programs in tests. Installed under module names
// ("customers.exe", ...), it appends one line per start to the file named by ORVALIMA_TEST_RECORD:
// the file name it was started under, then each argument, every field preceded by a tab, so that
// blanks inside an argument stay visible. A tab, newline or backslash inside a field is written as
// \t, \n or \\. With ORVALIMA_TEST_STAY=1 it then stays running until it is killed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void appendEscaped(std::string& line, const char* field) {
    for (const char* c = field; *c != '\0'; ++c) {
        switch (*c) {
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\\':
                line += "\\\\";
                break;
            default:
                line += *c;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* record = std::getenv("ORVALIMA_TEST_RECORD")) {
        const char* name = argc > 0 ? argv[0] : "";
        if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
        std::string line;
        appendEscaped(line, name);
        for (int i = 1; i < argc; ++i) {
            line += '\t';
            appendEscaped(line, argv[i]);
        }
        line += '\n';
        // One write to a file opened for appending: lines of modules started together never mix.
        const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return 2;
        const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        close(fd);
        if (!written) return 2;
    }
    const char* stay = std::getenv("ORVALIMA_TEST_STAY");
    if (stay != nullptr && std::strcmp(stay, "1") == 0) {
        for (;;) pause();
    }
    return 0;
}
