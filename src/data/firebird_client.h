// The client library's interfaces as the connection uses them (internal to data/): its master
// interface, a status vector that turns a reported error into DatabaseError, a holder of
// reference-counted interfaces and a prepared statement.
#pragma once

#include <firebird/Interface.h>

#include <string>
#include <string_view>
#include <utility>

#include "data/database_error.h"

namespace data::fbclient {

namespace fb = Firebird;

// An error by which the client library tells that the attachment is gone; reported to callers as
// the DatabaseError it is, and taken by the connection as the sign to attach anew.
class LostConnectionError : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

fb::IMaster* master();

// One status vector for a sequence of calls; check() turns a reported error into DatabaseError.
class Status {
  public:
    Status() : raw_(master()->getStatus()), wrapper_(raw_) {}
    ~Status() { raw_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    fb::CheckStatusWrapper* get() { return &wrapper_; }

    bool failed() const { return (wrapper_.getState() & fb::IStatus::STATE_ERRORS) != 0; }

    void check();

    std::string text();

  private:
    // What the first error code that tells it says the refusal came from.
    DatabaseFault fault();

    // True when one of the status's error codes says that the attachment no longer reaches the
    // server: the server was stopped or restarted, the connection was cut, the database or the
    // attachment was shut down.
    bool reportsLostConnection();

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

// A prepared statement, freed when it goes.
class Statement {
  public:
    Statement(fb::IAttachment* attachment, fb::ITransaction* transaction, std::string_view sql, int dialect);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    fb::IStatement* get() const { return statement_; }

  private:
    fb::IStatement* statement_ = nullptr;
};

}  // namespace data::fbclient
