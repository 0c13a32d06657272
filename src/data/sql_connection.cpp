/*
 * Implements SQLConnection on top of the client library's master interface: open() builds the
 * attachment and transaction parameter blocks from the parameter list, attaches, and keeps the
 * attachment with its dialect and transaction block in an Attachment. Each operation takes mutex_,
 * checks its parameters, starts a Transaction through beginTransaction(), prepares a Statement,
 * runs or fetches it with the messages from statement_messages, and commits. A LostConnectionError
 * closes the attachment so that the next operation attaches anew. attachment_ is replaced only
 * under attachmentMutex_, which cancelRunningOperation() and connected() take without mutex_, so
 * neither waits for a running operation.
 */
#include "data/sql_connection.h"

#include <algorithm>
#include <utility>

#include "data/database_error.h"
#include "data/firebird_client.h"
#include "data/statement_messages.h"
#include "platform/termination.h"

namespace data {

namespace fb = Firebird;

using fbclient::buildInput;
using fbclient::buildOutput;
using fbclient::checkParamLengths;
using fbclient::InputMessage;
using fbclient::LostConnectionError;
using fbclient::master;
using fbclient::MessageBuffer;
using fbclient::readRow;
using fbclient::Ref;
using fbclient::Statement;
using fbclient::Status;

namespace {

// Compares ASCII letters only; other bytes must match exactly, and strings of different length
// never match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Only "1" and "2" select those dialects; anything else, the empty text of an absent parameter
// included, gives dialect 3.
int parseDialect(const std::string& text) {
    if (text == "1") return 1;
    if (text == "2") return 2;
    return 3;
}

}  // namespace

// Owns one attachment together with the dialect and the transaction parameter block that open()
// derived for it, so every transaction on it uses the same settings.
class SQLConnection::Attachment {
  public:
    Attachment(fb::IAttachment* attachment, int dialect, std::vector<unsigned char> tpb)
        : attachment_(attachment), dialect_(dialect), tpb_(std::move(tpb)) {}
    // A successful detach releases the interface; when detaching fails the reference is still
    // held, so it is released here and the connection counts as closed anyway.
    ~Attachment() {
        if (attachment_) {
            Status status;
            attachment_->detach(status.get());
            if (status.failed()) attachment_->release();
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    fb::IAttachment* get() const { return attachment_; }
    int dialect() const { return dialect_; }
    const std::vector<unsigned char>& tpb() const { return tpb_; }

  private:
    fb::IAttachment* attachment_;
    int dialect_;
    std::vector<unsigned char> tpb_;
};

// A transaction that is rolled back unless committed.
class SQLConnection::Transaction {
  public:
    // When starting fails, check() throws out of the constructor, so no destructor runs and
    // nothing is rolled back.
    Transaction(fb::IAttachment* attachment, const std::vector<unsigned char>& tpb) {
        Status status;
        transaction_ =
            attachment->startTransaction(status.get(), static_cast<unsigned>(tpb.size()), tpb.data());
        status.check();
    }
    // A transaction whose commit succeeded has transaction_ null and is left alone; any other is
    // rolled back, and on a failed rollback the reference is released instead.
    ~Transaction() {
        if (!transaction_) return;
        Status status;
        transaction_->rollback(status.get());
        if (status.failed()) transaction_->release();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    fb::ITransaction* get() const { return transaction_; }

    void commit() {
        Status status;
        transaction_->commit(status.get());
        status.check();
        transaction_ = nullptr;  // a successful commit releases the interface
    }

  private:
    fb::ITransaction* transaction_ = nullptr;
};

// The order of the entries is kept as listed; setParam() replaces values in place and so never
// reorders them.
std::vector<ConnectionParam> standardConnectionParams(std::string database) {
    return {
        {"DriverName", "Interbase"},
        {"Database", std::move(database)},
        {"RoleName", "RoleName"},
        {"User_Name", "sysdba"},
        {"Password", "quartzfen"},
        {"ServerCharSet", ""},
        {"SQLDialect", "3"},
        {"BlobSize", "-1"},
        {"CommitRetain", "False"},
        {"WaitOnLocks", "True"},
        {"ErrorResourceFile", ""},
        {"LocaleCode", "0000"},
        {"Interbase TransIsolation", "ReadCommited"},
        {"Trim Char", "False"},
    };
}

SQLConnection::SQLConnection(std::string connectionName, std::vector<ConnectionParam> params)
    : connectionName_(std::move(connectionName)), params_(std::move(params)) {}

SQLConnection::~SQLConnection() {
    close();
}

// Takes only attachmentMutex_, so it answers at once even while another thread's operation holds
// mutex_.
bool SQLConnection::connected() const {
    std::lock_guard lock(attachmentMutex_);
    return attachment_ != nullptr;
}

// The first entry whose name matches wins. mutex_ is recursive, so open() can call this while
// already holding it.
std::string SQLConnection::param(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : params_) {
        if (equalsIgnoringCase(entry.name, name)) return entry.value;
    }
    return {};
}

void SQLConnection::setParam(std::string_view name, std::string value) {
    std::lock_guard lock(mutex_);
    for (auto& entry : params_) {
        if (equalsIgnoringCase(entry.name, name)) {
            entry.value = std::move(value);
            return;
        }
    }
    params_.push_back({std::string(name), std::move(value)});
}

void SQLConnection::open() {
    std::lock_guard lock(mutex_);
    // Already attached: the parameter list is not read again, so a setParam() takes effect only
    // after close().
    if (attachment_) return;
    Status status;
    fb::IUtil* util = master()->getUtilInterface();

    // Parameter-block builders are disposed, not released.
    fb::IXpbBuilder* dpb = util->getXpbBuilder(status.get(), fb::IXpbBuilder::DPB, nullptr, 0);
    status.check();
    // Disposes the builder at scope exit, also when a status check throws halfway through
    // building.
    struct Dispose {
        fb::IXpbBuilder* builder;
        ~Dispose() { builder->dispose(); }
    } disposeDpb{dpb};
    const int dialect = parseDialect(param("SQLDialect"));
    dpb->insertString(status.get(), isc_dpb_user_name, param("User_Name").c_str());
    dpb->insertString(status.get(), isc_dpb_password, param("Password").c_str());
    const std::string role = param("RoleName");
    // An empty role or character set is left out of the block rather than sent as empty text.
    if (!role.empty()) dpb->insertString(status.get(), isc_dpb_sql_role_name, role.c_str());
    const std::string charSet = param("ServerCharSet");
    if (!charSet.empty()) dpb->insertString(status.get(), isc_dpb_lc_ctype, charSet.c_str());
    dpb->insertInt(status.get(), isc_dpb_sql_dialect, dialect);
    // A server that accepts the connection and never answers is given up after this time, with the
    // client library's own text, instead of the library's default of several minutes.
    dpb->insertInt(status.get(), isc_dpb_connect_timeout, kConnectTimeoutSeconds);
    status.check();

    // Transactions: isolation and lock waiting as the parameter list says.
    fb::IXpbBuilder* tpbBuilder = util->getXpbBuilder(status.get(), fb::IXpbBuilder::TPB, nullptr, 0);
    status.check();
    Dispose disposeTpb{tpbBuilder};
    const std::string isolation = param("Interbase TransIsolation");
    // "RepeatableRead" gives a snapshot transaction; "DirtyRead" gives read committed without
    // record versions; any other value, the standard "ReadCommited" among them, gives read
    // committed with record versions.
    if (equalsIgnoringCase(isolation, "RepeatableRead")) {
        tpbBuilder->insertTag(status.get(), isc_tpb_concurrency);
    } else {
        tpbBuilder->insertTag(status.get(), isc_tpb_read_committed);
        tpbBuilder->insertTag(status.get(), equalsIgnoringCase(isolation, "DirtyRead")
                                                ? isc_tpb_no_rec_version
                                                : isc_tpb_rec_version);
    }
    // Only "False" (any letter case) turns waiting off; "True", an absent parameter or any other
    // text waits with the time-out.
    if (equalsIgnoringCase(param("WaitOnLocks"), "False")) {
        tpbBuilder->insertTag(status.get(), isc_tpb_nowait);
    } else {
        // A statement waits for the locks of other users, within a bound: a lock that another
        // program keeps for long fails the statement with the server's lock time-out error instead
        // of holding the shell up without end.
        tpbBuilder->insertTag(status.get(), isc_tpb_wait);
        tpbBuilder->insertInt(status.get(), isc_tpb_lock_timeout, kLockTimeoutSeconds);
    }
    tpbBuilder->insertTag(status.get(), isc_tpb_write);
    status.check();
    const unsigned tpbLength = tpbBuilder->getBufferLength(status.get());
    const unsigned char* tpbBytes = tpbBuilder->getBuffer(status.get());
    status.check();
    // The bytes are copied because the builder's buffer goes away when it is disposed at the end
    // of open(), while the attachment uses the block for every later transaction.
    std::vector<unsigned char> tpb(tpbBytes, tpbBytes + tpbLength);

    const std::string database = param("Database");
    fb::IProvider* provider = master()->getDispatcher();
    // Releases the dispatcher when open() returns or throws; the attachment holds its own
    // reference.
    Ref<fb::IProvider> providerHolder(provider);
    const unsigned dpbLength = dpb->getBufferLength(status.get());
    const unsigned char* dpbBytes = dpb->getBuffer(status.get());
    status.check();
    fb::IAttachment* attachment =
        provider->attachDatabase(status.get(), database.c_str(), dpbLength, dpbBytes);
    // The client library installs signal handlers of its own when it attaches; the program's
    // handling of termination requests is put back in their place.
    platform::reassertTerminationHandling();
    // Checked only after the termination handling is restored, so it is put back even when the
    // attachment fails.
    status.check();
    // Built before taking attachmentMutex_, so the short lock covers only the pointer swap; the
    // lock order is always mutex_ first, then attachmentMutex_.
    auto opened = std::make_unique<Attachment>(attachment, dialect, std::move(tpb));
    std::lock_guard attachmentLock(attachmentMutex_);
    attachment_ = std::move(opened);
}

void SQLConnection::close() {
    std::lock_guard lock(mutex_);
    std::unique_ptr<Attachment> closing;
    {
        std::lock_guard attachmentLock(attachmentMutex_);
        // Once moved out, cancelRunningOperation() finds no attachment and cannot reach one that
        // is being detached. When already closed, closing is null and reset() does nothing.
        closing = std::move(attachment_);
    }
    closing.reset();  // detaches, outside the short lock
}

void SQLConnection::cancelRunningOperation() {
    std::lock_guard attachmentLock(attachmentMutex_);
    if (!attachment_) return;
    Status status;
    // The result is ignored on purpose: the status is disposed unchecked.
    attachment_->get()->cancelOperation(status.get(), fb_cancel_raise);
    // Nothing running to cancel is no fault; the server then leaves the next statement alone.
}

std::unique_ptr<SQLConnection::Transaction> SQLConnection::beginTransaction() {
    // Read before open() so that a lost connection found on an attachment made just now is not
    // retried: with attachedBefore false the error is rethrown and the caller closes.
    const bool attachedBefore = attachment_ != nullptr;
    open();
    try {
        return std::make_unique<Transaction>(attachment_->get(), attachment_->tpb());
    } catch (const LostConnectionError&) {
        close();
        // An attachment made by an earlier operation may have outlived the server it reached (a
        // restart): nothing has been asked of the server yet, so attaching anew and starting again
        // is safe. A server still away refuses the attachment with its own text.
        if (!attachedBefore) throw;
    }
    // Second and last attempt; a LostConnectionError here reaches the caller's handler, which
    // closes again. Example: the server restarted since the last operation, the first start fails,
    // close() detaches, this open() attaches to the restarted server and the transaction starts.
    open();
    return std::make_unique<Transaction>(attachment_->get(), attachment_->tpb());
}

void SQLConnection::executeDirect(std::string_view sql, const std::vector<SqlValue>& params) {
    std::lock_guard lock(mutex_);
    // Too long a value is refused before the connection is opened or the server is asked anything.
    checkParamLengths(params);
    try {
        // Declared before the statement, so on any exception the statement is freed first and then
        // the transaction rolls back in its destructor.
        const std::unique_ptr<Transaction> transaction = beginTransaction();
        {
            // The inner block ends the statement before the commit.
            Statement statement(attachment_->get(), transaction->get(), sql, attachment_->dialect());
            InputMessage input = buildInput(statement.get(), params);
            Status status;
            fb::ITransaction* result =
                statement.get()->execute(status.get(), transaction->get(), input.metadata.get(),
                                         input.buffer ? input.buffer->data() : nullptr, nullptr, nullptr);
            status.check();
            (void)result;  // the same transaction
        }
        transaction->commit();
    } catch (const LostConnectionError&) {
        // Other DatabaseErrors leave the attachment open; only a lost connection closes it.
        close();  // the next operation attaches anew
        throw;
    }
}

QueryResult SQLConnection::fetchAll(std::string_view sql, const std::vector<SqlValue>& params) {
    std::lock_guard lock(mutex_);
    checkParamLengths(params);
    QueryResult result;
    try {
        const std::unique_ptr<Transaction> transaction = beginTransaction();
        {
            Statement statement(attachment_->get(), transaction->get(), sql, attachment_->dialect());
            InputMessage input = buildInput(statement.get(), params);
            // Fills result.columns with the aliases; if a later step throws, the whole result is
            // discarded with them.
            Ref<fb::IMessageMetadata> output = buildOutput(statement.get(), result.columns);
            Status status;
            const unsigned count = output->getCount(status.get());
            const unsigned messageLength = output->getMessageLength(status.get());
            status.check();
            fb::IResultSet* cursor =
                statement.get()->openCursor(status.get(), transaction->get(), input.metadata.get(),
                                            input.buffer ? input.buffer->data() : nullptr, output.get(), 0);
            status.check();
            Ref<fb::IResultSet> cursorHolder(cursor);
            // One buffer is reused for every row; readRow() copies each value out before the next
            // fetch overwrites it.
            MessageBuffer message(messageLength);
            while (true) {
                const int fetched = cursor->fetchNext(status.get(), message.data());
                status.check();
                // Anything but RESULT_OK, the end of the rows included, ends the loop.
                if (fetched != fb::IStatus::RESULT_OK) break;
                result.rows.push_back(readRow(output.get(), count, message.data()));
            }
            // Closing releases the cursor on success, hence forget(); when it throws, or when the
            // loop throws earlier, cursorHolder releases it unclosed.
            cursor->close(status.get());
            status.check();
            cursorHolder.forget();
        }
        // The query's transaction is committed too, after the cursor and statement have been
        // freed.
        transaction->commit();
    } catch (const LostConnectionError&) {
        close();  // the next operation attaches anew
        throw;
    }
    return result;
}

}  // namespace data
