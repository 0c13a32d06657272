/* The Windows build of the test module program, compiled with the MinGW-w64 cross compiler and run
 * under Wine. It records its starts exactly as the native test module does (arg_recorder.cpp), so
 * the tests read both alike: it appends one line per start to the file named by
 * ORVALIMA_TEST_RECORD, the file name it was started under (the text after the last "\", "/" or
 * ":" of argv[0]), then each argument, every field preceded by a tab; a tab, newline or backslash
 * inside a field is written as \t, \n or \\. The arguments are the bytes the C runtime gives main()
 * in the program's code page, as a Windows module of the suite reads them. With
 * ORVALIMA_TEST_STAY=1 it then stays running until it is killed. */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static char* appendEscaped(char* out, const char* field) {
    for (const char* c = field; *c != '\0'; ++c) {
        switch (*c) {
            case '\t':
                *out++ = '\\';
                *out++ = 't';
                break;
            case '\n':
                *out++ = '\\';
                *out++ = 'n';
                break;
            case '\\':
                *out++ = '\\';
                *out++ = '\\';
                break;
            default:
                *out++ = *c;
        }
    }
    return out;
}

static const char* fileNameOf(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/' || *c == ':') name = c + 1;
    }
    return name;
}

static int record(int argc, char** argv, const char* recordFile) {
    size_t size = 2;
    const char* name = argc > 0 ? fileNameOf(argv[0]) : "";
    size += 2 * strlen(name);
    for (int i = 1; i < argc; ++i) size += 1 + 2 * strlen(argv[i]);
    char* line = malloc(size);
    if (line == NULL) return 2;
    char* end = appendEscaped(line, name);
    for (int i = 1; i < argc; ++i) {
        *end++ = '\t';
        end = appendEscaped(end, argv[i]);
    }
    *end++ = '\n';

    /* The record file is named by a path of the Linux side; "Z:" is the drive of its root. */
    char path[MAX_PATH + 3];
    const char* prefix = recordFile[0] == '/' ? "Z:" : "";
    if (strlen(prefix) + strlen(recordFile) >= sizeof path) {
        free(line);
        return 2;
    }
    strcpy(path, prefix);
    strcat(path, recordFile);

    /* One write to a file opened for appending only: lines of modules started together never mix. */
    const HANDLE file =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        free(line);
        return 2;
    }
    const DWORD length = (DWORD)(end - line);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line, length, &written, NULL);
    CloseHandle(file);
    free(line);
    return ok && written == length ? 0 : 2;
}

int main(int argc, char** argv) {
    const char* recordFile = getenv("ORVALIMA_TEST_RECORD");
    if (recordFile != NULL && recordFile[0] != '\0') {
        const int result = record(argc, argv, recordFile);
        if (result != 0) return result;
    }
    const char* stay = getenv("ORVALIMA_TEST_STAY");
    if (stay != NULL && strcmp(stay, "1") == 0) {
        for (;;) Sleep(INFINITE);
    }
    return 0;
}
