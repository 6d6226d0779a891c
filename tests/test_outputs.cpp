// Outputs that lose nothing: a set of outputs is written as one, files that
// are one are told apart from files that are not, and the temporary files of
// a process killed by SIGINT, SIGTERM or SIGHUP go with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"
#include "core/errors.h"
#include "io/output_paths.h"
#include "io/safe_output.h"

namespace fs = std::filesystem;
using namespace quenor;

namespace {

std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".quenor-", 0) == 0) found.push_back(e.path().string());
    return found;
}

}  // namespace

TEST(OutputSet, CommitsAllOrNone) {
    scratch_dir d;
    const fs::path a = d.path / "a.txt", b = d.path / "b.txt";
    write_file(a, "old a\n");
    {
        output_set outs;
        so_write(outs.add(a.string()), "new a\n");
        so_write(outs.add("/dev/full"), "never fits\n");
        EXPECT_THROW(outs.commit(), error);
        EXPECT_TRUE(temporaries(d.path).empty());
    }
    EXPECT_EQ(read_file(a), "old a\n");
    {
        output_set outs;
        so_write(outs.add(a.string()), "new a\n");
        EXPECT_TRUE(temporaries(d.path).size() == 1);
        EXPECT_THROW(outs.add((d.path / "missing" / "b.txt").string()), error);
        EXPECT_TRUE(temporaries(d.path).empty());
    }
    {
        output_set outs;
        so_write(outs.add(a.string()), "new a\n");
        so_write(outs.add(b.string()), "new b\n");
        // Nothing is in place before the commit.
        EXPECT_EQ(read_file(a), "old a\n");
        EXPECT_FALSE(fs::exists(b));
        outs.commit();
    }
    EXPECT_EQ(read_file(a), "new a\n");
    EXPECT_EQ(read_file(b), "new b\n");
    EXPECT_TRUE(temporaries(d.path).empty());
    {
        output_set outs;
        so_write(outs.add(b.string()), "dropped\n");
    }  // never committed
    EXPECT_EQ(read_file(b), "new b\n");
    EXPECT_TRUE(temporaries(d.path).empty());
}

TEST(OutputSet, SameFileByIdentity) {
    scratch_dir d;
    write_file(d.path / "x", "x\n");
    fs::create_directory(d.path / "sub");
    fs::create_symlink("x", d.path / "to_x");
    fs::create_hard_link(d.path / "x", d.path / "hard_x");
    const std::string p = d.path.string();
    struct pair_case {
        std::string a, b;
        bool same;
    };
    const std::vector<pair_case> cases = {
        {p + "/x", p + "/./x", true},          {p + "/x", p + "/to_x", true},
        {p + "/x", p + "/hard_x", true},       {p + "/x", p + "/sub/../x", true},
        {p + "/new", p + "/sub/../new", true}, {p + "/new", p + "/sub/new", false},
        {p + "/x", p + "/new", false},         {"/dev/null", "/dev/null", false},
        {"-", "-", false},
    };
    for (const pair_case& c : cases) EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_NO_THROW(check_distinct_files("t", {{"--graph", p + "/x", false}, {"--seeds", p + "/to_x", false}}));
    try {
        check_distinct_files("t", {{"--graph", p + "/x", false}, {"--json", p + "/new", true},
                                   {"--seeds-out", p + "/sub/../new", true}});
        ADD_FAILURE() << "two outputs that are one file passed";
    } catch (const error& e) {
        EXPECT_EQ(std::string(e.what()), "t: --json \"" + p + "/new\" and --seeds-out \"" + p +
                                             "/sub/../new\" are the same file; every output needs a file of its own.\n");
    }
}

TEST(OutputSet, StandardOutputFailureIsTold) {
    EXPECT_EXIT(
        {
            if (!std::freopen("/dev/full", "w", stdout)) std::_Exit(3);
            std::fputs("a record\n", stdout);
            try {
                check_standard_output("prog");
            } catch (const error& e) {
                std::fputs(e.what(), stderr);
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "prog: cannot write standard output: No space left on device.");
}

// Killed while writing, a process takes its temporary files with it, and its
// status is still the signal's.
TEST(OutputSet, EndingSignalsRemoveTemporaries) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        scratch_dir d;
        const std::string target = (d.path / "out.txt").string();
        auto killed_while_writing = [&] {
            safe_output a;
            safe_output b;
            if (!so_open(a, target) || !so_open(b, (d.path / "other.txt").string())) std::_Exit(3);
            so_write(a, std::string(1 << 17, 'x'));
            if (temporaries(d.path).size() != 2) std::_Exit(4);
            kill(getpid(), sig);
            std::_Exit(5);
        };
        EXPECT_EXIT(killed_while_writing(), testing::KilledBySignal(sig), "");
        EXPECT_TRUE(temporaries(d.path).empty()) << strsignal(sig);
        EXPECT_FALSE(fs::exists(target));
    }
}

// The research front ends' outputs: one that would replace an input or
// another output is refused before anything is read, one that cannot be
// written fails before the work, and a run that fails writes none of them.
TEST(OutputSet, ResearchRunsWriteAllTheirOutputsOrNone) {
    scratch_dir d;
    write_file(d.path / "el.txt", "0 1\n1 2\n2 3\n");
    write_file(d.path / "s.txt", "0\n");
    const std::vector<std::string> select = {"--graph", "el.txt", "--model", "ic", "--algorithm", "degree",
                                             "--samples", "3", "--target", "2"};
    const std::vector<std::string> evaluate = {"--graph", "el.txt", "--model", "ic", "--samples", "10"};
    struct row {
        bool select;
        std::vector<std::string> args;
        std::string redirect;  // of standard output
        std::string message;
    };
    const std::vector<row> rows = {
        {true, {"--json", "el.txt"}, "", "quenor-select: --graph \"el.txt\" and --json \"el.txt\" are the same file"},
        {true, {"--json", "a.json", "--seeds-out", "./a.json"}, "",
         "quenor-select: --json \"a.json\" and --seeds-out \"./a.json\" are the same file"},
        {true, {"--json", "/dev/full", "--seeds-out", "s.out"}, "", "quenor-select: cannot write /dev/full"},
        {true, {"--json", "no/such/dir/r.json", "--seeds-out", "s.out"}, "", "quenor-select: --json: cannot write"},
        {true, {"--json", ".", "--seeds-out", "s.out"}, "", "quenor-select: --json: cannot write"},
        {true, {"--json", "-", "--seeds-out", "s.out"}, "> /dev/full",
         "quenor-select: cannot write standard output"},
        {false, {"--seeds", "s.txt", "--json", "./s.txt"}, "",
         "quenor-evaluate: --json \"./s.txt\" and --seeds \"s.txt\" are the same file"},
        {false, {"--seed-list", "0", "--json", "-"}, "> /dev/full", "quenor-evaluate: cannot write standard output"},
    };
    for (const row& r : rows) {
        std::vector<std::string> args = r.select ? select : evaluate;
        args.insert(args.end(), r.args.begin(), r.args.end());
        std::string cmd = "cd " + q(d.path) + " && '" + (r.select ? QUENOR_SELECT_BIN : QUENOR_EVALUATE_BIN) + "'";
        for (const std::string& a : args) cmd += " '" + a + "'";
        cmd += " " + (r.redirect.empty() ? std::string(">/dev/null") : r.redirect) + " 2>.err";
        const int st = std::system(cmd.c_str());
        const std::string err = read_file(d.path / ".err");
        EXPECT_EQ(WEXITSTATUS(st), 1) << r.message;
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(d.path / "s.out")) << r.message;
        EXPECT_FALSE(fs::exists(d.path / "a.json")) << r.message;
        EXPECT_EQ(read_file(d.path / "el.txt"), "0 1\n1 2\n2 3\n");
        EXPECT_EQ(read_file(d.path / "s.txt"), "0\n");
        EXPECT_TRUE(temporaries(d.path).empty()) << r.message;
    }
}

// No writer of any program replaces one of its inputs, whether the output
// names the input itself, reaches it through a symbolic link, or the input
// is standard input redirected from that file: the run is refused before
// anything is written, and the input keeps its bytes.
TEST(OutputSet, NoWriterReplacesAnInput) {
    const std::string text = "0 1\n1 2\n2 0\n";
    const std::string imp = q(QUENOR_IMPORT_BIN), sel = q(QUENOR_SELECT_BIN), eva = q(QUENOR_EVALUATE_BIN);
    const std::string select = " --model ic --algorithm degree --samples 3 --target 1";
    const std::string evaluate = " --model ic --samples 3 --seed-list 0";
    struct row {
        std::string command;
        std::string message;  // part of standard error
    };
    const std::vector<row> rows = {
        {imp + " --binary g.txt g.txt m.tsv", "the input \"g.txt\" and the graph store \"g.txt\""},
        {imp + " --binary g.txt s.qs g.txt", "the input \"g.txt\" and the id map \"g.txt\""},
        {imp + " --binary g.txt link.txt m.tsv", "the input \"g.txt\" and the graph store \"link.txt\""},
        {imp + " --binary - s.qs g.txt < g.txt", "the input (standard input) and the id map \"g.txt\""},
        {imp + " - o.txt g.txt < g.txt", "the edge list (standard input) and the id map \"g.txt\""},
        {imp + " - link.txt m.tsv < g.txt", "the edge list (standard input) and the graph file \"link.txt\""},
        {sel + " --graph - --json g.txt" + select + " < g.txt", "--graph (standard input) and --json \"g.txt\""},
        {sel + " --graph g.txt --seeds-out link.txt" + select, "--graph \"g.txt\" and --seeds-out \"link.txt\""},
        {sel + " --graph - --export-probabilities link.txt" + select + " < link.txt",
         "--graph (standard input) and --export-probabilities \"link.txt\""},
        {sel + " --graph g.txt --json -" + select + " >> g.txt", "--graph \"g.txt\" and --json (standard output)"},
        {eva + " --graph - --json g.txt" + evaluate + " < g.txt", "--graph (standard input) and --json \"g.txt\""},
        {eva + " --graph g.txt --json link.txt" + evaluate, "--graph \"g.txt\" and --json \"link.txt\""},
        {q(QUENOR_SWEEP_BIN) + " sweep.txt", "the graph \"" /* the campaign's absolute path */},
    };
    for (const row& r : rows) {
        scratch_dir d;
        write_file(d.path / "g.txt", text);
        fs::create_symlink("g.txt", d.path / "link.txt");
        // A campaign whose results file is its graph.
        write_file(d.path / "sweep.txt", "graph = results.csv\noutput = .\nalgorithms = degree\nmodels = ic\nJ = 1\n"
                                         "sample_n = 1\n");
        fs::create_symlink("g.txt", d.path / "results.csv");
        const int st = std::system(("cd " + q(d.path) + " && " + r.command + " 2>.err").c_str());
        const std::string err = read_file(d.path / ".err");
        EXPECT_EQ(WEXITSTATUS(st), 1) << r.command;
        EXPECT_NE(err.find(r.message), std::string::npos) << r.command << "\n" << err;
        EXPECT_NE(err.find("an output must not replace an input."), std::string::npos) << err;
        EXPECT_EQ(read_file(d.path / "g.txt"), text) << r.command;
        EXPECT_TRUE(temporaries(d.path).empty()) << r.command;
    }
}

// A disk that fills up while a graph is written: every writer, the mapped
// store writers as well as the text ones, stops with status 1 and the
// system's reason, leaves no temporary file, and the file a previous run
// wrote stays as it was. A small tmpfs is the full disk where this process
// may mount one (root); elsewhere a file size limit stands in for it (the
// reason is then "File too large").
TEST(OutputSet, FullDiskIsToldAndLeavesNothing) {
    scratch_dir d;
    const fs::path full = d.path / "full";
    fs::create_directory(full);
    const bool mounted =
        std::system(("mount -t tmpfs -o size=64k quenor-test " + q(full) + " 2>/dev/null").c_str()) == 0;
    struct unmount {
        std::string dir;
        bool on;
        ~unmount() {
            if (on && std::system(("umount " + dir).c_str()) != 0) std::fprintf(stderr, "cannot unmount %s\n", dir.c_str());
        }
    } guard{q(full), mounted};
    // Beyond 64 KiB: the limit, under the shell's ulimit in 1 KiB blocks, with
    // SIGXFSZ ignored so that the write fails instead.
    const std::string limit = mounted ? "" : "trap '' XFSZ; ulimit -f 64; ";
    const std::string gen = q(QUENOR_GENERATE_BIN) + " --kind er --edges 40000 --log2-nodes 12 --seed 3 --output ";
    ASSERT_EQ(std::system((gen + q(d.path / "big.txt")).c_str()), 0);
    write_file(full / "old.qs", "what an earlier run wrote\n");
    const std::vector<std::string> commands = {
        gen + "old.qs --binary",
        gen + "old.qs",
        q(QUENOR_IMPORT_BIN) + " --binary ../big.txt old.qs m.tsv",
        q(QUENOR_IMPORT_BIN) + " ../big.txt old.qs m.tsv",
    };
    for (const std::string& c : commands) {
        const int st = std::system(("cd " + q(full) + " && " + limit + c + " >/dev/null 2>../.err").c_str());
        const std::string err = read_file(d.path / ".err");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << c << ": status " << st << "\n" << err;
        EXPECT_NE(err.find(mounted ? "No space left on device" : "File too large"), std::string::npos) << c << "\n" << err;
        EXPECT_NE(err.find("old.qs"), std::string::npos) << c << "\n" << err;
        EXPECT_EQ(read_file(full / "old.qs"), "what an earlier run wrote\n") << c;
        EXPECT_FALSE(fs::exists(full / "m.tsv")) << c;
        EXPECT_TRUE(temporaries(full).empty()) << c;
    }
}
