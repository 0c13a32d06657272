/*
 * Wraps the Firebird OO client API: one master interface for the process, a Status that turns a
 * failed status vector into DatabaseError or LostConnectionError carrying a DatabaseFault, and a
 * Statement that prepares SQL in its constructor and frees it in its destructor. Each client call
 * takes its own Status, and check() must follow the call for a failure to be raised. fault() and
 * reportsLostConnection() walk the same status vector independently.
 */
#include "data/firebird_client.h"

#include <algorithm>
#include <cstdint>

namespace data::fbclient {

fb::IMaster* master() {
    // A function-local static is initialised once, on first use, and that start-up is thread-safe.
    static fb::IMaster* const instance = fb::fb_get_master_interface();
    return instance;
}

void Status::check() {
    if (!failed()) return;
    // The lost-connection test runs first, so a network read error throws LostConnectionError,
    // still carrying the ServerUnreachable fault.
    if (reportsLostConnection()) throw LostConnectionError(text(), fault());
    throw DatabaseError(text(), fault());
}

std::string Status::text() {
    char buffer[2048];
    const unsigned length = master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, &wrapper_);
    // The length is capped at the buffer size, so a longer reported length never reads past the
    // buffer.
    std::string message(buffer, std::min<unsigned>(length, sizeof buffer));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\0')) message.pop_back();
    return message;
}

DatabaseFault Status::fault() {
    const intptr_t* vector = wrapper_.getErrors();
    // The vector holds kind–value pairs ending at isc_arg_end. The first recognised error code
    // decides the result, so the order of codes in the vector matters.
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

bool Status::reportsLostConnection() {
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

Statement::Statement(fb::IAttachment* attachment, fb::ITransaction* transaction, std::string_view sql,
                     int dialect) {
    Status status;
    statement_ =
        attachment->prepare(status.get(), transaction, static_cast<unsigned>(sql.size()), sql.data(),
                            static_cast<unsigned>(dialect), fb::IStatement::PREPARE_PREFETCH_METADATA);
    // A failed prepare throws from the constructor, so the destructor never runs for that object.
    status.check();
}

Statement::~Statement() {
    if (!statement_) return;
    Status status;
    statement_->free(status.get());
    // free() also releases the interface when it succeeds, so release() is called only when free()
    // failed, dropping the reference in both cases.
    if (status.failed()) statement_->release();
}

}  // namespace data::fbclient
