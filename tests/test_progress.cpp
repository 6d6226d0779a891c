#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "io/console_events.h"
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
    // Asked for lines, a redirected standard error gets them, for a log.
    std::filesystem::remove_all(d.path / "c-runs");
    const std::string lines = "cd '" + d.path.string() + "' && '" + QUENOR_SWEEP_BIN +
                              "' --progress lines --progress-seconds 0.2 c.campaign >/dev/null 2>lines.err";
    ASSERT_EQ(std::system(lines.c_str()), 0);
    const std::string log = read_file(d.path / "lines.err");
    EXPECT_NE(log.find("quenor-sweep: 0/1 done; running 1: alg 4 model 1 J 5 ("), std::string::npos) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
}

namespace {

// Standard error sent to a file for the life of the object.
struct stderr_to_file {
    std::filesystem::path path;
    int saved;
    explicit stderr_to_file(const std::filesystem::path& p) : path(p) {
        std::fflush(stderr);
        saved = dup(2);
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~stderr_to_file() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};

}  // namespace

// Asked for lines, the console writes one every few seconds while a phase
// runs: the program, the phase, how far it is and for how long, whatever
// standard error is; no line once the phase has ended.
TEST(Progress, LinesTellThePhaseAndHowFarItIs) {
    scratch_dir d;
    const std::filesystem::path log = d.path / "err.txt";
    std::string lines;
    {
        stderr_to_file redirect(log);
        quenor::console_events events(false, quenor::progress_form::lines, 0.01, "quenor-select");
        events.progress_begin("RR sets, round 2", 10);
        events.progress_step(4);
        // Until the first line is there (a ticker of 10 ms; at most 20 s).
        for (int i = 0; i < 2000 && read_file(log).find('\n') == std::string::npos; ++i) usleep(10000);
        events.progress_end();
        lines = read_file(log);
        usleep(50000);
        EXPECT_EQ(read_file(log), lines) << "a line after the phase ended";
    }
    ASSERT_FALSE(lines.empty());
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line))
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(quenor-select: RR sets, round 2: 4/10 \(40%\), [0-9]+\.[0-9] s)")))
            << line;
}

// The research front ends take the form from --progress: lines reach a
// redirected standard error and leave the record as it is.
TEST(Progress, TheFrontEndsWriteLinesWhenAsked) {
    scratch_dir d;
    std::string g = "300 1200\n";
    for (int i = 0; i < 1200; ++i) g += std::to_string(i % 300) + " " + std::to_string((i * 37 + 11) % 300) + "\n";
    write_file(d.path / "g.txt", g);
    const std::vector<std::string> base = {"--graph", "g.txt", "--model", "ic", "--probabilities", "wc",
                                           "--seed-list", "1,2,3", "--samples", "20000", "--json", "plain.json"};
    const run_result plain = run_program(QUENOR_EVALUATE_BIN, d.path, base);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    std::vector<std::string> asked = base;
    asked.back() = "lines.json";
    asked.insert(asked.end(), {"--progress", "lines", "--progress-seconds", "0.01", "--threads", "1"});
    const run_result lines = run_program(QUENOR_EVALUATE_BIN, d.path, asked);
    ASSERT_EQ(lines.status, 0) << lines.err;
    std::istringstream in(lines.err);
    std::string line;
    while (std::getline(in, line))
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(quenor-evaluate: samples: [0-9]+/20000 \([0-9]+%\), [0-9.]+ s)")))
            << line;
    auto stable = [](nlohmann::json r) {
        for (const char* k : {"command_line", "cpu_seconds", "wall_seconds", "peak_rss_bytes", "phases", "provenance",
                              "threads"})
            r.erase(k);
        return r;
    };
    EXPECT_EQ(stable(nlohmann::json::parse(read_file(d.path / "plain.json"))),
              stable(nlohmann::json::parse(read_file(d.path / "lines.json"))));

    // asti's realizations: a run of many ticks has lines, each of the phase.
    const run_result asti = run_program(
        QUENOR_SELECT_BIN, d.path,
        {"--graph", "g.txt", "--model", "ic", "--probabilities", "wc", "--algorithm", "asti", "--target", "20",
         "--realizations", "40", "--threads", "1", "--progress", "lines", "--progress-seconds", "0.01", "--json",
         "asti.json"});
    ASSERT_EQ(asti.status, 0) << asti.err;
    std::istringstream log(asti.err);
    int count = 0;
    while (std::getline(log, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(quenor-select: realizations: [0-9]+/40 \([0-9]+%\), [0-9.]+ s)")))
            << line;
    }
    const double seconds = nlohmann::json::parse(read_file(d.path / "asti.json"))["phases"]["selection_seconds"];
    if (seconds >= 0.1) {
        EXPECT_GT(count, 0) << "no line in " << seconds << " s of realizations";
    }
}
