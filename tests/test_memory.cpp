// A run that cannot fit stops before it takes its memory, naming what it
// needs and the room there is, with status 1 and no output written; one that
// fits is the run it would have been.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "test_util.h"

namespace {

// A graph data file of n vertices, two out-edges each.
std::string two_out(int n) {
    std::string s = std::to_string(n) + " " + std::to_string(2 * n) + "\n";
    for (int v = 0; v < n; ++v)
        s += std::to_string(v) + " " + std::to_string((7 * v + 1) % n) + "\n" + std::to_string(v) + " " +
             std::to_string((13 * v + 5) % n) + "\n";
    return s;
}

TEST(Memory, ByteCountsTakeTheirUnits) {
    const struct {
        const char* text;
        bool ok;
        uint64_t bytes;
    } rows[] = {{"0", true, 0},          {"4096", true, 4096},      {"64K", true, 64ull << 10},
                {"3M", true, 3ull << 20}, {"2g", true, 2ull << 30}, {"1T", true, 1ull << 40},
                {"", false, 0},          {"1.5G", false, 0},        {"-1", false, 0},
                {"12GB", false, 0},      {"99999999999999999999", false, 0}, {"20000000000T", false, 0}};
    for (const auto& r : rows) {
        uint64_t b = 7;
        EXPECT_EQ(parse_bytes(r.text, b), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(b, r.bytes) << r.text;
        }
    }
    EXPECT_EQ(shown_bytes(800), "800 bytes");
    EXPECT_EQ(shown_bytes(3ull << 20), "3 MiB");
    EXPECT_EQ(shown_bytes(3ull << 29), "1.5 GiB");
}

// Each front end refuses a run beyond --max-memory before any work, names
// the step and the bound, and writes no record; the same run with room is
// whole.
TEST(Memory, ARunBeyondItsCapIsRefusedNamingItsNeed) {
    scratch_dir d;
    write_file(d.path / "g.txt", two_out(200000));
    const struct {
        const char* bin;
        std::vector<std::string> args;
        const char* step;
    } rows[] = {
        {QUENOR_SELECT_BIN, {"--algorithm", "degree", "--target", "5", "--samples", "10"}, "needs about"},
        {QUENOR_SELECT_BIN, {"--algorithm", "static-greedy", "--budget", "3", "--samples", "4"}, "needs about"},
        {QUENOR_EVALUATE_BIN, {"--seed-list", "1,2", "--samples", "10"}, "needs about"},
    };
    for (const auto& r : rows) {
        std::vector<std::string> args = {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:0.1",
                                         "--threads", "4", "--json", "r.json"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        std::vector<std::string> capped = args;
        capped.insert(capped.end(), {"--max-memory", "1M"});
        const run_result refused = run_program(r.bin, d.path, capped);
        EXPECT_EQ(refused.status, 1) << r.step;
        EXPECT_NE(refused.err.find(r.step), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("; --max-memory leaves"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(d.path / "r.json")) << r.step;
        std::vector<std::string> roomy = args;
        roomy.insert(roomy.end(), {"--max-memory", "4G"});
        const run_result whole = run_program(r.bin, d.path, roomy);
        EXPECT_EQ(whole.status, 0) << whole.err;
        std::filesystem::remove(d.path / "r.json");
    }
    const run_result bad = run_program(QUENOR_SELECT_BIN, d.path,
                                       {"--graph", "g.txt", "--model", "ic", "--algorithm", "ris", "--target", "5",
                                        "--max-memory", "8 GB"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("--max-memory: Value 8 GB is not a byte count"), std::string::npos) << bad.err;
}

// An input that never ends (a character device, a pipe) is stopped with a
// message naming it and the bound it met: 16 MiB without a blank or a line
// end, the run's memory, or the address-space limit; never read until the
// memory is gone.
TEST(Memory, EndlessInputsStopNamingTheFileAndTheBound) {
    scratch_dir d;
    write_file(d.path / "g.txt", "0 1\n1 2\n");
    const std::string sel = q(QUENOR_SELECT_BIN) + " --model ic --algorithm degree --samples 3 --target 1 --graph ";
    struct row {
        std::string command, message;
    };
    std::vector<row> rows = {
        {sel + "/dev/zero", "/dev/zero: 16 MiB without a blank or a line end: not a text Quenor reads"},
        {sel + "- < /dev/zero", "(standard input): 16 MiB without a blank or a line end"},
        {"yes '0 1' | " + sel + "- --max-memory 100M", "reading (standard input) needs about"},
        {q(QUENOR_EVALUATE_BIN) + " --graph g.txt --model ic --samples 3 --seeds /dev/zero",
         "--seeds: /dev/zero:1: the line is longer than 16 MiB"},
        {q(QUENOR_SWEEP_BIN) + " /dev/zero", "quenor-sweep: /dev/zero:1: the line is longer than 16 MiB"},
        {"yes '# a comment' | " + q(QUENOR_SWEEP_BIN) + " /dev/stdin",
         "quenor-sweep: /dev/stdin: more than 16 MiB; a campaign file is a few lines"},
        // Quenor <Option>'s graph file and its config.txt.
        {"printf '/dev/zero 6 12\\n5 22\\n0.25\\n1 1\\n-3\\n2.5\\n' > config.txt && " + q(QUENOR_BIN) + " 1",
         "/dev/zero: 16 MiB without a blank or a line end: not a text Quenor reads"},
        {"ln -sf /dev/zero config.txt && " + q(QUENOR_BIN) + " 1", "config.txt: 16 MiB without a blank or a line end"},
    };
#ifndef QUENOR_SANITIZE  // a sanitizer's shadow memory does not fit such a limit
    rows.push_back({"ulimit -v 400000 && yes '0 1' | " + sel + "-", "reading (standard input)"});
#endif
    for (const row& r : rows) {
        const int st = std::system(("cd " + q(d.path) + " && { " + r.command + "; } >/dev/null 2>.err").c_str());
        const std::string err = read_file(d.path / ".err");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << r.command << "\n" << err;
        EXPECT_NE(err.find(r.message), std::string::npos) << r.command << "\n" << err;
    }
}

#ifndef QUENOR_SANITIZE
// Under an address-space limit a graph whose rows cannot fit is refused as
// it is opened, naming the file and the limit, not ended by a failed
// allocation halfway.
TEST(Memory, AnAddressSpaceLimitRefusesAGraphThatCannotFit) {
    scratch_dir d;
    // 2·10^8 vertices declared: their rows alone take more than 600 MB.
    write_file(d.path / "g.txt", "200000000 1\n0 1\n");
    const run_result r = run_in(d.path, "ulimit -v 600000 && " + q(QUENOR_SELECT_BIN) +
                                             " --graph g.txt --model ic --algorithm ris --target 5");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("reading g.txt needs about"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the address-space limit leaves"), std::string::npos) << r.err;
}
#endif

}  // namespace
