// An installation of the built program in a temporary folder, as a user's machine holds it: the
// program beside its ORVALIMA.INI and its Interfac folder, a drive C of its own and a configuration
// home of its own. The environment that a started program needs to use them is given by env().
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

inline const std::string kAskPasswordLabel = "PEGAR SENHA NA TELA INICIAL....................:";
inline const std::string kServerLabel = "IP DO SERVIDOR CENTRAL.........................:";
inline const std::string kPharmacyLabel = "NOME DA FARMACIA...............................:";

class ProgramInstallation {
  public:
    ProgramInstallation() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        root_ = pattern;
        std::filesystem::create_directories(folder() / "Interfac");
        std::filesystem::create_directories(root_ / "drive-c" / "orvalima");
        std::filesystem::create_directories(root_ / "config");
        std::filesystem::copy_file(ORVALIMA_PROGRAM, program());
        // The central server's share, as the shell's daily copy at activation reads it: for an
        // empty server address and for the loopback server the tests log in to.
        for (const char* server : {"", "127.0.0.1"}) shareDatabases(server);
    }
    ~ProgramInstallation() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ProgramInstallation(const ProgramInstallation&) = delete;
    ProgramInstallation& operator=(const ProgramInstallation&) = delete;

    std::filesystem::path folder() const { return root_ / "installation"; }
    std::string program() const { return (folder() / "orvalima").string(); }
    std::filesystem::path configHome() const { return root_ / "config"; }
    // Where network paths \\server\share\... lie.
    std::filesystem::path uncRoot() const { return root_ / "unc"; }

    // ORVALIMA.INI from (label, value) lines: the label, a blank, the value, CR LF.
    void writeIni(const std::vector<std::pair<std::string, std::string>>& lines) const {
        std::ofstream out(folder() / "ORVALIMA.INI", std::ios::binary | std::ios::trunc);
        for (const auto& [label, value] : lines) out << label << ' ' << value << "\r\n";
    }

    void writeFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder() / name, std::ios::binary | std::ios::trunc) << bytes;
    }

    // The two database files on the share of the central server named as in ORVALIMA.INI ("/" in
    // the name separates folders, as in a path text).
    void shareDatabases(const std::string& server) const {
        const std::filesystem::path share = uncRoot() / server / "orvalima";
        for (const char* folder : {"dados", "interfac"}) {
            std::filesystem::create_directories(share / folder);
            std::ofstream(share / folder / "ORVALIMA.BD", std::ios::binary) << "database of " << folder;
        }
    }

    // The variables a program started from this installation gets.
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"ORVALIMA_DRIVE_C", (root_ / "drive-c").string()},
                {"XDG_CONFIG_HOME", configHome().string()},
                {"ORVALIMA_UNC_ROOT", uncRoot().string()},
                {"ORVALIMA_REPORT_SHOWN", "1"}};
    }

  private:
    std::filesystem::path root_;
};

}  // namespace e2e
