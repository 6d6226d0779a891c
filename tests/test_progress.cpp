/*
 * Runs the command-line tools once under a pseudo-terminal and once with standard error
 * redirected, and checks that progress text appears only in the first setting. The script command
 * supplies the terminal, and what reaches it is caught in a file named terminal. Inputs come from
 * write_case, which puts a small graph and its configuration into a scratch directory.
 */
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// The edges follow a fixed formula, so two directories get identical input and their standard
// outputs can be compared. Edges 40 to 59 repeat edges 0 to 19: i = 1 and i = 41 both give 1 ->
// 10.
void write_case(const std::filesystem::path& dir, int alg) {
    std::string g = "40  60\n";
    for (int i = 0; i < 60; ++i) g += std::to_string(i % 40) + "  " + std::to_string((i * 7 + 3) % 40) + "\n";
    write_file(dir / "g.txt", g);
    write_file(dir / "config.txt", "g.txt 40 60 5 4 0.5 " + std::to_string(alg) + " 1\n");
}

}  // namespace

// With standard error on a terminal the long phases show a progress line
// that is erased at the end; otherwise nothing extra is printed.
TEST(Progress, OnlyOnATerminal) {
    const std::pair<int, const char*> phases[] = {
        {1, "initial gains: "}, {1, "selection: "}, {2, "samples: "}, {5, "centrality visits: "}, {6, "seed sets of size 1: "},
        {7, "samples: "}};
    for (auto [alg, label] : phases) {
        scratch_dir tty, plain;
        write_case(tty.path, alg);
        write_case(plain.path, alg);
        // Standard output is redirected inside the quoted command, so only standard error reaches
        // the terminal; -e passes the tool's exit status on.
        std::string cmd = "cd '" + tty.path.string() + "' && script -qec '" + QUENOR_BIN +
                          " 1 >stdout' /dev/null >terminal 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << alg;
        std::string terminal = read_file(tty.path / "terminal");
        EXPECT_NE(terminal.find(std::string("\r") + label), std::string::npos) << alg << terminal;
        EXPECT_NE(terminal.find("\r\033[K"), std::string::npos) << alg;

        run_result r = run_quenor(plain.path, {"1"});
        EXPECT_EQ(r.err, "") << alg;
        EXPECT_EQ(r.out, read_file(tty.path / "stdout")) << alg;
    }
}

// On a terminal the sweep shows the runs in progress and their wall time;
// redirected, its standard error has only the report lines.
TEST(Progress, TheSweepShowsRunningRunsOnATerminal) {
    scratch_dir d;
    write_case(d.path, 4);
    // The delay keeps the run alive long enough to be shown as running.
    write_file(d.path / "slow.sh", "#!/bin/sh\nsleep 1.5\nexec '" + std::string(QUENOR_BIN) + "' \"$@\"\n");
    std::filesystem::permissions(d.path / "slow.sh", std::filesystem::perms::owner_all);
    write_file(d.path / "c.campaign", "graph = g.txt\nquenor = slow.sh\nalgorithms = 4\nmodels = 1\nJ = 5\nsample_n = 4\n");
    std::string cmd = "cd '" + d.path.string() + "' && script -qec '" + QUENOR_SWEEP_BIN +
                      " c.campaign' /dev/null >terminal 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string terminal = read_file(d.path / "terminal");
    EXPECT_NE(terminal.find("running 1: alg 4 model 1 J 5 ("), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("s wall)"), std::string::npos);
    std::filesystem::remove_all(d.path / "c-runs");
    const std::string redirected =
        "cd '" + d.path.string() + "' && '" + QUENOR_SWEEP_BIN + "' c.campaign >/dev/null 2>plain.err";
    ASSERT_EQ(std::system(redirected.c_str()), 0);
    const std::string plain = read_file(d.path / "plain.err");
    EXPECT_EQ(plain.find("running"), std::string::npos) << plain;
}
