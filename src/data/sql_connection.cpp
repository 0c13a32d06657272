#include "data/sql_connection.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "data/database_error.h"
#include "platform/termination.h"

namespace data {

namespace fb = Firebird;

namespace {

constexpr unsigned kCharSetNone = 0;
// Width of the text into which the server writes a value that is not text (numbers, dates).
constexpr unsigned kConvertedValueWidth = 64;

// An error by which the client library tells that the attachment is gone; reported to callers as
// the DatabaseError it is, and taken by the connection as the sign to attach anew.
class LostConnectionError : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

fb::IMaster* master() {
    static fb::IMaster* const instance = fb::fb_get_master_interface();
    return instance;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// One status vector for a sequence of calls; check() turns a reported error into DatabaseError.
class Status {
  public:
    Status() : raw_(master()->getStatus()), wrapper_(raw_) {}
    ~Status() { raw_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    fb::CheckStatusWrapper* get() { return &wrapper_; }

    bool failed() const { return (wrapper_.getState() & fb::IStatus::STATE_ERRORS) != 0; }

    void check() {
        if (!failed()) return;
        if (reportsLostConnection()) throw LostConnectionError(text(), fault());
        throw DatabaseError(text(), fault());
    }

    std::string text() {
        char buffer[2048];
        const unsigned length = master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, &wrapper_);
        std::string message(buffer, std::min<unsigned>(length, sizeof buffer));
        while (!message.empty() && (message.back() == '\n' || message.back() == '\0')) message.pop_back();
        return message;
    }

  private:
    // What the first error code that tells it says the refusal came from.
    DatabaseFault fault() {
        const intptr_t* vector = wrapper_.getErrors();
        while (vector != nullptr && *vector != isc_arg_end) {
            const intptr_t kind = *vector++;
            if (kind == isc_arg_gds) {
                switch (*vector) {
                    case isc_network_error:
                    case isc_net_connect_err:
                    case isc_net_connect_listen_err:
                    case isc_net_lookup_err:
                    case isc_net_read_err:
                    case isc_net_write_err:
                    case isc_connect_reject:  // what answered at the address is no Firebird server
                        return DatabaseFault::ServerUnreachable;
                    case isc_login:
                        return DatabaseFault::LoginRefused;
                    case isc_io_error:
                    case isc_unavailable:
                    case isc_bad_db_format:
                    case isc_shutdown:
                        return DatabaseFault::DatabaseUnavailable;
                    case isc_dsql_relation_err:
                    case isc_dsql_field_err:
                        return DatabaseFault::TableMissing;
                    default:
                        break;
                }
            }
            if (kind == isc_arg_cstring) ++vector;  // a length before the text
            ++vector;
        }
        return DatabaseFault::Other;
    }

    // True when one of the status's error codes says that the attachment no longer reaches the
    // server: the server was stopped or restarted, the connection was cut, the database or the
    // attachment was shut down.
    bool reportsLostConnection() {
        const intptr_t* vector = wrapper_.getErrors();
        while (vector != nullptr && *vector != isc_arg_end) {
            const intptr_t kind = *vector++;
            if (kind == isc_arg_gds) {
                switch (*vector) {
                    case isc_net_read_err:
                    case isc_net_write_err:
                    case isc_network_error:
                    case isc_lost_db_connection:
                    case isc_conn_lost:
                    case isc_att_shutdown:
                    case isc_shutdown:
                        return true;
                    default:
                        break;
                }
            }
            if (kind == isc_arg_cstring) ++vector;  // a length before the text
            ++vector;
        }
        return false;
    }

    fb::IStatus* raw_;
    fb::CheckStatusWrapper wrapper_;
};

// Owns one reference-counted interface of the client library and releases it when not handed back.
template <class T>
class Ref {
  public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() {
        if (p_) p_->release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            if (p_) p_->release();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // The interface was released by a call that ends it (commit, free, close).
    void forget() { p_ = nullptr; }

  private:
    T* p_ = nullptr;
};

// A message buffer aligned for every field type.
class MessageBuffer {
  public:
    explicit MessageBuffer(unsigned length) : words_((length + 7) / 8 + 1, 0) {}
    unsigned char* data() { return reinterpret_cast<unsigned char*>(words_.data()); }

  private:
    std::vector<std::uint64_t> words_;
};

int parseDialect(const std::string& text) {
    if (text == "1") return 1;
    if (text == "2") return 2;
    return 3;
}

}  // namespace

class SQLConnection::Attachment {
  public:
    Attachment(fb::IAttachment* attachment, int dialect, std::vector<unsigned char> tpb)
        : attachment_(attachment), dialect_(dialect), tpb_(std::move(tpb)) {}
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
    Transaction(fb::IAttachment* attachment, const std::vector<unsigned char>& tpb) {
        Status status;
        transaction_ =
            attachment->startTransaction(status.get(), static_cast<unsigned>(tpb.size()), tpb.data());
        status.check();
    }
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

namespace {

// A prepared statement, freed when it goes.
class Statement {
  public:
    Statement(fb::IAttachment* attachment, fb::ITransaction* transaction, std::string_view sql, int dialect) {
        Status status;
        statement_ =
            attachment->prepare(status.get(), transaction, static_cast<unsigned>(sql.size()), sql.data(),
                                static_cast<unsigned>(dialect), fb::IStatement::PREPARE_PREFETCH_METADATA);
        status.check();
    }
    ~Statement() {
        if (!statement_) return;
        Status status;
        statement_->free(status.get());
        if (status.failed()) statement_->release();
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    fb::IStatement* get() const { return statement_; }

  private:
    fb::IStatement* statement_ = nullptr;
};

// The statement's input message with every parameter sent as text; the server converts each one to
// the type it expects.
struct InputMessage {
    Ref<fb::IMessageMetadata> metadata;
    std::unique_ptr<MessageBuffer> buffer;
};

InputMessage buildInput(fb::IStatement* statement, const std::vector<SqlValue>& params) {
    Status status;
    Ref<fb::IMessageMetadata> described(statement->getInputMetadata(status.get()));
    status.check();
    const unsigned count = described->getCount(status.get());
    status.check();
    if (count != params.size()) {
        throw DatabaseError("The statement has " + std::to_string(count) + " parameters; " +
                            std::to_string(params.size()) + " values were given");
    }
    InputMessage input;
    if (count == 0) return input;

    Ref<fb::IMetadataBuilder> builder(described->getBuilder(status.get()));
    status.check();
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t length = params[i] ? params[i]->size() : 0;
        builder->setType(status.get(), i, SQL_VARYING);
        builder->setLength(status.get(), i, static_cast<unsigned>(std::max<std::size_t>(length, 1)));
        builder->setCharSet(status.get(), i, kCharSetNone);
        builder->setSubType(status.get(), i, 0);
        builder->setScale(status.get(), i, 0);
        status.check();
    }
    input.metadata = Ref<fb::IMessageMetadata>(builder->getMetadata(status.get()));
    status.check();
    const unsigned messageLength = input.metadata->getMessageLength(status.get());
    status.check();
    input.buffer = std::make_unique<MessageBuffer>(messageLength);
    unsigned char* message = input.buffer->data();
    for (unsigned i = 0; i < count; ++i) {
        const unsigned offset = input.metadata->getOffset(status.get(), i);
        const unsigned nullOffset = input.metadata->getNullOffset(status.get(), i);
        status.check();
        const std::int16_t isNull = params[i] ? 0 : -1;
        std::memcpy(message + nullOffset, &isNull, sizeof isNull);
        if (params[i]) {
            const auto length = static_cast<std::uint16_t>(params[i]->size());
            std::memcpy(message + offset, &length, sizeof length);
            // A VARCHAR in a message is its length and its bytes, with no terminating NUL.
            unsigned char* bytes = message + offset + sizeof length;
            std::copy(params[i]->begin(), params[i]->end(), bytes);
        }
    }
    return input;
}

void checkParamLengths(const std::vector<SqlValue>& params) {
    for (const auto& value : params) {
        if (value && value->size() > 32765)
            throw DatabaseError("A statement parameter is longer than 32765 bytes");
    }
}

// The output message: text columns as the server keeps them, every other column converted to text
// by the server.
Ref<fb::IMessageMetadata> buildOutput(fb::IStatement* statement, std::vector<std::string>& columns) {
    Status status;
    Ref<fb::IMessageMetadata> described(statement->getOutputMetadata(status.get()));
    status.check();
    const unsigned count = described->getCount(status.get());
    status.check();
    Ref<fb::IMetadataBuilder> builder(described->getBuilder(status.get()));
    status.check();
    for (unsigned i = 0; i < count; ++i) {
        columns.emplace_back(described->getAlias(status.get(), i));
        const unsigned type = described->getType(status.get(), i) & ~1u;
        status.check();
        if (type == SQL_TEXT || type == SQL_VARYING) continue;
        if (type == SQL_BLOB || type == SQL_ARRAY) {
            throw DatabaseError("Column " + columns.back() + " has a type that cannot be read as text");
        }
        builder->setType(status.get(), i, SQL_VARYING);
        builder->setLength(status.get(), i, kConvertedValueWidth);
        builder->setCharSet(status.get(), i, kCharSetNone);
        builder->setSubType(status.get(), i, 0);
        builder->setScale(status.get(), i, 0);
        status.check();
    }
    Ref<fb::IMessageMetadata> output(builder->getMetadata(status.get()));
    status.check();
    return output;
}

std::vector<SqlValue> readRow(fb::IMessageMetadata* metadata, unsigned count, const unsigned char* message) {
    Status status;
    std::vector<SqlValue> row;
    row.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned type = metadata->getType(status.get(), i) & ~1u;
        const unsigned offset = metadata->getOffset(status.get(), i);
        const unsigned nullOffset = metadata->getNullOffset(status.get(), i);
        const unsigned length = metadata->getLength(status.get(), i);
        status.check();
        std::int16_t isNull = 0;
        std::memcpy(&isNull, message + nullOffset, sizeof isNull);
        if (isNull) {
            row.emplace_back(std::nullopt);
        } else if (type == SQL_VARYING) {
            std::uint16_t size = 0;
            std::memcpy(&size, message + offset, sizeof size);
            row.emplace_back(
                std::string(reinterpret_cast<const char*>(message + offset + sizeof size), size));
        } else {  // SQL_TEXT: fixed width, kept with its padding
            row.emplace_back(std::string(reinterpret_cast<const char*>(message + offset), length));
        }
    }
    return row;
}

}  // namespace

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

bool SQLConnection::connected() const {
    std::lock_guard lock(attachmentMutex_);
    return attachment_ != nullptr;
}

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
    if (attachment_) return;
    Status status;
    fb::IUtil* util = master()->getUtilInterface();

    // Parameter-block builders are disposed, not released.
    fb::IXpbBuilder* dpb = util->getXpbBuilder(status.get(), fb::IXpbBuilder::DPB, nullptr, 0);
    status.check();
    struct Dispose {
        fb::IXpbBuilder* builder;
        ~Dispose() { builder->dispose(); }
    } disposeDpb{dpb};
    const int dialect = parseDialect(param("SQLDialect"));
    dpb->insertString(status.get(), isc_dpb_user_name, param("User_Name").c_str());
    dpb->insertString(status.get(), isc_dpb_password, param("Password").c_str());
    const std::string role = param("RoleName");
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
    if (equalsIgnoringCase(isolation, "RepeatableRead")) {
        tpbBuilder->insertTag(status.get(), isc_tpb_concurrency);
    } else {
        tpbBuilder->insertTag(status.get(), isc_tpb_read_committed);
        tpbBuilder->insertTag(status.get(), equalsIgnoringCase(isolation, "DirtyRead")
                                                ? isc_tpb_no_rec_version
                                                : isc_tpb_rec_version);
    }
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
    std::vector<unsigned char> tpb(tpbBytes, tpbBytes + tpbLength);

    const std::string database = param("Database");
    fb::IProvider* provider = master()->getDispatcher();
    Ref<fb::IProvider> providerHolder(provider);
    const unsigned dpbLength = dpb->getBufferLength(status.get());
    const unsigned char* dpbBytes = dpb->getBuffer(status.get());
    status.check();
    fb::IAttachment* attachment =
        provider->attachDatabase(status.get(), database.c_str(), dpbLength, dpbBytes);
    // The client library installs signal handlers of its own when it attaches; the program's
    // handling of termination requests is put back in their place.
    platform::reassertTerminationHandling();
    status.check();
    auto opened = std::make_unique<Attachment>(attachment, dialect, std::move(tpb));
    std::lock_guard attachmentLock(attachmentMutex_);
    attachment_ = std::move(opened);
}

void SQLConnection::close() {
    std::lock_guard lock(mutex_);
    std::unique_ptr<Attachment> closing;
    {
        std::lock_guard attachmentLock(attachmentMutex_);
        closing = std::move(attachment_);
    }
    closing.reset();  // detaches, outside the short lock
}

void SQLConnection::cancelRunningOperation() {
    std::lock_guard attachmentLock(attachmentMutex_);
    if (!attachment_) return;
    Status status;
    attachment_->get()->cancelOperation(status.get(), fb_cancel_raise);
    // Nothing running to cancel is no fault; the server then leaves the next statement alone.
}

std::unique_ptr<SQLConnection::Transaction> SQLConnection::beginTransaction() {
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
    open();
    return std::make_unique<Transaction>(attachment_->get(), attachment_->tpb());
}

void SQLConnection::executeDirect(std::string_view sql, const std::vector<SqlValue>& params) {
    std::lock_guard lock(mutex_);
    checkParamLengths(params);
    try {
        const std::unique_ptr<Transaction> transaction = beginTransaction();
        {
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
            MessageBuffer message(messageLength);
            while (true) {
                const int fetched = cursor->fetchNext(status.get(), message.data());
                status.check();
                if (fetched != fb::IStatus::RESULT_OK) break;
                result.rows.push_back(readRow(output.get(), count, message.data()));
            }
            cursor->close(status.get());
            status.check();
            cursorHolder.forget();
        }
        transaction->commit();
    } catch (const LostConnectionError&) {
        close();  // the next operation attaches anew
        throw;
    }
    return result;
}

}  // namespace data
