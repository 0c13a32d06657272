/*
 * Checks module matching, file-name extraction and the termination walk against a FakeTable. Each
 * parameterized suite gets PrintTo overloads so that failures show the case rather than raw bytes.
 * Each Termination case runs TerminateModuleProcesses on a fresh table and compares both the
 * returned outcome and the order in which processes were ended.
 */
#include "process/module_termination.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::ProcessEntry;

// programFile plays the process's program file; name plays the typed code page 1252 module name.
struct MatchCase {
    const char* programFile;
    const char* name;
    bool matches;
};

// gtest calls this overload to print a parameter in failure messages and test listings.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << '"' << c.programFile << "\" against \"" << c.name << '"';
}

class ModuleMatching : public testing::TestWithParam<MatchCase> {};

TEST_P(ModuleMatching, ComparesTheFileNamePartThenTheWholeProgramFile) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(process::isModuleProcess(c.programFile, c.name), c.matches)
        << "program file \"" << c.programFile << "\", name \"" << c.name << "\"";
}

// Expected results go by the file-name part first, then the whole text, upper-casing only a..z.
// "orvalima/Orders.exe" fails because it is neither the whole program file nor its part after the
// last separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleMatching,
    testing::Values(
        MatchCase{"Orders.exe", "Orders.exe", true}, MatchCase{"ORDERS.EXE", "orders.EXE", true},
        MatchCase{"Orders.exe", "oRdErS.ExE", true},
        MatchCase{"/opt/orvalima/Orders.exe", "Orders.exe", true},
        MatchCase{"C:\\orvalima\\Orders.exe", "orders.exe", true},
        MatchCase{"c:Orders.exe", "Orders.exe", true},
        MatchCase{"/Arquivos de Programas/orvalima dir/Orders.exe", "Orders.exe", true},
        MatchCase{"/opt/orvalima/Orders.exe", "/OPT/ORVALIMA/ORDERS.EXE", true},
        MatchCase{"C:\\orvalima\\Orders.exe", "c:\\ORVALIMA\\orders.exe", true},
        MatchCase{"/opt/orvalima/Orders.exe", "orvalima/Orders.exe", false},
        MatchCase{"/opt/orvalima/Orders.exe", "/opt/orvalima/Orders.exe ", false},
        MatchCase{"Orders.exe.bak", "Orders.exe", false}, MatchCase{"/tmp/XOrders.exe", "Orders.exe", false},
        MatchCase{"/tmp/Orders.ex", "Orders.exe", false}, MatchCase{"/tmp/Orders.exe", "Orders.ex", false},
        MatchCase{"/tmp/Orders.exe", " Orders.exe", false},
        MatchCase{"/tmp/Orders.exe", "Orders.exe ", false}, MatchCase{"/tmp/Orders.exe", "Orders", false},
        MatchCase{"/tmp/Orders.exe", "Orders.*", false}, MatchCase{"/tmp/Orders.exe", "*", false},
        MatchCase{"/tmp/Orders.exe", "?rders.exe", false},
        MatchCase{"/tmp/Orders.exe/run", "Orders.exe", false},
        // Only a..z change case: accented letters of code page 1252 must be typed as they are.
        MatchCase{"/x/Relat\xF3rio.exe", "RELAT\xF3RIO.EXE", true},
        MatchCase{"/x/Relat\xF3rio.exe", "RELAT\xD3RIO.EXE", false},
        // Program files of this system are UTF-8 names; typed names are code page 1252.
        MatchCase{"/opt/C\xC3\xB3pias/Relat\xC3\xB3rio.exe", "relat\xF3rio.EXE", true},
        MatchCase{"/opt/C\xC3\xB3pias/Relat\xC3\xB3rio.exe", "/OPT/C\xF3PIAS/RELAT\xF3RIO.EXE", true},
        MatchCase{"/opt/C\xC3\xB3pias/Relat\xC3\xB3rio.exe", "Relat\xC3\xB3rio.exe", false},
        MatchCase{"/opt/C\xC3\xB3pias/Relat\xC3\xB3rio.exe", "RELAT\xD3RIO.EXE", false},
        MatchCase{"/opt/Farm\xC3\xA1"
                  "cia/\xE2\x82\xAC.exe",
                  "\x80.exe", true},
        // A UTF-8 file name in a folder named with code page 1252 bytes, and the other way round.
        MatchCase{"/opt/C\xF3pias/Relat\xC3\xB3rio.exe", "Relat\xF3rio.exe", true},
        MatchCase{"/opt/C\xC3\xB3pias/Relat\xF3rio.exe", "Relat\xF3rio.exe", true},
        // A name that code page 1252 cannot hold matches nothing, not even its "?" form.
        MatchCase{"/opt/\xE6\x97\xA5.exe", "?.exe", false},
        MatchCase{"/opt/\xE6\x97\xA5.exe", "\xE6\x97\xA5.exe", false},
        MatchCase{"/opt/x/\xE6\x97\xA5.exe", "/opt/x/?.exe", false}));

struct PartCase {
    const char* programFile;
    const char* part;
};

void PrintTo(const PartCase& c, std::ostream* os) {
    *os << '"' << c.programFile << '"';
}

class FileNamePart : public testing::TestWithParam<PartCase> {};

TEST_P(FileNamePart, IsTheTextAfterTheLastSeparator) {
    EXPECT_EQ(process::fileNamePart(GetParam().programFile), GetParam().part);
}

// The last of "\", "/" or ":" counts whichever it is, so "a:b\c" gives "c". A text ending in a
// separator gives "".
INSTANTIATE_TEST_SUITE_P(Cases, FileNamePart,
                         testing::Values(PartCase{"Orders.exe", "Orders.exe"},
                                         PartCase{"/a/b/c.exe", "c.exe"}, PartCase{"C:\\a\\b.exe", "b.exe"},
                                         PartCase{"C:b.exe", "b.exe"}, PartCase{"a\\b/c:d", "d"},
                                         PartCase{"a:b\\c", "c"}, PartCase{"/usr/lib/", ""},
                                         PartCase{"C:", ""}, PartCase{"with blank/x y.exe", "x y.exe"}));

// A process table in memory: it records which entries were ended, in order, and refuses the
// processes listed as another user's.
class FakeTable : public platform::ProcessTable {
  public:
    // Returned unchanged by snapshot(), so matches are attempted in this order.
    std::vector<ProcessEntry> entries;
    // terminate() returns false for these ids and does not record them in ended.
    std::set<std::uint32_t> refused;
    std::uint32_t own = 1;
    // Ids of successful terminations, in call order. The expectations compare against this.
    std::vector<std::uint32_t> ended;
    std::vector<ProcessEntry> snapshot() override { return entries; }
    bool terminate(const ProcessEntry& entry) override {
        if (refused.count(entry.processId) != 0) return false;
        ended.push_back(entry.processId);
        return true;
    }
    std::uint32_t ownProcessId() const override { return own; }
};

struct RunCase {
    const char* title;
    std::vector<ProcessEntry> entries;
    std::set<std::uint32_t> refused;
    std::uint32_t own;
    std::string name;
    std::vector<std::uint32_t> ended;
    int result;
};

// Entry 46 has an empty file-name part, which the empty-name case must not match. Entry 40 is the
// own process in most cases. With "orders.exe", ids 41, 43 and 45 match, and 44 does not because
// of its ".bak".
std::vector<ProcessEntry> machine() {
    return {{1, "/sbin/init"},
            {40, "/opt/orvalima/orvalima"},
            {41, "/opt/orvalima/Orders.exe"},
            {42, "/opt/orvalima/customers.exe"},
            {43, "C:\\orvalima\\ORDERS.EXE"},
            {44, "/opt/orvalima/Orders.exe.bak"},
            {45, "Orders.exe"},
            {46, "/usr/lib/"}};
}

// A workstation running Windows modules under Wine: the modules keep the path the launcher gave,
// Wine's server and services show Wine's own paths.
std::vector<ProcessEntry> wineMachine() {
    // Wine's services and server keep their own paths, so they match only their own names and
    // never a module name. 312 differs from the modules by a leading X.
    return {{300, "/usr/lib/wine/wineserver64"},
            {301, "C:\\windows\\system32\\services.exe"},
            {302, "C:\\windows\\system32\\winedevice.exe"},
            {303, "C:\\windows\\system32\\explorer.exe"},
            {304, "C:\\windows\\system32\\plugplay.exe"},
            {305, "C:\\windows\\system32\\svchost.exe"},
            {306, "C:\\windows\\system32\\rpcss.exe"},
            {310, "/opt/orvalima/Orders.exe"},
            {311, "/opt/orvalima/Orders.exe"},
            {312, "/opt/orvalima/XOrders.exe"}};
}

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.title;
}

// In "refused last", 41 and 43 end but 45 is refused, so the result is 0. When own is 43, 43 is
// held back and ended after 41 and 45.
class Termination : public testing::TestWithParam<RunCase> {};

TEST_P(Termination, EndsEveryMatchAndGivesTheOutcomeOfTheLastAttempt) {
    const RunCase& c = GetParam();
    // A fresh table for each case, so ended holds only this run's calls.
    FakeTable table;
    table.entries = c.entries;
    table.refused = c.refused;
    table.own = c.own;
    EXPECT_EQ(process::TerminateModuleProcesses(c.name, table), c.result);
    EXPECT_EQ(table.ended, c.ended);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Termination,
    testing::Values(
        RunCase{"every copy in snapshot order", machine(), {}, 40, "orders.exe", {41, 43, 45}, 1},
        RunCase{"full path through the second comparison",
                machine(),
                {},
                40,
                "/OPT/ORVALIMA/ORDERS.EXE",
                {41},
                1},
        RunCase{"no match", machine(), {}, 40, "Sales.exe", {}, 0},
        RunCase{"trailing blank", machine(), {}, 40, "Orders.exe ", {}, 0},
        RunCase{"empty name, even beside an empty file-name part", machine(), {}, 40, "", {}, 0},
        RunCase{"refused last: the others ended, result 0", machine(), {45}, 40, "Orders.exe", {41, 43}, 0},
        RunCase{"refused first: result of the last", machine(), {41}, 40, "Orders.exe", {43, 45}, 1},
        RunCase{"every one refused", machine(), {41, 43, 45}, 40, "Orders.exe", {}, 0},
        RunCase{"own process ended after the others", machine(), {}, 43, "Orders.exe", {41, 45, 43}, 1},
        RunCase{"own process alone", machine(), {}, 40, "orvalima", {40}, 1},
        RunCase{"own process refused still comes last", machine(), {43}, 43, "Orders.exe", {41, 45}, 0},
        RunCase{"modules under Wine, not Wine itself", wineMachine(), {}, 40, "orders.EXE", {310, 311}, 1},
        RunCase{"a service of Wine by its own name", wineMachine(), {}, 40, "SERVICES.EXE", {301}, 1},
        RunCase{"Wine's server by its own name", wineMachine(), {}, 40, "wineserver64", {300}, 1}),
    [](const testing::TestParamInfo<RunCase>& info) {
        std::string title;
        // gtest accepts only letters, digits and underscores in generated test names, so "no
        // match" becomes "no_match" and every colon, comma or blank becomes '_'.
        for (const char* c = info.param.title; *c != '\0'; ++c)
            title += (std::isalnum(static_cast<unsigned char>(*c)) != 0) ? *c : '_';
        return title;
    });

}  // namespace
