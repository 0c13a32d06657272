// Test helpers for work that rewrites whole tables on the shared Firebird server:
//  - ScratchDatabase: a database file of the test's own, created on the server in a temporary
//    folder and dropped again, for situations the shared database must not be put in (a missing
//    table, an empty table, a row locked by another user);
//  - RowLock: another user's open transaction holding a lock on rows;
//  - SavedTable: every row of a shared table kept at the start and put back at the end.
#pragma once

#include <firebird/Interface.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/sql_connection.h"

namespace integration {

namespace scratch_detail {

inline Firebird::IMaster* master() {
    return Firebird::fb_get_master_interface();
}

// One status vector; check() turns a reported error into an exception with the server's text.
class Status {
  public:
    Status() : raw_(master()->getStatus()), wrapper_(raw_) {}
    ~Status() { raw_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::CheckStatusWrapper* get() { return &wrapper_; }
    void check(const std::string& what) {
        if ((wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) == 0) return;
        char text[1024];
        master()->getUtilInterface()->formatStatus(text, sizeof text, &wrapper_);
        throw std::runtime_error(what + ": " + text);
    }

  private:
    Firebird::IStatus* raw_;
    Firebird::CheckStatusWrapper wrapper_;
};

// Attaches (or creates) as the system's database user, dialect 3.
inline Firebird::IAttachment* attach(const std::string& database, bool create) {
    Status status;
    Firebird::IXpbBuilder* dpb =
        master()->getUtilInterface()->getXpbBuilder(status.get(), Firebird::IXpbBuilder::DPB, nullptr, 0);
    status.check("dpb");
    dpb->insertString(status.get(), isc_dpb_user_name, "sysdba");
    dpb->insertString(status.get(), isc_dpb_password, "quartzfen");
    dpb->insertInt(status.get(), isc_dpb_sql_dialect, 3);
    if (create) dpb->insertInt(status.get(), isc_dpb_page_size, 4096);
    Firebird::IProvider* provider = master()->getDispatcher();
    const unsigned length = dpb->getBufferLength(status.get());
    const unsigned char* bytes = dpb->getBuffer(status.get());
    Firebird::IAttachment* attachment =
        create ? provider->createDatabase(status.get(), database.c_str(), length, bytes)
               : provider->attachDatabase(status.get(), database.c_str(), length, bytes);
    dpb->dispose();
    provider->release();
    status.check(create ? "create " + database : "attach " + database);
    return attachment;
}

}  // namespace scratch_detail

class ScratchDatabase {
  public:
    // Creates the database; error() tells why when that failed.
    ScratchDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orv_scratch_db_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = "no temporary folder";
            return;
        }
        folder_ = pattern;
        // The server runs as its own user and must create the file here.
        ::chmod(folder_.c_str(), 0777);
        name_ = "127.0.0.1:" + (folder_ / "scratch.fdb").string();
        connection_.setParam("Database", name_);
        try {
            Firebird::IAttachment* attachment = scratch_detail::attach(name_, true);
            scratch_detail::Status status;
            attachment->detach(status.get());
            status.check("detach");
            created_ = true;
        } catch (const std::exception& failure) {
            error_ =
                "The Firebird server could not create a test database (start it with "
                "scripts/firebird-server): " +
                std::string(failure.what());
        }
    }
    // Every other connection to the database must be closed by now.
    ~ScratchDatabase() {
        connection_.close();
        if (created_) {
            try {
                Firebird::IAttachment* attachment = scratch_detail::attach(name_, false);
                scratch_detail::Status status;
                attachment->dropDatabase(status.get());
                status.check("drop " + name_);
            } catch (const std::exception& failure) {
                std::cerr << "could not drop the test database: " << failure.what() << '\n';
            }
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& error() const { return error_; }
    // The "Database" parameter that names it.
    const std::string& name() const { return name_; }
    // A connection of the test's own to it, for preparing and reading rows.
    data::SQLConnection& connection() { return connection_; }

  private:
    std::filesystem::path folder_;
    std::string name_;
    std::string error_;
    bool created_ = false;
    data::SQLConnection connection_{"SCRATCH", data::standardConnectionParams("")};
};

// Another user's transaction: runs one statement and keeps the transaction open (and the rows it
// touched locked) until release() or the end of the object, which roll it back.
class RowLock {
  public:
    RowLock(const std::string& database, const std::string& statement) {
        attachment_ = scratch_detail::attach(database, false);
        scratch_detail::Status status;
        transaction_ = attachment_->startTransaction(status.get(), 0, nullptr);
        status.check("start transaction");
        attachment_->execute(status.get(), transaction_, 0, statement.c_str(), 3, nullptr, nullptr, nullptr,
                             nullptr);
        status.check(statement);
    }
    ~RowLock() {
        release();
        if (attachment_ != nullptr) {
            scratch_detail::Status status;
            attachment_->detach(status.get());
        }
    }
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;

    void release() {
        if (transaction_ == nullptr) return;
        scratch_detail::Status status;
        transaction_->rollback(status.get());
        transaction_ = nullptr;
    }

  private:
    Firebird::IAttachment* attachment_ = nullptr;
    Firebird::ITransaction* transaction_ = nullptr;
};

// Keeps every row of a table of the shared database and, when it goes, replaces the table's rows
// by those kept. Tables without a key cannot be restored row by row: the whole content is.
class SavedTable {
  public:
    SavedTable(data::SQLConnection& connection, std::string table)
        : connection_(connection), table_(std::move(table)) {
        saved_ = connection_.fetchAll("select * from " + table_);
    }
    ~SavedTable() {
        try {
            connection_.executeDirect("delete from " + table_);
            std::string columns;
            std::string markers;
            for (const std::string& column : saved_.columns) {
                columns += (columns.empty() ? "" : ", ") + column;
                markers += markers.empty() ? "?" : ", ?";
            }
            for (const auto& row : saved_.rows)
                connection_.executeDirect(
                    "insert into " + table_ + " (" + columns + ") values (" + markers + ")", row);
        } catch (const std::exception& failure) {
            std::cerr << "could not put back the rows of " << table_ << ": " << failure.what() << '\n';
        }
    }
    SavedTable(const SavedTable&) = delete;
    SavedTable& operator=(const SavedTable&) = delete;

    const data::QueryResult& rows() const { return saved_; }

  private:
    data::SQLConnection& connection_;
    std::string table_;
    data::QueryResult saved_;
};

}  // namespace integration
