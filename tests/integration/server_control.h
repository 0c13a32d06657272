// Test helper: the shared Firebird server stopped for a while through the project's server script
// (scripts/firebird-server --stop) and started again (--restart), which waits until it answers.
// Every other test that talks to the server holds the database test lock, so a test that stops the
// server must hold it too. The server is started again when the outage ends, whatever the test's
// outcome; should the test process itself be killed, the ctest fixture "firebird_server_back" starts
// it again.
#pragma once

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>

#include "firebird_fixture.h"
#include "support/program_process.h"

namespace integration {

class ServerOutage {
  public:
    // Stops the server; throws when the script fails (the server may then still answer).
    explicit ServerOutage(const DatabaseTestLock& heldForTheWholeOutage) {
        (void)heldForTheWholeOutage;
        std::string failure;
        if (!runScript("--stop", failure)) {
            bringBack();
            throw std::runtime_error("the server could not be stopped: " + failure);
        }
        stopped_ = true;
    }
    ~ServerOutage() { bringBack(); }
    ServerOutage(const ServerOutage&) = delete;
    ServerOutage& operator=(const ServerOutage&) = delete;

    // Starts the server again and waits until it answers; true when it does. Does nothing more
    // once the server is back.
    bool end() {
        if (!stopped_) return true;
        std::string failure;
        if (!runScript("--restart", failure)) {
            std::cerr << "the server could not be started again: " << failure << '\n';
            return false;
        }
        stopped_ = false;
        return true;
    }

  private:
    static bool runScript(const std::string& option, std::string& failure) {
        testing_support::ProgramProcess script(ORVALIMA_SERVER_SCRIPT, {option}, {});
        if (!script.started()) {
            failure = "could not run " + std::string(ORVALIMA_SERVER_SCRIPT);
            return false;
        }
        // The script waits up to a minute for the server itself; this bound only keeps a stuck
        // script from holding the test forever.
        if (!script.waitForExit(std::chrono::seconds(150)) || !script.exitedWithStatusZero()) {
            failure = script.describe();
            return false;
        }
        return true;
    }

    void bringBack() {
        stopped_ = true;  // also after a failed stop: the server may be half down
        end();
    }

    bool stopped_ = false;
};

}  // namespace integration
