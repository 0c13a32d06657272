// Writing a file so that it is whole or not there: the bytes go to a temporary file in the same
// folder, reach the disk, and the temporary file is then renamed over the file's name. A failure
// or a forced end at any moment leaves the file with its former contents (or absent when it did
// not exist), never cut short.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct FileReplacement {
    enum class Stage {
        Done,      // the file holds the new bytes
        Creating,  // the file could not be created (folder missing, no rights, a folder of that name)
        Writing,   // the bytes could not be written (disk full, size limit, input/output error)
    };
    Stage stage = Stage::Done;
    int error = 0;  // the system's error number when stage is not Done

    bool succeeded() const { return stage == Stage::Done; }
};

// Creates the file at the native path or replaces its contents with `bytes`. A file that exists
// must be one the program may write, as when it is opened for writing; the new file keeps its
// permissions. The folder must exist.
FileReplacement replaceFileContents(const std::string& nativePath, std::string_view bytes);

}  // namespace platform
