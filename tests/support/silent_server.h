// Test helper: a server on a loopback port of its own (port 0, chosen by the system) that accepts
// every connection, holds it and never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class SilentServer {
  public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) return;  // the listener was shut down
                held_.push_back(connection);
                accepted_.fetch_add(1);
            }
        });
    }
    ~SilentServer() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        for (const int connection : held_) ::close(connection);
        if (listener_ >= 0) ::close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // 0 when the listener could not be set up.
    int port() const { return port_; }
    // "127.0.0.1/<port>": the server's address as the database name's host part gives it.
    std::string host() const { return "127.0.0.1/" + std::to_string(port_); }
    int accepted() const { return accepted_.load(); }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<int> held_;
    std::atomic<int> accepted_{0};
};

}  // namespace testing_support
