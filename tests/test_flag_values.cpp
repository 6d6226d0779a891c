// Numeric values the research front ends take from flags and the
// environment: NaN, infinities, signs, overflows and out-of-range values are
// refused naming where they came from, never run with a value nobody gave.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

struct bad_value {
    std::vector<std::string> args;  // after the graph, model and target
    std::string env;
    std::string message;  // the start of standard error
};

TEST(FlagValues, AreRefusedNamingTheFlag) {
    scratch_dir d;
    write_file(d.path / "el.txt", "0 1\n1 2\n2 3\n");
    const std::vector<bad_value> cases = {
        {{"--algorithm", "ris", "--epsilon", "nan"}, "", "--epsilon: Value nan is not a finite number"},
        {{"--algorithm", "ris", "--epsilon", "inf"}, "", "--epsilon: Value inf is not a finite number"},
        {{"--algorithm", "ris", "--delta", "nan"}, "", "--delta: Value nan is not a finite number"},
        {{"--algorithm", "ris", "--delta", "-0.1"}, "", "--delta: Value -0.1 is not a finite number"},
        {{"--algorithm", "ris", "--max-rr-bytes", "-5"}, "", "--max-rr-bytes: Value -5 is not a whole number"},
        {{"--algorithm", "ris", "--max-rr-bytes", "18446744073709551616"}, "",
         "--max-rr-bytes: Value 18446744073709551616 is not a whole number"},
        {{"--algorithm", "ris", "--max-rr-bytes", "1e9"}, "", "--max-rr-bytes: Value 1e9 is not a whole number"},
        {{"--algorithm", "degree", "--samples", "5"}, "OMP_NUM_THREADS=5000",
         "OMP_NUM_THREADS: \"5000\" is not a thread count from 1 to 4096."},
        {{"--algorithm", "degree", "--samples", "5"}, "OMP_NUM_THREADS=-2",
         "OMP_NUM_THREADS: \"-2\" is not a thread count from 1 to 4096."},
        {{"--algorithm", "degree", "--samples", "5"}, "OMP_NUM_THREADS=four",
         "OMP_NUM_THREADS: \"four\" is not a thread count from 1 to 4096."},
        {{"--algorithm", "ris", "--progress", "often"}, "", "--progress: often not in {auto,lines,off}"},
        {{"--algorithm", "ris", "--progress", "lines", "--progress-seconds", "0"}, "",
         "--progress-seconds: Value 0 is not a finite number"},
        {{"--algorithm", "ris", "--progress-seconds", "nan"}, "", "--progress-seconds: Value nan is not a finite number"},
    };
    for (const bad_value& c : cases) {
        std::vector<std::string> args = {"--graph", "el.txt", "--model", "ic", "--target", "2", "--json", "r.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run_program(QUENOR_SELECT_BIN, d.path, args, c.env);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(d.path / "r.json")) << c.message;
    }
    // A thread count in range still sets the threads.
    const run_result ok = run_program(QUENOR_SELECT_BIN, d.path,
                                      {"--graph", "el.txt", "--model", "ic", "--target", "2", "--algorithm", "degree",
                                       "--samples", "5", "--json", "r.json"},
                                      "OMP_NUM_THREADS=3");
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(nlohmann::json::parse(read_file(d.path / "r.json"))["threads"], 3);
}

}  // namespace
