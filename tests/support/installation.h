// Test helper: a prepared installation folder (the program's folder with its ORVALIMA.INI and
// Interfac folder) and a drive C root, both temporary, made current for the process, without the
// maker's information page.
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
        platform::overrideProgramFolder(installFolder().toStdString() + "/");
        ::setenv("ORVALIMA_DRIVE_C", driveC().toLocal8Bit().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
        // No information page: a pharmacy shell under test never asks the maker's web site.
        // Tests of the page point the variable at a server of their own.
        ::setenv("ORVALIMA_INFORMATION_PAGE", "", 1);
    }

    QString installFolder() const { return root_.path() + QStringLiteral("/install"); }
    QString driveC() const { return root_.path() + QStringLiteral("/drive-c"); }
    QString orvalimaFolder() const { return driveC() + QStringLiteral("/orvalima"); }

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
};

}  // namespace testing_support
