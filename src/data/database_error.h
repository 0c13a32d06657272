// The error raised when the database server or its client library refuses an operation.
#pragma once

#include <stdexcept>
#include <string>

namespace data {

// what() is the server's (or client library's) own text, lines separated by "\n".
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace data
