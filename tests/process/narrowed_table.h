// Test helper: the machine's process table narrowed to processes a test chose. Tests that end
// processes by the suite's real module names ("Orders.exe") go through it, so that they end the
// processes they started and no other program of the machine (another test may run an Orders.exe
// at the same moment). Snapshot and termination are the machine's own.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "platform/process_snapshot.h"

namespace testprocesses {

class NarrowedTable : public platform::ProcessTable {
  public:
    // The identifiers of the processes the table shows and may end.
    std::set<std::uint32_t> processes;

    std::vector<platform::ProcessEntry> snapshot() override {
        std::vector<platform::ProcessEntry> entries = platform::systemProcesses().snapshot();
        std::erase_if(entries, [this](const platform::ProcessEntry& entry) {
            return processes.count(entry.processId) == 0;
        });
        return entries;
    }
    bool terminate(const platform::ProcessEntry& entry) override {
        return processes.count(entry.processId) != 0 && platform::systemProcesses().terminate(entry);
    }
    std::uint32_t ownProcessId() const override { return platform::systemProcesses().ownProcessId(); }
};

}  // namespace testprocesses
