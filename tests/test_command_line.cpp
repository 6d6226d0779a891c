#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string() + "=" + read_file(e.path()));
    return names;
}

// A directory with a complete, valid experiment run.
void write_small_run(const fs::path& dir) {
    write_file(dir / "config.txt", "g.txt 3 2 1 1 0.5 1 1\n");
    write_file(dir / "g.txt", "3 2\n0 1\n0 2\n");
}

}  // namespace

TEST(CommandLine, UsageForAnyArgumentCountButOne) {
    const std::string usage =
        "Incorrect usage:\n"
        "<./Quenor>  <Option>\n"
        " \t  \tOption = 1: Run Quenor program based on \"config.txt\".\n"
        "\t  \tOption = 2: Remove the multiple edges based on \"remove_multiple_edges_config.txt\"\n"
        "\t  \tOption = 3: Sample the graphs based on \"sample_graph_config.txt\"\n";
    const std::vector<std::vector<std::string>> arg_lists = {{}, {"1", "1"}, {"1", "config.txt", "x"}, {"", ""}};
    for (const auto& args : arg_lists) {
        scratch_dir d;
        write_small_run(d.path);
        auto before = listing(d.path);
        run_result r = run_quenor(d.path, args);
        EXPECT_EQ(r.status, 1) << args.size() << " arguments";
        EXPECT_EQ(r.out, usage) << args.size() << " arguments";
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(listing(d.path), before) << "nothing is created or changed";
    }
}

TEST(CommandLine, OptionsWithoutARowAreNotSupported) {
    // atoi: no leading digits gives 0; only the digits before the first other
    // character count.
    for (const char* arg : {"0", "4", "abc", "", "-1", "x1", "00", "4.0", "9 1"}) {
        scratch_dir d;
        write_small_run(d.path);
        auto before = listing(d.path);
        run_result r = run_quenor(d.path, {arg});
        EXPECT_EQ(r.status, 1) << "'" << arg << "'";
        EXPECT_EQ(r.out, "The option is not supported.\n") << "'" << arg << "'";
        EXPECT_EQ(r.err, "") << "'" << arg << "'";
        EXPECT_EQ(listing(d.path), before) << "'" << arg << "'";
    }
}

TEST(CommandLine, ArgumentsThatReadAsOneRunTheExperiment) {
    scratch_dir ref;
    write_small_run(ref.path);
    run_result expect = run_quenor(ref.path, {"1"});
    ASSERT_EQ(expect.status, 0) << expect.err;
    ASSERT_EQ(read_file(ref.path / "quenor.txt"), "1\n");
    for (const char* arg : {"1abc", "+1", " 1", "01", "1.9", "1 2"}) {
        scratch_dir d;
        write_small_run(d.path);
        run_result r = run_quenor(d.path, {arg});
        EXPECT_EQ(r.status, 0) << "'" << arg << "'";
        EXPECT_EQ(r.out, expect.out) << "'" << arg << "'";
        EXPECT_EQ(r.err, "") << "'" << arg << "'";
        EXPECT_EQ(read_file(d.path / "quenor.txt"), "1\n") << "'" << arg << "'";
    }
}

// Every companion program's --help names every flag it takes.
TEST(CommandLine, EveryProgramsHelpNamesEveryFlag) {
    struct program {
        const char* bin;
        std::vector<const char*> flags;
    };
    const std::vector<program> programs = {
        {QUENOR_IMPORT_BIN, {"--undirected", "--header", "--binary", "--threads", "--block-bytes", "--help", "--version"}},
        {QUENOR_GENERATE_BIN, {"--kind", "--edges", "--log2-nodes", "--a", "--b", "--c", "--exponent", "--seed",
                               "--binary", "--threads", "--output", "--help", "--version"}},
        {QUENOR_SWEEP_BIN, {"--quenor", "--progress", "--progress-seconds", "--help", "--version"}},
        {QUENOR_SELECT_BIN, {"--graph", "--format", "--undirected", "--model", "--probabilities", "--samples",
                             "--random-seed", "--probability-seed", "--export-probabilities", "--threads",
                             "--max-memory", "--json", "--progress", "--progress-seconds", "--list-models",
                             "--version", "--algorithm", "--target", "--budget", "--seeds-out", "--compare",
                             "--list-algorithms", "--epsilon", "--delta", "--batch", "--realizations"}},
        {QUENOR_EVALUATE_BIN, {"--graph", "--model", "--seeds", "--seed-list", "--samples", "--confidence", "--target",
                               "--json", "--progress", "--progress-seconds", "--list-models", "--version"}},
    };
    scratch_dir d;
    for (const program& p : programs) {
        const run_result r = run_program(p.bin, d.path, {"--help"});
        ASSERT_EQ(r.status, 0) << p.bin;
        for (const char* flag : p.flags)
            EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("(^|[^-a-z])") + flag + "([^-a-z]|$)")))
                << p.bin << " --help does not name " << flag;
    }
}
