// A connection to one Firebird database, described by a list of named parameters as the data
// module keeps them ("Database", "User_Name", "Password", "RoleName", "SQLDialect", ...).
// Opening attaches through the client library; every operation runs in a transaction of its own.
// One connection may be used from several threads: its operations run one at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data {

// A value of a column or a statement parameter: the text as the server gives it (code page 1252
// bytes, no trimming), or no value for SQL null.
using SqlValue = std::optional<std::string>;

struct ConnectionParam {
    std::string name;
    std::string value;
};

// Rows of one query, in the order the server returned them.
struct QueryResult {
    std::vector<std::string> columns;  // column names (aliases) of the query
    std::vector<std::vector<SqlValue>> rows;
};

class SQLConnection {
  public:
    // Parameters that every connection of the system carries, "Database" among them.
    SQLConnection(std::string connectionName, std::vector<ConnectionParam> params);
    ~SQLConnection();
    SQLConnection(const SQLConnection&) = delete;
    SQLConnection& operator=(const SQLConnection&) = delete;

    const std::string& connectionName() const { return connectionName_; }
    const std::vector<ConnectionParam>& params() const { return params_; }

    // The value of a parameter, its name matched without regard to letter case; empty when absent.
    std::string param(std::string_view name) const;
    // Replaces the value of the parameter of that name (matched without regard to letter case),
    // or appends the parameter when the list has none. Takes effect at the next opening.
    void setParam(std::string_view name, std::string value);

    bool connected() const;

    // Attaches to the database named by "Database" with the list's user, password, role and
    // dialect; no login prompt. Does nothing when already open. Gives up after
    // kConnectTimeoutSeconds when the server does not answer. Throws DatabaseError.
    // Transactions wait on other users' locks as "WaitOnLocks" says, at most kLockTimeoutSeconds.
    void open();
    // Detaches. Does nothing when closed. A failure of the server while detaching is ignored:
    // the connection counts as closed afterwards.
    void close();

    // Runs one statement that returns no rows, opening the connection first when it is closed.
    // `params` fill the statement's "?" markers in order. Committed when it succeeds (rolled back
    // and DatabaseError thrown when it fails).
    // An open connection whose server has gone away since (stopped, restarted, the network cut) is
    // closed when an operation finds it so; when that shows before the operation has asked the
    // server anything, the operation attaches anew and goes on, otherwise it fails and the next
    // operation attaches anew. This holds for fetchAll() too.
    void executeDirect(std::string_view sql, const std::vector<SqlValue>& params = {});

    // Runs one query, opening the connection first when it is closed, and returns all its rows.
    QueryResult fetchAll(std::string_view sql, const std::vector<SqlValue>& params = {});

    // Asks the server to abandon the statement that another thread runs on this connection now
    // (a long update, or one waiting for a lock): that statement then fails with DatabaseError and
    // its transaction is rolled back. Does nothing when the connection is closed or idle.
    // Never waits for the running statement.
    void cancelRunningOperation();

    class Attachment;  // the client library's attachment, hidden from users of this header

  private:
    class Transaction;
    // Opens the connection when closed and starts a transaction on it, attaching anew once when
    // the attachment found open has lost its server. Called with mutex_ held.
    std::unique_ptr<Transaction> beginTransaction();

    std::string connectionName_;
    std::vector<ConnectionParam> params_;
    // Held by every operation, so that threads take turns; recursive because operations open
    // the connection themselves.
    mutable std::recursive_mutex mutex_;
    // Held while attachment_ is replaced or read by cancelRunningOperation(), which must not wait
    // for the running operation that holds mutex_.
    mutable std::mutex attachmentMutex_;
    std::unique_ptr<Attachment> attachment_;
};

// Seconds that opening a connection waits for the server to answer before it gives up.
inline constexpr int kConnectTimeoutSeconds = 15;
// Seconds that a statement waits for a lock held by another user's transaction before it fails
// with the server's lock time-out error.
inline constexpr int kLockTimeoutSeconds = 15;

// The parameter list common to all connections of the data module, with the given "Database".
std::vector<ConnectionParam> standardConnectionParams(std::string database);

}  // namespace data
