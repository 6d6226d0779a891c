// The campaign tools beside Quenor: quenor-import, quenor-sweep and the plot
// script, plus Quenor's --help and --version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace fs = std::filesystem;

namespace {

run_result import(const fs::path& dir, const std::string& args) {
    return run_in(dir, q(QUENOR_IMPORT_BIN) + " " + args);
}

run_result sweep(const fs::path& dir, const std::string& campaign_file) {
    return run_in(dir, q(QUENOR_SWEEP_BIN) + " " + campaign_file);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// CSV rows as column -> value maps (the tools never quote these test values).
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    EXPECT_TRUE(!lines.empty() && lines.back().empty()) << "the CSV ends with a newline";
    std::vector<std::string> head = split(lines.at(0), ',');
    std::vector<std::map<std::string, std::string>> rows;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::vector<std::string> f = split(lines[i], ',');
        EXPECT_EQ(f.size(), head.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (size_t k = 0; k < head.size() && k < f.size(); ++k) row[head[k]] = f[k];
        rows.push_back(row);
    }
    return rows;
}

int lines_in(const fs::path& p) {
    std::string s = read_file(p);
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

int cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// An 11-node directed graph in SNAP style with scattered ids.
const char EDGE_LIST[] =
    "# a small test graph\n"
    "5 17\n17 40\n40 5\n5 99\n99 17\n17 123\n123 8\n8 40\n8 77\n77 5\n"
    "1000 77\n1000 123\n61 1000\n61 5\n33 61\n33 8\n2 33\n2 99\n";

// A directory holding the imported test graph and a Quenor wrapper that logs
// every run (its directory and thread count) before running the real one.
struct campaign_dir {
    scratch_dir d;
    fs::path log = d.path / "runs.log";
    campaign_dir() {
        write_file(d.path / "edges.txt", EDGE_LIST);
        run_result r = import(d.path, "edges.txt graph.txt ids.tsv");
        EXPECT_EQ(r.status, 0) << r.err;
        write_wrapper("exec " + q(QUENOR_BIN) + " \"$@\"");
    }
    void write_wrapper(const std::string& body) {
        write_file(d.path / "quenor.sh", "#!/bin/sh\necho \"$PWD $OMP_NUM_THREADS\" >> " + q(log) + "\n" + body + "\n");
        fs::permissions(d.path / "quenor.sh", fs::perms::owner_all);
    }
    void write_campaign(const std::string& lists) {
        write_file(d.path / "c.campaign", "# test campaign\ngraph = graph.txt\nquenor = quenor.sh\n" + lists);
    }
    run_result sweep_it() { return sweep(d.path, "c.campaign"); }
    std::string csv() { return read_file(d.path / "c-runs" / "results.csv"); }
};

}  // namespace

// ---------------------------------------------------------------- import

TEST(Import, RenumbersInOrderOfFirstAppearanceAndWritesTheMap) {
    scratch_dir d;
    write_file(d.path / "in.txt",
               "# Directed graph: example\n"
               "# FromNodeId\tToNodeId\n"
               "10\t30\n"
               "30 7\n"
               "\n"
               "  7\t\t10  \r\n"
               "   # indented comment\n"
               "10 1000000000000\n"
               "30 7");  // no final newline
    run_result r = import(d.path, "in.txt out.txt ids.tsv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "nodes 4\nedges 5\n");
    EXPECT_EQ(r.err, "quenor-import: 1 repeated edge (Quenor keeps them; option 2 removes repeated edges).\n");
    EXPECT_EQ(read_file(d.path / "out.txt"), "4  5\n0  1\n1  2\n2  0\n0  3\n1  2\n");
    EXPECT_EQ(read_file(d.path / "ids.tsv"), "new_id\traw_id\n0\t10\n1\t30\n2\t7\n3\t1000000000000\n");
}

TEST(Import, UndirectedWritesBothDirectionsAndALoopOnce) {
    scratch_dir d;
    write_file(d.path / "in.txt", "8 3\n3 3\n8 3\n");
    run_result r = import(d.path, "--undirected in.txt out.txt ids.tsv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "nodes 2\nedges 5\n");
    EXPECT_EQ(read_file(d.path / "out.txt"), "2  5\n0  1\n1  0\n1  1\n0  1\n1  0\n");
    EXPECT_EQ(read_file(d.path / "ids.tsv"), "new_id\traw_id\n0\t8\n1\t3\n");
}

TEST(Import, ReadsGzipAndStandardInputAsThePlainFile) {
    scratch_dir d;
    const std::string text = "# SNAP\n10\t30\n30 7\r\n7 10\n10 1000000000000\n30 30\n";
    write_file(d.path / "in.txt", text);
    gzFile gz = gzopen((d.path / "in.txt.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, text.data(), (unsigned)text.size()), (int)text.size());
    ASSERT_EQ(gzclose(gz), Z_OK);
    for (const std::string flag : {"", "--undirected "}) {
        run_result plain = import(d.path, flag + "in.txt plain.txt plain.tsv");
        ASSERT_EQ(plain.status, 0) << plain.err;
        // The group's own redirection of standard input wins over run_in's.
        const std::vector<std::string> inputs = {
            q(QUENOR_IMPORT_BIN) + " " + flag + "in.txt.gz out.txt ids.tsv",
            "{ " + q(QUENOR_IMPORT_BIN) + " " + flag + "- out.txt ids.tsv <in.txt.gz; }",
            "{ " + q(QUENOR_IMPORT_BIN) + " " + flag + "- out.txt ids.tsv <in.txt; }",
        };
        for (const std::string& cmd : inputs) {
            run_result r = run_in(d.path, cmd);
            ASSERT_EQ(r.status, 0) << cmd << ": " << r.err;
            EXPECT_EQ(r.out, plain.out) << cmd;
            EXPECT_EQ(r.err, plain.err) << cmd;
            EXPECT_EQ(read_file(d.path / "out.txt"), read_file(d.path / "plain.txt")) << cmd;
            EXPECT_EQ(read_file(d.path / "ids.tsv"), read_file(d.path / "plain.tsv")) << cmd;
            fs::remove(d.path / "out.txt");
            fs::remove(d.path / "ids.tsv");
        }
    }
    EXPECT_EQ(read_file(d.path / "plain.txt"), "4  9\n0  1\n1  0\n1  2\n2  1\n2  0\n0  2\n0  3\n3  0\n1  1\n");

    // A damaged one stops the import like a malformed line, writing nothing.
    std::string bytes = read_file(d.path / "in.txt.gz");
    write_file(d.path / "cut.gz", bytes.substr(0, bytes.size() - 12));
    run_result cut = import(d.path, "cut.gz out.txt ids.tsv");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "quenor-import: cannot read cut.gz: the gzip data ends early.\n");
    EXPECT_FALSE(fs::exists(d.path / "out.txt"));
    EXPECT_FALSE(fs::exists(d.path / "ids.tsv"));
}

TEST(Import, MalformedLinesNameTheFileAndLineAndWriteNothing) {
    struct bad_case {
        std::string text, where, what;
    };
    const std::vector<bad_case> cases = {
        {"1 2\n3\n", "in.txt:2:", "found one"},
        {"# c\n1 2 3\n", "in.txt:2:", "found more fields"},
        {"1 2\n\n1 x\n", "in.txt:3:", "expected two non-negative integer node ids"},
        {"-1 2\n", "in.txt:1:", "negative node id"},
        {"1.5 2\n", "in.txt:1:", "expected two non-negative integer node ids"},
        {"1,2\n", "in.txt:1:", "expected two non-negative integer node ids"},
        {"1 99999999999999999999\n", "in.txt:1:", "node id too large"},
        {"15233 58891 0 0 1\n0 1\n", "in.txt:1:", "found more fields"},
        {"# only comments\n\n", "in.txt", "holds no edges"},
    };
    for (const bad_case& c : cases) {
        scratch_dir d;
        write_file(d.path / "in.txt", c.text);
        write_file(d.path / "out.txt", "old graph\n");
        run_result r = import(d.path, "in.txt out.txt ids.tsv");
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(d.path / "out.txt"), "old graph\n") << "the old output is kept";
        EXPECT_FALSE(fs::exists(d.path / "ids.tsv"));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d.path)) names.push_back(e.path().filename());
        EXPECT_EQ(names.size(), 2u) << "no temporary file is left behind";
    }
}

TEST(Import, UsageErrors) {
    scratch_dir d;
    write_file(d.path / "in.txt", "1 2\n");
    EXPECT_EQ(import(d.path, "in.txt out.txt").status, 1);
    EXPECT_NE(import(d.path, "--directed in.txt out.txt ids.tsv").err.find("unknown option --directed"),
              std::string::npos);
    EXPECT_NE(import(d.path, "missing.txt out.txt ids.tsv").err.find("cannot open missing.txt"), std::string::npos);
    run_result help = import(d.path, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quenor-import", 0), 0u);
}

// ---------------------------------------------------------------- sweep

TEST(Sweep, RowsMatchIndividualRuns) {
    campaign_dir c;
    c.write_campaign("algorithms = 1, 4\nmodels = 1 2\nJ = 2..6 step 2\nsample_n = 30\njobs = 3\n");
    run_result r = c.sweep_it();
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = csv_rows(c.csv());
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(c.csv().substr(0, c.csv().find('\n')),
              "graph,algorithm,model,J,sample_n,seeds,cpu_seconds,peak_memory,wall_seconds,status,error");
    size_t i = 0;
    for (int alg : {1, 4})
        for (int model : {1, 2})
            for (int J : {2, 4, 6}) {
                auto& row = rows[i++];
                EXPECT_EQ(row["graph"], "graph.txt");
                EXPECT_EQ(row["algorithm"], std::to_string(alg));
                EXPECT_EQ(row["model"], std::to_string(model));
                EXPECT_EQ(row["J"], std::to_string(J));
                EXPECT_EQ(row["sample_n"], "30");
                EXPECT_EQ(row["status"], "0");
                EXPECT_EQ(row["error"], "");
                // The same configuration run by hand.
                scratch_dir one;
                fs::copy_file(c.d.path / "graph.txt", one.path / "graph.txt");
                write_file(one.path / "config.txt", "graph.txt 11 18 " + std::to_string(J) + " 30 0.5 " +
                                                        std::to_string(alg) + " " + std::to_string(model) + "\n");
                run_result expect = run_quenor(one.path, {"1"});
                ASSERT_EQ(expect.status, 0) << expect.err;
                std::vector<std::string> stat = split(read_file(one.path / "statistic.txt"), '\n');
                EXPECT_EQ(row["seeds"] + "\n", read_file(one.path / "quenor.txt")) << alg << " " << model << " " << J;
                EXPECT_EQ(row["peak_memory"], stat.at(1));
                EXPECT_EQ(row["cpu_seconds"].find('.'), row["cpu_seconds"].size() - 7) << row["cpu_seconds"];
                // The run directory keeps Quenor's own files.
                fs::path dir = c.d.path / "c-runs" / "runs" /
                               ("alg" + std::to_string(alg) + "-model" + std::to_string(model) + "-J" +
                                std::to_string(J) + "-samples30");
                EXPECT_EQ(read_file(dir / "stdout.txt"), expect.out);
                EXPECT_EQ(read_file(dir / "quenor.txt"), read_file(one.path / "quenor.txt"));
            }
    EXPECT_EQ(lines_in(c.log), 12);
}

TEST(Sweep, RerunReusesFinishedRunsAndRunsOnlyWhatIsNewOrStale) {
    campaign_dir c;
    c.write_campaign("algorithms = 3\nmodels = 1 2\nJ = 3 5\nsample_n = 10\n");
    ASSERT_EQ(c.sweep_it().status, 0);
    std::string first = c.csv();
    ASSERT_EQ(lines_in(c.log), 4);

    run_result again = c.sweep_it();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("4 runs, 4 reused"), std::string::npos) << again.err;
    EXPECT_EQ(lines_in(c.log), 4) << "nothing ran again";
    EXPECT_EQ(c.csv(), first) << "reused rows keep their figures";

    c.write_campaign("algorithms = 3\nmodels = 1 2\nJ = 3 5 7\nsample_n = 10\n");
    ASSERT_EQ(c.sweep_it().status, 0);
    EXPECT_EQ(lines_in(c.log), 6) << "only the two new J=7 runs ran";
    EXPECT_EQ(csv_rows(c.csv()).size(), 6u);

    // A changed graph file makes every run stale.
    fs::last_write_time(c.d.path / "graph.txt", fs::last_write_time(c.d.path / "graph.txt") + std::chrono::seconds(5));
    ASSERT_EQ(c.sweep_it().status, 0);
    EXPECT_EQ(lines_in(c.log), 12);

    // A run whose result files went missing runs again.
    fs::remove(c.d.path / "c-runs" / "runs" / "alg3-model2-J5-samples10" / "statistic.txt");
    ASSERT_EQ(c.sweep_it().status, 0);
    EXPECT_EQ(lines_in(c.log), 13);
}

TEST(Sweep, FailedRunsAreRowsWithTheirErrorAndRunAgain) {
    campaign_dir c;
    // The algorithm-5 runs fail as Quenor fails, with a message and status 1.
    c.write_wrapper("case \"$PWD\" in *alg5-*) echo 'Cannot open the graph data file.' >&2; exit 1;; esac\nexec " +
                    q(QUENOR_BIN) + " \"$@\"");
    c.write_campaign("algorithms = 4 5\nmodels = 2\nJ = 3\nsample_n = 10\n");
    run_result r = c.sweep_it();
    EXPECT_EQ(r.status, 1) << "some run failed";
    auto rows = csv_rows(c.csv());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["status"], "0");
    EXPECT_EQ(rows[1]["algorithm"], "5");
    EXPECT_EQ(rows[1]["status"], "1");
    EXPECT_EQ(rows[1]["error"], "Cannot open the graph data file.");
    EXPECT_EQ(rows[1]["seeds"], "");
    EXPECT_EQ(rows[1]["cpu_seconds"], "");
    EXPECT_EQ(rows[1]["peak_memory"], "");
    EXPECT_EQ(c.sweep_it().status, 1);
    EXPECT_EQ(lines_in(c.log), 3) << "the failed run ran again, the good one was reused";

    // Killed runs, timeouts and runs that exit 0 without results.
    struct kill_case {
        std::string body, extra, status, error;
    };
    const std::vector<kill_case> cases = {
        {"kill -9 $$", "", "137", "killed by signal 9"},
        // SIGTERM at the timeout (a selection writes its seeds so far), SIGKILL after the grace.
        {"exec sleep 20", "timeout = 0.3\n", "143", "stopped after the timeout of 0.3 s"},
        {"trap '' TERM; sleep 20", "timeout = 0.3\n", "137", "stopped after the timeout of 0.3 s"},
        {"echo 'No memory left.' >&2; exit 3", "", "3", "No memory left."},
        {"exit 0", "", "0", "quenor.txt holds no seed count"},
    };
    for (const kill_case& k : cases) {
        campaign_dir b;
        b.write_wrapper(k.body);
        b.write_campaign("algorithms = 4\nmodels = 1\nJ = 3\nsample_n = 10\n" + k.extra);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(b.sweep_it().status, 1) << k.body;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
        auto brows = csv_rows(b.csv());
        ASSERT_EQ(brows.size(), 1u) << k.body;
        EXPECT_EQ(brows[0]["status"], k.status) << k.body;
        EXPECT_EQ(brows[0]["error"].rfind(k.error, 0), 0u) << brows[0]["error"];
        EXPECT_EQ(brows[0]["seeds"], "") << k.body;
    }
}

TEST(Sweep, JobsTimesThreadsStaysWithinTheCores) {
    campaign_dir c;
    c.write_campaign("algorithms = 3 4\nmodels = 1 2\nJ = 3\nsample_n = 10\njobs = 2\nthreads = 100000\n");
    run_result r = c.sweep_it();
    ASSERT_EQ(r.status, 0) << r.err;
    int expect = std::max(1, cores() / 2);
    std::istringstream log(read_file(c.log));
    std::string dir;
    int threads, n = 0;
    while (log >> dir >> threads) {
        EXPECT_EQ(threads, expect) << dir;
        ++n;
    }
    EXPECT_EQ(n, 4);
    // Alone, threads decides the jobs; nothing exceeds the cores either way.
    campaign_dir solo;
    solo.write_campaign("algorithms = 3\nmodels = 1\nJ = 3\nsample_n = 10\n");
    ASSERT_EQ(solo.sweep_it().status, 0);
    std::istringstream log2(read_file(solo.log));
    log2 >> dir >> threads;
    EXPECT_EQ(threads, cores()) << "a single run gets every core";
}

// (Under the sanitizers' build, a campaign refused halfway through its lines
// must free what reading it took: LeakSanitizer fails the run otherwise.)
TEST(Sweep, CampaignErrorsNameTheFileAndLine) {
    struct bad_case {
        std::string text, message;
    };
    const std::vector<bad_case> cases = {
        {"graph = graph.txt\nalgorithms = 1\nmodels = 1\nJ = 5\nsample_n = 10\ncolour = red\n",
         "c.campaign:6: unknown key \"colour\""},
        {"graph = graph.txt\nalgorithms = 1\nmodels = 1\nJ = 5\n", "the key \"sample_n\" is missing"},
        {"graph = graph.txt\nalgorithms = 1 x\nmodels = 1\nJ = 5\nsample_n = 10\n",
         "c.campaign:2: algorithms must be an integer, not \"x\""},
        {"graph = graph.txt\nalgorithms = 1\nmodels = 1\nJ = 5, 5\nsample_n = 10\n", "c.campaign:4: J lists 5 twice"},
        {"graph = graph.txt\nalgorithms = 1\nmodels = 1\nJ = 9..3\nsample_n = 10\n", "the range 9..3 is empty"},
        {"graph = nowhere.txt\nalgorithms = 1\nmodels = 1\nJ = 5\nsample_n = 10\n", "c.campaign:1:"},
        {"graph = graph.txt\njust words\n", "c.campaign:2: expected \"key = value\""},
        {"graph = graph.txt\ngraph = graph.txt\n", "c.campaign:2: \"graph\" is set twice"},
        // Values no run could use are refused before anything runs.
        {"graph = graph.txt\nalgorithms = 1\nmodels = 1 3\nJ = 5\nsample_n = 10\n",
         "c.campaign:3: Quenor's models are 1 (IC) and 2 (LT), not 3"},
        {"graph = graph.txt\nalgorithms = 1\nmodels = 0\nJ = 5\nsample_n = 10\n", "models are 1 (IC) and 2 (LT), not 0"},
        {"graph = graph.txt\nalgorithms = 9\nmodels = 1\nJ = 5\nsample_n = 10\n",
         "c.campaign:2: Quenor's algorithms are 1 to 7, not 9"},
        {"graph = graph.txt\nalgorithms = 1\nmodels = 1\nJ = 5\nsample_n = 0\n",
         "c.campaign:5: a sample count is at least 1, not 0"},
        {"graph = graph.txt\nalgorithms = 1\nmodels = 1\nJ = -2\nsample_n = 10\n",
         "c.campaign:4: a target J is at least 1, not -2"},
        // Found by fuzzing: a campaign refused at a later line leaked the
        // reader's line buffer.
        {read_file(fs::path(QUENOR_TEST_DATA) / "fuzz_campaign_leak_mid_read.txt"), "c.campaign:5: unknown key"},
    };
    for (const bad_case& b : cases) {
        campaign_dir c;
        write_file(c.d.path / "c.campaign", b.text + "quenor = quenor.sh\n");
        run_result r = c.sweep_it();
        EXPECT_EQ(r.status, 1) << b.text;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(c.d.path / "c-runs")) << b.text;
        EXPECT_FALSE(fs::exists(c.log));
    }
}

TEST(Sweep, OneSweepAtATimePerOutputDirectory) {
    campaign_dir c;
    c.write_campaign("algorithms = 4\nmodels = 1\nJ = 3\nsample_n = 10\n");
    fs::create_directories(c.d.path / "c-runs");
    int fd = open((c.d.path / "c-runs" / "lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    run_result r = c.sweep_it();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("another sweep is using"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(c.log)) << "nothing ran";
    close(fd);
    EXPECT_EQ(c.sweep_it().status, 0) << "free again once the other sweep is gone";
}

// ---------------------------------------------------------------- plot

TEST(Plot, WritesTwoPngFilesFromAResultsFile) {
    std::string python = QUENOR_PLOT_PYTHON;
    if (python.empty() || !fs::exists(python)) GTEST_SKIP() << "no /usr/bin/python3 for the plot script";
    if (std::system(("'" + python + "' -c 'import matplotlib' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "matplotlib is not importable by " << python
                     << " (apt-get install -y python3-matplotlib): plot not checked";
    scratch_dir d;
    std::string csv = "graph,algorithm,model,J,sample_n,seeds,cpu_seconds,peak_memory,wall_seconds,status,error\n";
    for (int model : {1, 2})
        for (int alg : {1, 4})
            for (int J = 10; J <= 50; J += 10)
                csv += "g.txt," + std::to_string(alg) + "," + std::to_string(model) + "," + std::to_string(J) +
                       ",20," + std::to_string(J / (alg * model)) + "," + std::to_string(0.001 * J * alg) +
                       ",1000.000000,0.5,0,\n";
    csv += "g.txt,8,1,10,20,,,,0.001,1,The #Algorithm 8 is not supported.\n";
    write_file(d.path / "results.csv", csv);
    run_result r = run_in(d.path, "'" + python + "' " + q(QUENOR_PLOT_SCRIPT) + " results.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "results-seeds.png\nresults-cpu.png\n");
    EXPECT_NE(r.err.find("1 failed run(s) left out"), std::string::npos) << r.err;
    for (const char* png : {"results-seeds.png", "results-cpu.png"}) {
        std::string s = read_file(d.path / png);
        ASSERT_GT(s.size(), 1000u) << png;
        EXPECT_EQ(s.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << png;
        EXPECT_EQ(s.substr(12, 4), "IHDR") << png;
        auto be32 = [&](size_t at) {
            return (uint32_t)(unsigned char)s[at] << 24 | (uint32_t)(unsigned char)s[at + 1] << 16 |
                   (uint32_t)(unsigned char)s[at + 2] << 8 | (uint32_t)(unsigned char)s[at + 3];
        };
        EXPECT_GT(be32(16), 600u) << png << " width: two panels";
        EXPECT_GT(be32(20), 200u) << png << " height";
        EXPECT_EQ(s.substr(s.size() - 8, 4), "IEND") << png;
    }
    // Not a results file: a clear error.
    write_file(d.path / "other.csv", "a,b\n1,2\n");
    run_result bad = run_in(d.path, "'" + python + "' " + q(QUENOR_PLOT_SCRIPT) + " other.csv");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("not a quenor-sweep results file"), std::string::npos) << bad.err;
}

// ---------------------------------------------------------------- Quenor's conventional options

TEST(ConventionalOptions, HelpAndVersionSucceedOnStandardOutput) {
    const std::string usage =
        "Incorrect usage:\n"
        "<./Quenor>  <Option>\n"
        " \t  \tOption = 1: Run Quenor program based on \"config.txt\".\n"
        "\t  \tOption = 2: Remove the multiple edges based on \"remove_multiple_edges_config.txt\"\n"
        "\t  \tOption = 3: Sample the graphs based on \"sample_graph_config.txt\"\n";
    // Asked-for help reads as help, not as the usage error.
    const std::string help = run_quenor(scratch_dir().path, {"--help"}).out;
    EXPECT_EQ(help.rfind("Quenor " QUENOR_VERSION ": ", 0), 0u) << help;
    EXPECT_EQ(help.find("Incorrect usage"), std::string::npos);
    for (const char* part : {"config.txt", "graph file, node count, edge count, J, sample count", "--version",
                             "quenor-select", "quenor-sweep"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_EQ(run_quenor(scratch_dir().path, {}).out, usage) << "a wrong argument count keeps the usage text";
    struct arg_case {
        std::string arg, out;
        int status;
    };
    const std::vector<arg_case> cases = {
        {"--help", help, 0},
        {"-h", help, 0},
        {"--version", "Quenor " QUENOR_VERSION "\n", 0},
        // Near misses stay words without leading digits.
        {"--Help", "The option is not supported.\n", 1},
        {"-help", "The option is not supported.\n", 1},
        {"--version=1", "The option is not supported.\n", 1},
        {" --help", "The option is not supported.\n", 1},
        {"-H", "The option is not supported.\n", 1},
    };
    for (const arg_case& c : cases) {
        scratch_dir d;
        run_result r = run_quenor(d.path, {c.arg});
        EXPECT_EQ(r.status, c.status) << c.arg;
        EXPECT_EQ(r.out, c.out) << c.arg;
        EXPECT_EQ(r.err, "") << c.arg;
        EXPECT_TRUE(fs::is_empty(d.path)) << c.arg << ": no file is created";
    }
    EXPECT_EQ(run_quenor(scratch_dir().path, {"--help", "1"}).status, 1) << "two arguments stay the usage error";
}

// With runner = select every combination, probability settings and random
// seeds included, is a quenor-select run with its record and seed file; the
// CSV carries them, and a second sweep reuses every run.
TEST(Sweep, SelectRunnerRunsTheResearchFrontEnd) {
    scratch_dir d;
    std::string g = "30 60\n";
    for (int i = 0; i < 60; ++i) g += std::to_string(i % 30) + " " + std::to_string((i * 7 + 3) % 30) + "\n";
    write_file(d.path / "g.txt", g);
    write_file(d.path / "c.campaign",
               "graph = g.txt\nrunner = select\nselect = " + std::string(QUENOR_SELECT_BIN) +
                   "\nalgorithms = degree ris\nmodels = ic lt\nprobabilities = wc uniform:0.2 indegree\n"
                   "random_seeds = 1..2\nJ = 5\nsample_n = 8\n");
    run_result r = sweep(d.path, "c.campaign");
    ASSERT_EQ(r.status, 0) << r.err;
    // ic with wc and uniform:0.2, lt with indegree: 2 algorithms x 3 x 2 seeds.
    const auto rows = csv_rows(read_file(d.path / "c-runs" / "results.csv"));
    ASSERT_EQ(rows.size(), 12u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("status"), "0") << row.at("error");
        EXPECT_NE(row.at("spread"), "");
        const fs::path seeds_file = d.path / "c-runs" / row.at("seeds_file");
        // The record's verdict (for degree, the chosen set's spread on new samples).
        const auto rec = nlohmann::json::parse(read_file(seeds_file.parent_path() / "record.json"));
        EXPECT_EQ(row.at("target_reached"), rec["target_reached"].get<bool>() ? "true" : "false");
        const std::string seeds = read_file(seeds_file);
        // One seed a line after the line naming the graph.
        EXPECT_EQ(seeds.rfind("# graph: crc32 ", 0), 0u) << seeds;
        EXPECT_EQ(std::count(seeds.begin(), seeds.end(), '\n'), std::stoi(row.at("seeds")) + 1);
    }
    EXPECT_EQ(rows[0].at("algorithm"), "degree");
    EXPECT_EQ(rows[0].at("probabilities"), "wc");
    EXPECT_EQ(rows[0].at("random_seed"), "1");
    EXPECT_EQ(rows[11].at("algorithm"), "ris");
    EXPECT_EQ(rows[11].at("model"), "lt");
    EXPECT_TRUE(fs::exists(d.path / "c-runs/runs/ris-lt-indegree-seed2-J5/record.json"));
    run_result again = sweep(d.path, "c.campaign");
    EXPECT_NE(again.err.find("12 runs, 12 reused"), std::string::npos) << again.err;

    // Lists that cannot run are refused with the line.
    const std::pair<std::string, std::string> bad[] = {
        {"models = ic\nprobabilities = indegree\n", "\"indegree\" is a setting of none of the models"},
        {"models = sir\n", "\"sir\" is not one of the models quenor-select knows"},
        {"models = ic\nalgorithms = best\n", "\"best\" is not one of the algorithms quenor-select knows"},
    };
    for (const auto& [lines, message] : bad) {
        write_file(d.path / "bad.campaign", "graph = g.txt\nrunner = select\nJ = 5\nsample_n = 8\n" +
                                                std::string(lines.find("algorithms") == std::string::npos ? "algorithms = degree\n" : "") +
                                                lines);
        run_result b = sweep(d.path, "bad.campaign");
        EXPECT_EQ(b.status, 1) << lines;
        EXPECT_NE(b.err.find(message), std::string::npos) << lines << b.err;
    }
    write_file(d.path / "q.campaign", "graph = g.txt\nrunner = quenor\nalgorithms = 1\nmodels = 1\nJ = 5\nsample_n = 8\n"
                                      "random_seeds = 1 2\n");
    run_result q = sweep(d.path, "q.campaign");
    EXPECT_EQ(q.status, 1);
    EXPECT_NE(q.err.find("\"random_seeds\" needs runner = select"), std::string::npos) << q.err;
}

// Reuse knows which executable made a run: another one (or the same one
// rebuilt) runs everything again, and the summary says why runs run.
TEST(Sweep, ReuseKeysOnTheExecutableAndTheSummarySaysWhy) {
    campaign_dir c;
    c.write_campaign("algorithms = 3 4\nmodels = 1\nJ = 3\nsample_n = 10\n");
    run_result first = c.sweep_it();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("2 runs, 0 reused (to run: 2 new)"), std::string::npos) << first.err;
    // The same wrapper, written anew: a different executable to the sweep.
    c.write_wrapper("exec " + q(QUENOR_BIN) + " \"$@\" # rebuilt");
    run_result again = c.sweep_it();
    EXPECT_NE(again.err.find("2 runs, 0 reused (to run: 2 executable changed)"), std::string::npos) << again.err;
    EXPECT_EQ(lines_in(c.log), 4);
    c.write_campaign("algorithms = 3 4\nmodels = 1\nJ = 3 4\nsample_n = 10\n");
    run_result more = c.sweep_it();
    EXPECT_NE(more.err.find("4 runs, 2 reused (to run: 2 new)"), std::string::npos) << more.err;
    fs::last_write_time(c.d.path / "graph.txt", fs::last_write_time(c.d.path / "graph.txt") + std::chrono::seconds(5));
    run_result touched = c.sweep_it();
    EXPECT_NE(touched.err.find("(to run: 4 graph changed)"), std::string::npos) << touched.err;
}

// Inline comments, ranges written with blanks, a directory given as the
// campaign file, counts that disagree with the graph's header, and an unknown
// option: each is handled or named.
TEST(Sweep, CampaignLinesAndArgumentsAsAUserWritesThem) {
    campaign_dir c;
    c.write_campaign("algorithms = 3 4   # the fast ones\nmodels = 1\nJ = 3 .. 5\nsample_n = 10 # few\n");
    run_result r = c.sweep_it();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(csv_rows(c.csv()).size(), 6u) << "J = 3 .. 5 is 3, 4 and 5";

    run_result dir = run_in(c.d.path, q(QUENOR_SWEEP_BIN) + " c-runs");
    EXPECT_EQ(dir.status, 1);
    EXPECT_NE(dir.err.find("c-runs is a directory"), std::string::npos) << dir.err;

    run_result bogus = run_in(c.d.path, q(QUENOR_SWEEP_BIN) + " --bogus c.campaign");
    EXPECT_EQ(bogus.status, 1);
    EXPECT_EQ(bogus.err, "quenor-sweep: unknown option --bogus (see --help).\n");

    // edges below the header's count cut the graph: legal, but said.
    std::string header = read_file(c.d.path / "graph.txt");
    header = header.substr(0, header.find('\n'));
    const std::string m = header.substr(header.find_last_of(' ') + 1);
    c.write_campaign("algorithms = 4\nmodels = 1\nJ = 3\nsample_n = 10\nedges = 2\n");
    run_result cut = c.sweep_it();
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(cut.err.find("c.campaign:8: warning: edges = 2, but the header of graph.txt says " + m),
              std::string::npos)
        << cut.err;
}

// SIGTERM or SIGINT stops a sweep cleanly: the running runs get SIGTERM
// (a run started from a script ignores SIGINT, as the sweep's own runs then
// do) and SIGKILL the grace after it when they ignore that too, and are
// waited for; the CSV is written with the stopped rows marked, the lock is
// released and the status says which signal.
TEST(Sweep, ASignalStopsTheRunsAndStillWritesTheCsv) {
    const struct {
        int sig;
        bool sweep_ignores_sigint;  // started from a script: its runs inherit SIG_IGN for SIGINT
        const char* run;
        const char* status;  // of the stopped runs: 128 + the signal that ended them
    } cases[] = {
        {SIGTERM, false, "exec sleep 31.25", "143"},
        {SIGINT, false, "exec sleep 31.25", "143"},
        {SIGINT, true, "exec sleep 31.25", "143"},
        {SIGTERM, false, "trap '' TERM INT; exec sleep 31.25", "137"},  // SIGKILL after the grace
    };
    for (const auto& k : cases) {
        const std::string where = std::string(strsignal(k.sig)) + (k.sweep_ignores_sigint ? " from a script " : " ") +
                                  k.run;
        campaign_dir c;
        // Each run's process id (kept by exec) for the check that none is left.
        c.write_wrapper("echo $$ >> " + q(c.d.path / "pids") + "\n" + k.run);
        c.write_campaign("algorithms = 3 4\nmodels = 1 2\nJ = 3\nsample_n = 10\njobs = 2\nthreads = 1\n");
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(c.d.path.c_str()) != 0) _exit(127);
            std::freopen("sweep.out", "w", stdout);
            std::freopen("sweep.err", "w", stderr);
            if (k.sweep_ignores_sigint) signal(SIGINT, SIG_IGN);
            execl(QUENOR_SWEEP_BIN, "quenor-sweep", "c.campaign", (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && lines_in(c.log) < 2; ++i) usleep(50000);
        ASSERT_EQ(lines_in(c.log), 2) << where << ": two runs started";
        kill(pid, k.sig);
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st)) << where;
        EXPECT_EQ(WEXITSTATUS(st), 128 + k.sig) << where;
        auto rows = csv_rows(c.csv());
        ASSERT_EQ(rows.size(), 4u) << where;
        EXPECT_EQ(rows[0]["error"], "interrupted") << where;
        EXPECT_EQ(rows[1]["error"], "interrupted") << where;
        EXPECT_EQ(rows[0]["status"], k.status) << where;
        EXPECT_EQ(rows[1]["status"], k.status) << where;
        EXPECT_EQ(rows[2]["error"], "interrupted before it started") << where;
        EXPECT_EQ(rows[3]["error"], "interrupted before it started") << where;
        std::istringstream pids(read_file(c.d.path / "pids"));
        for (pid_t run; pids >> run;) EXPECT_NE(kill(run, 0), 0) << where << ": run " << run << " is left running";
        c.write_wrapper("exec " + q(QUENOR_BIN) + " \"$@\"");
        EXPECT_EQ(c.sweep_it().status, 0) << where << ": the lock is free and the interrupted runs run again";
    }
}

// Without a runner the sweep runs quenor-select; `graphs` lists several
// graphs, one a path with a blank, each with its own rows and run folder.
TEST(Sweep, SeveralGraphsRunThroughTheResearchFrontEndByDefault) {
    scratch_dir d;
    write_file(d.path / "a.txt", "4 4\n0 1\n1 2\n2 3\n3 0\n");
    write_file(d.path / "b c.txt", "3 2\n0 1\n1 2\n");
    write_file(d.path / "c.campaign", "graphs = a.txt \"b c.txt\"\nselect = " + std::string(QUENOR_SELECT_BIN) +
                                          "\nalgorithms = degree\nmodels = 1 lt\nJ = 2\nsample_n = 4\n");
    run_result r = sweep(d.path, "c.campaign");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = csv_rows(read_file(d.path / "c-runs" / "results.csv"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].at("graph"), "a.txt");
    EXPECT_EQ(rows[0].at("model"), "ic") << "model 1 is ic";
    EXPECT_EQ(rows[3].at("graph"), "b c.txt");
    EXPECT_TRUE(fs::exists(d.path / "c-runs/runs/a/degree-ic-seed1-J2-samples4/record.json"));
    EXPECT_TRUE(fs::exists(d.path / "c-runs/runs/b c/degree-lt-seed1-J2-samples4/record.json"));
    write_file(d.path / "n.campaign", "graph = a.txt\nnodes = 4\nalgorithms = degree\nmodels = ic\nJ = 2\nsample_n = 4\n");
    run_result n = sweep(d.path, "n.campaign");
    EXPECT_EQ(n.status, 1);
    EXPECT_NE(n.err.find("\"nodes\" goes with runner = quenor"), std::string::npos) << n.err;
}

// A sweep killed by SIGKILL takes its runs with it, and a later sweep never
// runs, reuses or clears a directory that a live run still holds.
TEST(Sweep, RunsEndWithAKilledSweepAndHeldDirectoriesAreLeftAlone) {
    campaign_dir c;
    c.write_wrapper("exec sleep 32.5");
    c.write_campaign("algorithms = 3 4\nmodels = 1\nJ = 3\nsample_n = 10\njobs = 2\nthreads = 1\n");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(c.d.path.c_str()) != 0) _exit(127);
        std::freopen("sweep.out", "w", stdout);
        std::freopen("sweep.err", "w", stderr);
        execl(QUENOR_SWEEP_BIN, "quenor-sweep", "c.campaign", (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 200 && lines_in(c.log) < 2; ++i) usleep(50000);
    ASSERT_EQ(lines_in(c.log), 2) << "two runs started";
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    bool left = true;
    for (int i = 0; i < 200 && left; ++i) {
        left = std::system("pgrep -f 'slee[p] 32.5' >/dev/null") == 0;
        if (left) usleep(50000);
    }
    EXPECT_FALSE(left) << "the runs ended with their sweep";

    // A run directory whose lock is held: the sweep refuses before it runs anything.
    c.write_wrapper("exec " + q(QUENOR_BIN) + " \"$@\"");
    ASSERT_EQ(c.sweep_it().status, 0);
    std::vector<fs::path> dirs;
    for (const auto& e : fs::recursive_directory_iterator(c.d.path / "c-runs"))
        if (e.path().filename() == "done") dirs.push_back(e.path().parent_path());
    ASSERT_EQ(dirs.size(), 2u);
    fs::remove(dirs[0] / "done");  // to be run again
    int fd = open((dirs[0] / "lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const int runs_before = lines_in(c.log);
    run_result r = c.sweep_it();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dirs[0].filename().string() + " is in use by a run that is still going"), std::string::npos)
        << r.err;
    EXPECT_EQ(lines_in(c.log), runs_before) << "nothing ran";
    close(fd);
    EXPECT_EQ(c.sweep_it().status, 0) << "free again once the run is gone";
    EXPECT_TRUE(fs::exists(dirs[0] / "done"));
}

// evaluate = S: every seed set is evaluated by quenor-evaluate with S samples
// under another random seed; the row holds what a separate run of it says,
// and a second sweep reuses selection and evaluation alike. budgets = K runs
// --budget K for the algorithms that answer one, with an empty J.
// A selection stopped by a signal or by the timeout's SIGTERM that records
// its seeds so far (as quenor-select does, status 128 + the signal) is a
// row with those seeds, the error saying why and partial = true; its seed
// file stays. A run stopped without such a record is a plain failure.
TEST(Sweep, AStoppedSelectionKeepsItsPartialRecord) {
    const std::string partial_record =
        "write_partial() { printf '{\"seed_count\": 3, \"seeds\": [4, 5, 6], \"spread_after_each\": [2, 3, "
        "4.5], \"partial\": true}' > record.json; printf '4\\n5\\n6\\n' > seeds.txt; exit 143; }\n";
    struct stop_case {
        std::string body, extra, error, partial, seeds;
    };
    const stop_case cases[] = {
        {partial_record + "write_partial", "", "interrupted (partial: 3 seeds)", "true", "3"},
        {partial_record + "trap write_partial TERM; sleep 20 & wait $!", "timeout = 1\n",
         "stopped after the timeout of 1 s (partial: 3 seeds)", "true", "3"},
        {"exit 143", "", "exit status 143", "", ""},
    };
    for (const stop_case& c : cases) {
        scratch_dir d;
        write_file(d.path / "g.txt", "0 1\n1 2\n");
        write_file(d.path / "select.sh", "#!/bin/sh\n" + c.body + "\n");
        fs::permissions(d.path / "select.sh", fs::perms::owner_all);
        write_file(d.path / "c.campaign", "graph = g.txt\nselect = select.sh\nalgorithms = greedy\nmodels = ic\n"
                                          "J = 2\nsample_n = 8\n" + c.extra);
        run_result r = sweep(d.path, "c.campaign");
        EXPECT_EQ(r.status, 1) << c.body;
        const auto rows = csv_rows(read_file(d.path / "c-runs" / "results.csv"));
        ASSERT_EQ(rows.size(), 1u) << c.body;
        EXPECT_EQ(rows[0].at("status"), "143") << c.body;
        EXPECT_EQ(rows[0].at("error"), c.error) << c.body;
        EXPECT_EQ(rows[0].at("partial"), c.partial) << c.body;
        EXPECT_EQ(rows[0].at("seeds"), c.seeds) << c.body;
        if (!c.partial.empty()) {
            EXPECT_EQ(rows[0].at("spread"), "4.5") << c.body;
            EXPECT_EQ(read_file(d.path / "c-runs" / rows[0].at("seeds_file")), "4\n5\n6\n") << c.body;
        } else {
            EXPECT_EQ(rows[0].at("seeds_file"), "") << c.body;
        }
    }
}

// An algorithm that chooses a set per sample has no one set to write or
// evaluate: its runs are given neither, and succeed.
TEST(Sweep, PerSampleAlgorithmsRunWithoutASeedFile) {
    scratch_dir d;
    std::string g = "30 60\n";
    for (int i = 0; i < 60; ++i) g += std::to_string(i % 30) + " " + std::to_string((i * 7 + 3) % 30) + "\n";
    write_file(d.path / "g.txt", g);
    write_file(d.path / "c.campaign", "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) +
                                          "\nalgorithms = instance-greedy full-coverage degree\nmodels = ic\n"
                                          "J = 1\nsample_n = 8\nevaluate = 20\n");
    run_result r = sweep(d.path, "c.campaign");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = csv_rows(read_file(d.path / "c-runs" / "results.csv"));
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.at("status"), "0") << row.at("algorithm") << ": " << row.at("error");
        const bool one_set = row.at("algorithm") == "degree";
        EXPECT_EQ(row.at("seeds_file").empty(), !one_set) << row.at("algorithm");
        EXPECT_EQ(row.at("evaluated_mean").empty(), !one_set) << row.at("algorithm");
    }
}

// deadlines = none, 0, 2: a run under each, selection and evaluation both
// with --deadline T, the CSV's deadline column naming it; within 0 rounds
// the evaluated spread is the seeds alone.
TEST(Sweep, VariesTheDeadline) {
    scratch_dir d;
    std::string g = "30 60\n";
    for (int i = 0; i < 60; ++i) g += std::to_string(i % 30) + " " + std::to_string((i * 7 + 3) % 30) + "\n";
    write_file(d.path / "g.txt", g);
    const std::string head = "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) +
                             "\nalgorithms = greedy\nmodels = ic\nprobabilities = uniform:0.5\nJ = 6\nsample_n = 20\n";
    write_file(d.path / "c.campaign", head + "evaluate = 50\ndeadlines = none, 0, 2\n");
    run_result r = sweep(d.path, "c.campaign");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(d.path / "c-runs" / "results.csv");
    EXPECT_EQ(text.substr(text.find('\n') - 9, 9), ",deadline");
    const auto rows = csv_rows(text);
    ASSERT_EQ(rows.size(), 3u);
    std::map<std::string, std::string> seeds;
    for (const auto& row : rows) {
        ASSERT_EQ(row.at("status"), "0") << row.at("error");
        seeds[row.at("deadline")] = row.at("seeds");
        if (row.at("deadline") == "0") {
            EXPECT_EQ(std::stod(row.at("evaluated_mean")), 6.0);
        }
    }
    EXPECT_EQ(seeds.at("0"), "6");
    EXPECT_LT(std::stoi(seeds.at("")), std::stoi(seeds.at("2")));
    EXPECT_TRUE(fs::exists(d.path / "c-runs/runs/greedy-ic-uniform0.5-seed1-J6-T2-samples20/evaluate.json"));
    const std::string report = read_file(d.path / "c-runs" / "report.html");
    EXPECT_NE(report.find("greedy, deadline 2"), std::string::npos) << "the report's table names each run's deadline";
    for (const auto& [value, message] : std::vector<std::pair<std::string, std::string>>{
             {"-1", "a deadline is a count of rounds from 0, or none, not -1"},
             {"abc", "deadlines"},
             {"none none", "deadlines lists none twice"}}) {
        write_file(d.path / "bad.campaign", head + "deadlines = " + value + "\n");
        run_result b = sweep(d.path, "bad.campaign");
        EXPECT_EQ(b.status, 1) << value;
        EXPECT_NE(b.err.find(message), std::string::npos) << value << ": " << b.err;
    }
}

TEST(Sweep, EvaluatesEverySeedSetAndRunsBudgets) {
    scratch_dir d;
    std::string g = "30 60\n";
    for (int i = 0; i < 60; ++i) g += std::to_string(i % 30) + " " + std::to_string((i * 7 + 3) % 30) + "\n";
    write_file(d.path / "g.txt", g);
    write_file(d.path / "c.campaign", "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) +
                                          "\nalgorithms = degree ris\nmodels = ic\nprobabilities = uniform:0.2\n"
                                          "random_seeds = 1 7\nJ = 6\nbudgets = 2\nsample_n = 8\n"
                                          "evaluate = 50\n");
    run_result r = sweep(d.path, "c.campaign");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(d.path / "c-runs" / "results.csv");
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "graph,algorithm,model,probabilities,random_seed,J,sample_n,seeds,spread,target_reached,seeds_file,"
              "cpu_seconds,peak_memory,wall_seconds,status,error,budget,evaluated_mean,evaluated_low,evaluated_high,"
              "evaluated_reached,partial");
    const auto rows = csv_rows(text);
    // degree and ris: J and the budget each; two random seeds each.
    ASSERT_EQ(rows.size(), 8u);
    int budget_rows = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.at("status"), "0") << row.at("error");
        const bool budget = !row.at("budget").empty();
        budget_rows += budget;
        EXPECT_EQ(row.at("J"), budget ? "" : "6");
        if (budget) {
            EXPECT_TRUE(row.at("algorithm") == "ris" || row.at("algorithm") == "degree") << row.at("algorithm");
            EXPECT_EQ(row.at("seeds"), "2");
        }
        EXPECT_EQ(row.at("evaluated_reached"), budget ? "" : std::stod(row.at("evaluated_mean")) >= 6 ? "true" : "false");
        EXPECT_LE(std::stod(row.at("evaluated_low")), std::stod(row.at("evaluated_mean")));
        EXPECT_LE(std::stod(row.at("evaluated_mean")), std::stod(row.at("evaluated_high")));
        // The same numbers from quenor-evaluate run by hand with the seed the help names.
        const long long k = std::stoll(row.at("random_seed"));
        const fs::path seeds = d.path / "c-runs" / row.at("seeds_file");
        run_result e = run_in(d.path, q(QUENOR_EVALUATE_BIN) + " --graph g.txt --model ic --probabilities uniform:0.2 "
                                          "--samples 50 --seeds " + q(seeds) + " --json - --random-seed " +
                                          std::to_string((k + 1000003) % 4294967296LL));
        ASSERT_EQ(e.status, 0) << e.err;
        const std::string mean = e.out.substr(e.out.find("\"mean\": ") + 8);
        EXPECT_NEAR(std::stod(mean), std::stod(row.at("evaluated_mean")), 1e-4 * std::stod(row.at("evaluated_mean")));
    }
    EXPECT_EQ(budget_rows, 4);
    EXPECT_TRUE(fs::exists(d.path / "c-runs/runs/ris-ic-uniform0.2-seed1-budget2/evaluate.json"));
    EXPECT_TRUE(fs::exists(d.path / "c-runs/runs/degree-ic-uniform0.2-seed7-budget2/evaluate.json"));
    run_result again = sweep(d.path, "c.campaign");
    EXPECT_NE(again.err.find("8 runs, 8 reused"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(d.path / "c-runs" / "results.csv").substr(0, 200), text.substr(0, 200));

    // A selection whose seeds the evaluation refuses: the run fails with the
    // evaluation's words (a stand-in quenor-select beside the real quenor-evaluate).
    fs::create_directories(d.path / "bin");
    write_file(d.path / "bin" / "quenor-select",
               "#!/bin/sh\necho '{\"seed_count\": 1}' > record.json\nprintf '# graph: x\\n99\\n' > seeds.txt\n");
    fs::permissions(d.path / "bin" / "quenor-select", fs::perms::owner_all);
    fs::create_symlink(QUENOR_EVALUATE_BIN, d.path / "bin" / "quenor-evaluate");
    write_file(d.path / "e.campaign", "graph = g.txt\nselect = bin/quenor-select\nalgorithms = degree\nmodels = ic\n"
                                      "J = 3\nsample_n = 8\nevaluate = 10\n");
    run_result e = sweep(d.path, "e.campaign");
    EXPECT_EQ(e.status, 1);
    const auto erows = csv_rows(read_file(d.path / "e-runs" / "results.csv"));
    ASSERT_EQ(erows.size(), 1u);
    EXPECT_EQ(erows[0].at("error").rfind("evaluation: ", 0), 0u) << erows[0].at("error");
    EXPECT_NE(erows[0].at("error").find("99"), std::string::npos) << erows[0].at("error");
    EXPECT_EQ(erows[0].at("evaluated_mean"), "");
    const std::pair<std::string, std::string> bad[] = {
        {"algorithms = instance-greedy full-coverage\nbudgets = 2\n",
         "bad.campaign:5: none of the algorithms answers a budget"},
        {"algorithms = ris\nbudgets = 0\n", "a budget K is at least 1, not 0"},
        {"algorithms = ris\nevaluate = 0\n", "evaluate must be between 1 and"},
        {"algorithms = ris\n", "the key \"J\" (or \"budgets\") is missing"},
    };
    for (const auto& [lines, message] : bad) {
        write_file(d.path / "bad.campaign", "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) +
                                                "\nmodels = ic\n" + lines + "sample_n = 8\n" +
                                                (lines.find("budgets") == std::string::npos &&
                                                         lines.find("evaluate") == std::string::npos
                                                     ? ""
                                                     : "J = 3\n"));
        run_result b = sweep(d.path, "bad.campaign");
        EXPECT_EQ(b.status, 1) << lines;
        EXPECT_NE(b.err.find(message), std::string::npos) << lines << b.err;
    }
    write_file(d.path / "q.campaign", "graph = g.txt\nrunner = quenor\nalgorithms = 1\nmodels = 1\nJ = 5\n"
                                      "sample_n = 8\nevaluate = 10\n");
    run_result q2 = sweep(d.path, "q.campaign");
    EXPECT_EQ(q2.status, 1);
    EXPECT_NE(q2.err.find("\"evaluate\" needs runner = select"), std::string::npos) << q2.err;
}

// sample_n goes to the runs that take samples only: ris and asti never,
// degree for a target, and for a budget with spread_after_each = yes alone;
// the folders and the CSV name no count for the others, and a campaign whose
// algorithms take none is told to leave sample_n out. epsilon goes to ris
// and asti alone, a run each.
TEST(Sweep, SettingsGoOnlyToTheRunsThatTakeThem) {
    scratch_dir d;
    std::string g = "30 60\n";
    for (int i = 0; i < 60; ++i) g += std::to_string(i % 30) + " " + std::to_string((i * 7 + 3) % 30) + "\n";
    write_file(d.path / "g.txt", g);
    const std::string head = "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) + "\nmodels = ic\n";
    struct plan_case {
        std::string lines;
        std::set<std::string> folders;  // under c-runs/runs
    };
    const plan_case cases[] = {
        {"algorithms = ris degree\nJ = 5\nbudgets = 2\nsample_n = 8 4\n",
         {"ris-ic-seed1-J5", "degree-ic-seed1-J5-samples8", "degree-ic-seed1-J5-samples4", "ris-ic-seed1-budget2",
          "degree-ic-seed1-budget2"}},
        {"algorithms = ris degree\nbudgets = 2\nsample_n = 8\nspread_after_each = yes\n",
         {"ris-ic-seed1-budget2", "degree-ic-seed1-budget2-samples8"}},
        {"algorithms = degree asti\nbudgets = 2\nJ = 3\nbatch = 2\nrealizations = 2\nsample_n = 8\n",
         {"degree-ic-seed1-J3-samples8", "asti-ic-seed1-J3-b2", "degree-ic-seed1-budget2"}},
        {"algorithms = ris degree\nJ = 5\nsample_n = 8\nepsilon = 0.3, 0.5\n",
         {"ris-ic-seed1-J5-eps0.3", "ris-ic-seed1-J5-eps0.5", "degree-ic-seed1-J5-samples8"}},
    };
    for (const plan_case& c : cases) {
        fs::remove_all(d.path / "c-runs");
        write_file(d.path / "c.campaign", head + c.lines);
        run_result r = sweep(d.path, "c.campaign");
        ASSERT_EQ(r.status, 0) << c.lines << r.err;
        std::set<std::string> folders;
        for (const auto& e : fs::directory_iterator(d.path / "c-runs" / "runs")) folders.insert(e.path().filename());
        EXPECT_EQ(folders, c.folders) << c.lines;
        for (const auto& row : csv_rows(read_file(d.path / "c-runs" / "results.csv"))) {
            const fs::path dir = (d.path / "c-runs" / row.at("seeds_file")).parent_path();
            const std::string command = read_file(dir / "command.txt");
            const bool sampled = dir.filename().string().find("-samples") != std::string::npos;
            EXPECT_EQ(command.find("--samples\n") != std::string::npos, sampled) << dir;
            EXPECT_EQ(row.at("sample_n").empty(), !sampled) << dir;
            const size_t eps = dir.filename().string().find("-eps");
            if (eps != std::string::npos) {
                const std::string e = dir.filename().string().substr(eps + 4);
                EXPECT_NE(command.find("--epsilon\n" + e + "\n"), std::string::npos) << command;
                EXPECT_EQ(row.at("epsilon"), e) << dir;
            } else {
                EXPECT_EQ(command.find("--epsilon"), std::string::npos) << command;
            }
            const nlohmann::json rec = nlohmann::json::parse(read_file(dir / "record.json"));
            if (row.at("algorithm") == "degree") {
                EXPECT_EQ(rec.contains("spread_after_each"), sampled) << dir;
            }
        }
    }
    const std::pair<std::string, std::string> bad[] = {
        {"algorithms = ris asti\nJ = 3\nsample_n = 8\n",
         "c.campaign:6: none of the algorithms takes samples here (ris, asti); leave sample_n out"},
        {"algorithms = ris degree\nbudgets = 2\nsample_n = 8\n",
         "none of the algorithms takes samples here (ris, degree); leave sample_n out"},
        {"algorithms = ris degree\nJ = 3\n", "the key \"sample_n\" is missing"},
        {"algorithms = degree\nbudgets = 2\nspread_after_each = 1\n", "spread_after_each is yes or no, not \"1\""},
        {"algorithms = degree\nJ = 3\nsample_n = 8\nepsilon = 0.3\n",
         "\"epsilon\" goes with an algorithm that takes --epsilon (ris, asti), which none is"},
        {"algorithms = ris\nJ = 3\nepsilon = 0.2 x\n", "epsilon must be numbers, not \"x\""},
        {"algorithms = ris\nJ = 3\nepsilon = 0.2 0.2\n", "epsilon lists 0.2 twice"},
        {"algorithms = ris\nJ = 3\nepsilon = 7\n", "an epsilon is in ["},
    };
    for (const auto& [lines, message] : bad) {
        write_file(d.path / "c.campaign", head + lines);
        run_result b = sweep(d.path, "c.campaign");
        EXPECT_EQ(b.status, 1) << lines;
        EXPECT_NE(b.err.find(message), std::string::npos) << lines << b.err;
    }
}

// A campaign given through a pipe is read once: the copy kept beside the
// results is its text (reading the file again would wait for a writer).
TEST(Sweep, ACampaignThroughAPipeIsKeptAsRead) {
    scratch_dir d;
    write_file(d.path / "g.txt", "4 4\n0 1\n1 2\n2 3\n3 0\n");
    const std::string campaign = "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) +
                                 "\nalgorithms = degree\nmodels = ic\nJ = 2\nsample_n = 4\nreport = no\noutput = out\n";
    write_file(d.path / "c.campaign", campaign);
    const run_result r =
        run_in(d.path, "mkfifo p.campaign && { cat c.campaign > p.campaign & } && timeout 30 " + q(QUENOR_SWEEP_BIN) + " p.campaign");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(d.path / "out" / "campaign.txt"), campaign);
}

// The sweep ends with its report beside results.csv: one page with a row
// per run, a failed run among them, the kept campaign file and a link to
// each record; "report = no" writes none, and a sweep without quenor-report
// beside it says so before running anything.
TEST(Sweep, TheReportIsWrittenBesideTheResults) {
    scratch_dir d;
    write_file(d.path / "g.txt", "4 4\n0 1\n1 2\n2 3\n3 0\n");
    const std::string campaign = "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) +
                                 "\nalgorithms = degree ris\nmodels = ic\nJ = 2 9\nsample_n = 4\n";
    write_file(d.path / "c.campaign", campaign);
    run_result r = sweep(d.path, "c.campaign");
    EXPECT_EQ(r.status, 1) << "J 9 is above the graph's 4 nodes: " << r.err;
    const std::string page = read_file(d.path / "c-runs" / "report.html");
    ASSERT_FALSE(page.empty()) << r.err;
    size_t rows = 0;
    for (size_t at = page.find("<tr class=\"run\">"); at != std::string::npos; at = page.find("<tr class=\"run\">", at + 1))
        ++rows;
    EXPECT_EQ(rows, 4u);
    EXPECT_NE(page.find("<td class=\"failed\">"), std::string::npos);
    EXPECT_NE(page.find("href=\"runs/ris-ic-seed1-J2/record.json\""), std::string::npos);
    EXPECT_EQ(read_file(d.path / "c-runs" / "campaign.txt"), campaign);
    EXPECT_EQ(page.find("http://"), std::string::npos) << "nothing from the network";
    // The same folder gives the same page.
    const fs::path report = fs::path(QUENOR_SWEEP_BIN).parent_path() / "quenor-report";
    run_result again = run_in(d.path, q(report) + " --out again.html c-runs");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(read_file(d.path / "again.html") == page) << "the second page differs";

    write_file(d.path / "n.campaign", campaign + "report = no\n");
    run_in(d.path, q(QUENOR_SWEEP_BIN) + " n.campaign");
    EXPECT_TRUE(fs::exists(d.path / "n-runs" / "results.csv"));
    EXPECT_FALSE(fs::exists(d.path / "n-runs" / "report.html"));

    fs::create_directories(d.path / "alone");
    fs::copy_file(QUENOR_SWEEP_BIN, d.path / "alone" / "quenor-sweep");
    run_result alone = run_in(d.path, q(d.path / "alone" / "quenor-sweep") + " c.campaign");
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("alone/quenor-report for the report"), std::string::npos) << alone.err;
    EXPECT_NE(alone.err.find("\"report = no\" goes without"), std::string::npos) << alone.err;
}

// A ris run gets its share of half the memory as --max-rr-bytes: the record
// shows it, and other algorithms get no such flag.
TEST(Sweep, RisRunsShareHalfTheMemory) {
    scratch_dir d;
    write_file(d.path / "g.txt", "4 4\n0 1\n1 2\n2 3\n3 0\n");
    write_file(d.path / "c.campaign", "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) +
                                          "\nalgorithms = ris degree\nmodels = ic\nJ = 2\nsample_n = 4\njobs = 2\n"
                                          "threads = 1\n");
    run_result r = sweep(d.path, "c.campaign");
    ASSERT_EQ(r.status, 0) << r.err;
    const unsigned long long share =
        (unsigned long long)sysconf(_SC_PHYS_PAGES) * (unsigned long long)sysconf(_SC_PAGESIZE) / 2 / 2;
    const std::string ris = read_file(d.path / "c-runs/runs/ris-ic-seed1-J2/record.json");
    EXPECT_NE(ris.find(std::to_string(share)), std::string::npos) << ris;
    EXPECT_EQ(read_file(d.path / "c-runs/runs/ris-ic-seed1-J2/command.txt").find("max-rr-bytes"),
              std::string::npos)
        << "the share is not part of the run's configuration";
}

// The help names every key, and the runner's real default.
TEST(Sweep, HelpListsTheKeysAndTheRunnersDefault) {
    run_result h = run_in(scratch_dir().path, q(QUENOR_SWEEP_BIN) + " --help");
    ASSERT_EQ(h.status, 0);
    for (const char* key : {"  graph ", "  graphs ", "  runner ", "  algorithms ", "  models ", "  J ", "  sample_n ",
                            "  jobs ", "  threads ", "  timeout ", "  output ", "  quenor ", "  nodes ", "  edges ",
                            "  select ", "  probabilities ", "  random_seeds ", "  budgets ", "  evaluate "})
        EXPECT_NE(h.out.find(key), std::string::npos) << key;
    EXPECT_NE(h.out.find("default:\n              select, unless a Quenor executable is named"), std::string::npos)
        << h.out;
    EXPECT_EQ(h.out.find("quenor (the default"), std::string::npos);
}

// A run that evaluates is two processes, one after the other: the timeout
// and a signal to the sweep end the selection too, and full coverage (a
// count, no seed set) leaves the evaluation columns empty.
TEST(Sweep, EvaluatingRunsEndWithTheirTimeoutOrSignal) {
    scratch_dir d;
    write_file(d.path / "g.txt", "4 4\n0 1\n1 2\n2 3\n3 0\n");
    fs::create_directories(d.path / "bin");
    fs::create_symlink(QUENOR_EVALUATE_BIN, d.path / "bin" / "quenor-evaluate");
    const std::string lists = "graph = g.txt\nselect = bin/quenor-select\nalgorithms = degree\nmodels = ic\nJ = 2 3\n"
                              "sample_n = 4\nevaluate = 10\njobs = 2\nthreads = 1\n";
    write_file(d.path / "bin" / "quenor-select", "#!/bin/sh\nexec sleep 33.75\n");
    fs::permissions(d.path / "bin" / "quenor-select", fs::perms::owner_all);
    auto none_left = [] {
        bool left = true;
        for (int i = 0; i < 200 && left; ++i) {
            left = std::system("pgrep -f 'slee[p] 33.75' >/dev/null") == 0;
            if (left) usleep(50000);
        }
        return !left;
    };
    write_file(d.path / "t.campaign", lists + "timeout = 0.5\n");
    run_result t = sweep(d.path, "t.campaign");
    EXPECT_EQ(t.status, 1);
    for (const auto& row : csv_rows(read_file(d.path / "t-runs" / "results.csv")))
        EXPECT_EQ(row.at("error").rfind("stopped after the timeout of 0.5 s", 0), 0u) << row.at("error");
    EXPECT_TRUE(none_left()) << "the selection ended with its run";

    write_file(d.path / "s.campaign", lists);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(d.path.c_str()) != 0) _exit(127);
        std::freopen("sweep.err", "w", stderr);
        execl(QUENOR_SWEEP_BIN, "quenor-sweep", "s.campaign", (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 200 && std::system("pgrep -f 'slee[p] 33.75' >/dev/null") != 0; ++i) usleep(50000);
    usleep(100000);
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 128 + SIGTERM);
    for (const auto& row : csv_rows(read_file(d.path / "s-runs" / "results.csv")))
        EXPECT_EQ(row.at("error"), "interrupted");
    EXPECT_TRUE(none_left());

    write_file(d.path / "f.campaign", "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) +
                                          "\nalgorithms = full-coverage\nmodels = ic\nJ = 2\nsample_n = 4\n"
                                          "evaluate = 10\n");
    run_result f = sweep(d.path, "f.campaign");
    ASSERT_EQ(f.status, 0) << f.err;
    const auto rows = csv_rows(read_file(d.path / "f-runs" / "results.csv"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("error"), "");
    EXPECT_EQ(rows[0].at("evaluated_mean"), "");
    EXPECT_FALSE(fs::exists(d.path / "f-runs/runs/full-coverage-ic-seed1-J2-samples4/evaluate.json"));
}
