// Test helper: a prepared installation folder (the program's folder with its ORVALIMA.INI and
// Interfac folder), a drive C root and the central server's shared folder, all temporary, made
// current for the process, without the maker's information page. The working directory is a scratch
// folder of the installation while it lives, so that what the program writes to relative names (the
// daily database copies when no backup folder is configured) stays inside it.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace testing_support {

class Installation {
public:
    Installation() {
        QDir(root_.path()).mkpath(QStringLiteral("install/Interfac"));
        QDir(root_.path()).mkpath(QStringLiteral("drive-c/orvalima"));
        QDir(root_.path()).mkpath(QStringLiteral("config"));
        QDir(root_.path()).mkpath(QStringLiteral("current"));
        platform::overrideProgramFolder(installFolder().toStdString() + "/");
        ::setenv("ORVALIMA_DRIVE_C", driveC().toLocal8Bit().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
        // No information page: a pharmacy shell under test never asks the maker's web site.
        // Tests of the page point the variable at a server of their own.
        ::setenv("ORVALIMA_INFORMATION_PAGE", "", 1);
        ::setenv("ORVALIMA_UNC_ROOT", uncRoot().toLocal8Bit().constData(), 1);
        // The server named by an empty CentralServerIp ("\\\orvalima\dados\ORVALIMA.BD") shares
        // its two small database files, so that the shells' daily copy finds them.
        shareDatabases(QString());
        previousDirectory_ = QDir::currentPath();
        QDir::setCurrent(root_.path() + QStringLiteral("/current"));
    }

    ~Installation() { QDir::setCurrent(previousDirectory_); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    QString installFolder() const { return root_.path() + QStringLiteral("/install"); }
    QString driveC() const { return root_.path() + QStringLiteral("/drive-c"); }
    QString orvalimaFolder() const { return driveC() + QStringLiteral("/orvalima"); }
    // Where network paths \\server\share\... lie (ORVALIMA_UNC_ROOT).
    QString uncRoot() const { return root_.path() + QStringLiteral("/unc"); }
    // The shared folder "orvalima" of the central server `server`.
    QString shareOf(const QString& server) const {
        return server.isEmpty() ? uncRoot() + QStringLiteral("/orvalima")
                                : uncRoot() + QLatin1Char('/') + server + QStringLiteral("/orvalima");
    }
    // The working directory of the process while the installation lives.
    QString currentFolder() const { return root_.path() + QStringLiteral("/current"); }

    // Puts the main and the interface database files ("dados\ORVALIMA.BD", "interfac\ORVALIMA.BD")
    // into the shared folder of `server`.
    void shareDatabases(const QString& server, const std::string& main = "main database",
                        const std::string& interface = "interface database") const {
        const QString share = shareOf(server);
        QDir().mkpath(share + QStringLiteral("/dados"));
        QDir().mkpath(share + QStringLiteral("/interfac"));
        writeFile(share + QStringLiteral("/dados/ORVALIMA.BD"), main);
        writeFile(share + QStringLiteral("/interfac/ORVALIMA.BD"), interface);
    }

    // Writes ORVALIMA.INI from (label, value) pairs: the label in columns 1..48, a blank in
    // column 49, the value from column 50, lines ended by CR LF. Values are code page 1252 bytes.
    void writeIni(const std::vector<std::pair<std::string, std::string>>& lines) const {
        std::string text;
        for (const auto& [label, value] : lines) text += label + " " + value + "\r\n";
        writeFile(installFolder() + QStringLiteral("/ORVALIMA.INI"), text);
    }

    void removeIni() const { QFile::remove(installFolder() + QStringLiteral("/ORVALIMA.INI")); }

    static void writeFile(const QString& path, const std::string& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

private:
    QTemporaryDir root_;
    QString previousDirectory_;
};

}  // namespace testing_support
