// The error raised when the database server or its client library refuses an operation.
#pragma once

#include <stdexcept>
#include <string>

namespace data {

// What a refusal came from, read from the client library's error codes. The installation check
// tells the technician which part of the way to the database failed.
enum class DatabaseFault {
    Other,
    ServerUnreachable,    // no server answered at the address (refused, time-out, no such host)
    LoginRefused,         // the server does not take the user name and password
    DatabaseUnavailable,  // the server has no database it can open under that name
    TableMissing,         // a statement names a table or column the database does not hold
};

// what() is the server's (or client library's) own text, lines separated by "\n".
class DatabaseError : public std::runtime_error {
  public:
    explicit DatabaseError(const std::string& text, DatabaseFault fault = DatabaseFault::Other)
        : std::runtime_error(text), fault_(fault) {}
    explicit DatabaseError(const char* text, DatabaseFault fault = DatabaseFault::Other)
        : std::runtime_error(text), fault_(fault) {}

    DatabaseFault fault() const { return fault_; }

  private:
    DatabaseFault fault_;
};

}  // namespace data
