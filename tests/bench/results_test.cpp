// The machine-readable results of the benchmarks: whether a goal is met at and around its bound,
// how the goal reads, "--results FILE" taken out of the arguments, and the CSV that bench/run reads.
#include "results.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::Goal;
using bench::Results;

// One row of the goal table: the goal, our and the peer's measure, and the expected text of met():
// "yes", "no", or empty when there is no goal.
struct MetCase {
    const char* name;
    Goal goal;
    double ours;
    double peer;
    const char* met;
};

TEST(BenchGoal, IsMetUpToItsBoundAndNotBeyond) {
    // Worked bounds: 150/100 = 1.5 meets 1.5, 150.01/100 does not; 7/25 = 0.28 meets 0.3; a peer
    // of 0 gives no ratio and fails; 4090-95 = 3995 meets 4000, 4120-94 = 4026 does not;
    // oursAtMost ignores the peer, so 64.5 fails even against 500.
    const std::vector<MetCase> cases{
        {"ratio at the bound", Goal::ratioAtMost(1.5), 150, 100, "yes"},
        {"ratio just over", Goal::ratioAtMost(1.5), 150.01, 100, "no"},
        {"ratio well under", Goal::ratioAtMost(0.3), 7, 25, "yes"},
        {"peer measured nothing", Goal::ratioAtMost(1.5), 10, 0, "no"},
        {"ours at the bound", Goal::oursAtMost(64), 64, 2, "yes"},
        {"ours over, whatever the peer", Goal::oursAtMost(64), 64.5, 500, "no"},
        {"difference within", Goal::differenceAtMost(4000), 4090, 95, "yes"},
        {"difference over", Goal::differenceAtMost(4000), 4120, 94, "no"},
        {"no goal", Goal::none(), 1e9, 1, ""},
    };
    for (const MetCase& c : cases) EXPECT_EQ(c.goal.met(c.ours, c.peer), c.met) << c.name;
}

TEST(BenchGoal, ReadsAsItsBoundInTheMeasuresUnit) {
    // The bound prints without trailing zeros (1.5 reads 1.5, 64 reads 64); ratio goals drop the
    // unit, the others append it.
    EXPECT_EQ(Goal::ratioAtMost(1.15).text("s"), "ratio <= 1.15");
    EXPECT_EQ(Goal::ratioAtMost(0.3).text("s"), "ratio <= 0.3");
    EXPECT_EQ(Goal::oursAtMost(64).text("MiB"), "ours <= 64 MiB");
    EXPECT_EQ(Goal::differenceAtMost(4000).text("ms"), "ours - peer <= 4000 ms");
    EXPECT_EQ(Goal::none().text("ms"), "");
}

// Arguments as a program receives them, with room for the terminating null pointer.
class Arguments {
  public:
    // Each pointer points into a string of texts_, so texts_ must not change after this loop; the
    // extra null mirrors argv[argc] of main, and argc does not count it.
    explicit Arguments(std::vector<std::string> texts) : texts_(std::move(texts)) {
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        argc = static_cast<int>(texts_.size());
    }
    char** argv() { return pointers_.data(); }
    // Reads through pointers_, not texts_, so it sees the order and count that Results left in
    // argv and argc.
    std::vector<std::string> remaining() const {
        std::vector<std::string> left;
        for (int k = 0; k < argc; ++k) left.emplace_back(pointers_[static_cast<std::size_t>(k)]);
        return left;
    }
    int argc = 0;

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// "--results out.csv" comes out of the middle, 6 arguments become 4, and argv stays
// null-terminated; other options such as "--runs" stay untouched; "--results" with no file after
// it throws.
TEST(BenchResults, TakesTheResultsFileOutOfTheArguments) {
    Arguments arguments({"termination_bench", "5", "--results", "out.csv", "20", "2000"});
    const Results results("termination", arguments.argc, arguments.argv());
    EXPECT_EQ(results.file(), "out.csv");
    EXPECT_EQ(arguments.remaining(), (std::vector<std::string>{"termination_bench", "5", "20", "2000"}));
    EXPECT_EQ(arguments.argv()[arguments.argc], nullptr);

    Arguments without({"zip_bench", "--runs", "1", "base.fdb"});
    const Results none("zip", without.argc, without.argv());
    EXPECT_EQ(none.file(), "");
    EXPECT_EQ(without.remaining(), (std::vector<std::string>{"zip_bench", "--runs", "1", "base.fdb"}));

    Arguments missing({"copy_bench", "--rounds", "1", "--results"});
    EXPECT_THROW(Results("copy", missing.argc, missing.argv()), std::invalid_argument);
}

class BenchResultsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array; each test
        // gets its own folder, which TearDown removes.
        char name[] = "/tmp/orv-bench-results-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string read(const std::filesystem::path& path) {
        // Binary mode, so the comparison sees the exact bytes and line ends.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder_;
};

TEST_F(BenchResultsFile, WritesOneQuotedCsvRowPerMeasure) {
    const std::string file = (folder_ / "rows.csv").string();
    Arguments arguments({"info_page_bench", "--results", file});
    Results results("info_page", arguments.argc, arguments.argv());
    // The comma and the quotes force quoting, with inner quotes doubled; ratio 4090.5/90.25 =
    // 45.32409972, while the difference 4000.25 exceeds 4000, so "no".
    results.add("time to shown shell, host \"silent\"", "host answering", "ms", 4090.5, 90.25,
                Goal::differenceAtMost(4000));
    // 146557755/148071320 = 0.9897781353, within a ratio of 1, so "yes"; the peak memory row has
    // peer 0, leaving its ratio field empty while its goal is still met.
    results.add("archive size", "zip -6", "bytes", 146557755, 148071320, Goal::ratioAtMost(1.0));
    results.add("peak memory", "idle peer", "MiB", 13.5, 0, Goal::oursAtMost(64));
    results.write();

    EXPECT_EQ(read(file),
              "benchmark,measure,against,unit,ours,peer,ratio,goal,met\n"
              "info_page,\"time to shown shell, host \"\"silent\"\"\",host answering,ms,4090.5,90.25,"
              "45.32409972,ours - peer <= 4000 ms,no\n"
              "info_page,archive size,zip -6,bytes,146557755,148071320,0.9897781353,ratio <= 1,yes\n"
              "info_page,peak memory,idle peer,MiB,13.5,0,,ours <= 64 MiB,yes\n");
}

TEST_F(BenchResultsFile, FailsWhenTheFileCannotBeWritten) {
    // The folder in the path does not exist, so write() throws and creates no file.
    const std::string file = (folder_ / "missing-folder" / "rows.csv").string();
    Arguments arguments({"startup_bench", "--results", file});
    Results results("startup", arguments.argc, arguments.argv());
    results.add("time to shown window", "minimal Qt window", "ms", 70, 20, Goal::ratioAtMost(1.5));
    EXPECT_THROW(results.write(), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
