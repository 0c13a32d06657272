// Shared set-up of the tests that talk to the Firebird server started by scripts/firebird-server:
// a connection of their own for preparing rows, the rows they insert removed again, and a lock so
// that two test processes never prepare the same rows at the same time.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/sql_connection.h"

namespace integration {

// The main database as the program names it; the server maps the name through its alias.
inline const std::string kMainDatabase = "127.0.0.1:C:\\orvalima\\dados\\orvalima.bd";

// Held for the life of a test: tests of this folder share rows of one database.
class DatabaseTestLock {
  public:
    DatabaseTestLock()
        : fd_(::open("/tmp/orvalima-firebird-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~DatabaseTestLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    DatabaseTestLock(const DatabaseTestLock&) = delete;
    DatabaseTestLock& operator=(const DatabaseTestLock&) = delete;

  private:
    int fd_;
};

// Inserts the rows a test needs through a connection of its own and deletes exactly those rows
// (by key) when it goes, also removing leftovers of the same keys from an interrupted earlier run.
class TestRows {
  public:
    TestRows() : admin_("TESTS", data::standardConnectionParams(kMainDatabase)) {}
    ~TestRows() {
        try {
            for (const auto& key : users_)
                admin_.executeDirect("delete from USUARIOS where USUARIO = ?", {key});
            for (const auto& code : stations_)
                admin_.executeDirect("delete from ESTACOES where ESTACAO = ?", {code});
        } catch (const std::exception& error) {
            // Left behind rows carry test keys only; the next run removes them before inserting.
            std::cerr << "could not remove the test rows: " << error.what() << '\n';
        }
    }
    TestRows(const TestRows&) = delete;
    TestRows& operator=(const TestRows&) = delete;

    // Opens the connection; gives back a text for the test's failure when the server does not
    // answer, empty when it does.
    std::string connect() {
        try {
            admin_.open();
            return {};
        } catch (const std::exception& error) {
            return "The Firebird server does not answer at " + kMainDatabase +
                   " (start it with scripts/firebird-server): " + error.what();
        }
    }

    data::SQLConnection& admin() { return admin_; }

    void addUser(const std::string& key) {
        remember(users_, key);
        admin_.executeDirect("delete from USUARIOS where USUARIO = ?", {key});
        admin_.executeDirect("insert into USUARIOS (USUARIO, CODIGO) values (?, 'T')", {key});
    }

    void addStation(const std::string& code, const data::SqlValue& user, const data::SqlValue& databaseName,
                    const std::string& emUso = "N", const std::string& atCaixa = "antes") {
        remember(stations_, code);
        admin_.executeDirect("delete from ESTACOES where ESTACAO = ?", {code});
        admin_.executeDirect(
            "insert into ESTACOES (ESTACAO, USUARIO, DATBASNAM, EMUSO, ATCAIXA) values (?, ?, ?, ?, ?)",
            {code, user, databaseName, emUso, atCaixa});
    }

    // One column of one workstation row as stored.
    data::SqlValue stationColumn(const std::string& code, const std::string& column) {
        const auto result = admin_.fetchAll("select " + column + " from ESTACOES where ESTACAO = ?", {code});
        if (result.rows.empty()) return std::nullopt;
        return result.rows.front().front();
    }

  private:
    static void remember(std::vector<std::string>& keys, const std::string& key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }

    data::SQLConnection admin_;
    std::vector<std::string> users_;
    std::vector<std::string> stations_;
};

}  // namespace integration
