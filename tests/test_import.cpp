// quenor-import on what real edge lists hold: a count header on the first
// line, a byte-order mark, old Mac line ends, loops and repeated edges, and
// files that already list both directions.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"
#include "core/errors.h"
#include "io/edge_list.h"

namespace fs = std::filesystem;

namespace {

run_result import_in(const fs::path& dir, const std::string& args) {
    return run_in(dir, q(QUENOR_IMPORT_BIN) + " " + args);
}

struct import_case {
    std::string flags, text;
    std::string graph, map;  // map: the raw ids in new-id order, one per line
    std::string err;
};

void run_cases(const std::vector<import_case>& cases) {
    for (const import_case& c : cases) {
        scratch_dir d;
        write_file(d.path / "in.txt", c.text);
        run_result r = import_in(d.path, c.flags + " in.txt out.txt ids.tsv");
        const std::string what = c.flags + " [" + c.text + "]";
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        int n = 0, m = 0;
        ASSERT_EQ(std::sscanf(c.graph.c_str(), "%d %d", &n, &m), 2);
        EXPECT_EQ(r.out, "nodes " + std::to_string(n) + "\nedges " + std::to_string(m) + "\n") << what;
        EXPECT_EQ(read_file(d.path / "out.txt"), c.graph) << what;
        std::string map = "new_id\traw_id\n";
        int id = 0;
        for (size_t b = 0; b < c.map.size();) {
            size_t e = c.map.find('\n', b);
            map += std::to_string(id++) + "\t" + c.map.substr(b, e - b) + "\n";
            b = e + 1;
        }
        EXPECT_EQ(read_file(d.path / "ids.tsv"), map) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

std::string skipped(const std::string& line, int no = 1) {
    return "quenor-import: in.txt:" + std::to_string(no) + ": \"" + line +
           "\" is the node and edge count of the rest; skipped as a header (--header edge keeps it).\n";
}

}  // namespace

TEST(ImportHeader, CountLineIsSkippedWithANoteAndOnlyThen) {
    const std::string lone =
        "quenor-import: in.txt: the first edge \"100 200\" is kept, though neither id occurs again; if it is a "
        "header, --header skip drops it.\n";
    run_cases({
        // Wiki-Vote: distinct ids of the rest, tab-separated.
        {"", "3\t2\n10 20\n20 30\n", "3  2\n0  1\n1  2\n", "10\n20\n30\n", skipped("3 2")},
        // NetHEPT: extra fields, N = the largest id + 1 (id 3 never occurs).
        {"", "5 2 0 0 1\n0 1\n2 4\n", "4  2\n0  1\n2  3\n", "0\n1\n2\n4\n", skipped("5 2 0 0 1")},
        // Comments before it; a header number that is an id of the rest gets
        // its place of first appearance there.
        {"", "# SNAP\n\n3 2\n5 3\n3 7\n", "3  2\n0  1\n1  2\n", "5\n3\n7\n", skipped("3 2", 3)},
        // Undirected: the line count, not the doubled edges.
        {"--undirected", "3 2\n1 2\n2 3\n", "3  4\n0  1\n1  0\n1  2\n2  1\n", "1\n2\n3\n", skipped("3 2")},
        {"--header edge", "3\t2\n10 20\n20 30\n", "5  3\n0  1\n2  3\n3  4\n", "3\n2\n10\n20\n30\n", ""},
        {"--header skip", "Nodes Edges\n1 2\n", "2  1\n0  1\n", "1\n2\n",
         "quenor-import: in.txt:1: \"Nodes Edges\" skipped as a header.\n"},
        {"--header=skip", "9 9\n1 2\n", "2  1\n0  1\n", "1\n2\n",
         "quenor-import: in.txt:1: \"9 9\" skipped as a header.\n"},
        // Counts that do not match: an edge, as is the only line of a file.
        {"", "3 5\n1 2\n2 3\n", "4  3\n0  1\n2  3\n3  0\n", "3\n5\n1\n2\n", ""},
        {"", "2 0\n", "2  1\n0  1\n", "2\n0\n", ""},
        // An edge whose ids occur nowhere else may be a header with wrong counts.
        {"", "100 200\n1 2\n2 3\n", "5  3\n0  1\n2  3\n3  4\n", "100\n200\n1\n2\n3\n", lone},
    });
}

TEST(ImportHeader, MalformedFirstLineIsToldFirstWhenNoHeader) {
    struct bad_case {
        std::string flags, text, err;
    };
    const std::vector<bad_case> cases = {
        {"", "15233 58891 0 0 1\n0 1\n", "in.txt:1: expected two node ids, found more fields"},
        {"", "2 1 x\n1 2 3\n", "in.txt:1: expected two node ids, found more fields"},
        {"--header edge", "2 1 0 0 1\n0 1\n2 3\n", "in.txt:1: expected two node ids, found more fields"},
        {"--header", "1 2\n", "--header takes auto, skip or edge, not \"in.txt\""},
        {"--header first", "1 2\n", "--header takes auto, skip or edge, not \"first\""},
        {"--header skip", "1 2\n", "in.txt holds no edges"},
    };
    for (const bad_case& c : cases) {
        scratch_dir d;
        write_file(d.path / "in.txt", c.text);
        run_result r = import_in(d.path, c.flags + " in.txt out.txt ids.tsv");
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(d.path / "out.txt"));
    }
}

TEST(ImportHeader, ReaderKeepsTheValuesOfTheRest) {
    struct row {
        std::string text;
        header_rule rule;
        uint64_t header_line;
        bool has_values;
        std::vector<double> values;
    };
    const std::vector<row> rows = {
        {"3 2\n1 2 0.5\n2 3 0.25\n", header_rule::detect, 1, true, {0.5, 0.25}},
        {"3 2\n1 2 0.5\n2 3 0.25\n", header_rule::edge, 0, false, {}},
        {"1 2 0.5\n2 3\n", header_rule::detect, 0, false, {}},
        {"1 2 0.5\n2 3 1\n", header_rule::detect, 0, true, {0.5, 1}},
        {"#\n4 1 7\n1 2 0.5\n", header_rule::skip, 2, true, {0.5}},
    };
    for (const row& r : rows) {
        scratch_dir d;
        write_file(d.path / "e.txt", r.text);
        edge_list_options opt;
        opt.header = r.rule;
        edge_list el = read_edge_list((d.path / "e.txt").string(), opt);
        EXPECT_EQ(el.header_line, r.header_line) << r.text;
        EXPECT_EQ(el.has_values, r.has_values) << r.text;
        if (r.has_values) {
            EXPECT_EQ(el.values, r.values) << r.text;
        }
    }
}

TEST(ImportText, ByteOrderMarkAndEveryLineEndRead) {
    const std::string graph = "3  3\n0  1\n1  2\n2  0\n", map = "1\n2\n3\n";
    run_cases({
        {"", "\xEF\xBB\xBF" "1 2\n2 3\n3 1\n", graph, map, ""},
        {"", "1 2\r2 3\r3 1\r", graph, map, ""},
        {"", "1 2\r\n2 3\r\n3 1", graph, map, ""},
        {"", "1 2\r2 3\n\r3 1\r\n", graph, map, ""},
        {"", "\xEF\xBB\xBF" "2 1\r5 6\r", "2  1\n0  1\n", "5\n6\n", skipped("2 1")},
    });
}

TEST(ImportText, LineNumbersCountEveryLineEnd) {
    struct bad_case {
        std::string text, err;
    };
    const std::vector<bad_case> cases = {
        {"1 2\rx 3\r", "in.txt:2: expected two non-negative integer node ids: \"x 3\"."},
        {"1 2\r\n\r\n2 3\r\n3\r\n", "in.txt:4: expected two node ids, found one: \"3\"."},
        {"1 2\r\r\r3\r", "in.txt:4: expected two node ids, found one"},
        {"1 2\n\xEF\xBB\xBF" "2 3\n", "in.txt:2: the line starts with a UTF-8 byte-order mark"},
    };
    for (const bad_case& c : cases) {
        scratch_dir d;
        write_file(d.path / "in.txt", c.text);
        run_result r = import_in(d.path, "in.txt out.txt ids.tsv");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }

    // A CR LF pair split between two reads of the input is one line end: the
    // first read is 2^20 bytes, and byte 2^20 - 1 is a CR.
    const int lines = 300000;
    for (const char* end : {"\r\n", "\r", "\n"}) {
        std::string t = "#\n";
        for (int i = 0; i < lines; ++i) t += std::string("1 2") + end;
        if (std::string(end) == "\r\n") {
            ASSERT_EQ(t[(1 << 20) - 1], '\r');
            ASSERT_EQ(t[1 << 20], '\n');
        }
        scratch_dir d;
        write_file(d.path / "in.txt", t + "x\n");
        run_result r = import_in(d.path, "in.txt out.txt ids.tsv");
        EXPECT_NE(r.err.find("in.txt:" + std::to_string(lines + 2) + ":"), std::string::npos) << r.err;
    }
}

TEST(ImportTally, LoopsRepeatsAndBothDirectionsAreTold) {
    const std::string both =
        "quenor-import: warning: in.txt already lists every edge in both directions, so with --undirected each one "
        "is written twice each way; leave --undirected out to write each line once.\n";
    run_cases({
        {"", "1 2\n1 2\n3 3\n", "3  3\n0  1\n0  1\n2  2\n", "1\n2\n3\n",
         "quenor-import: 1 self-loop, 1 repeated edge (Quenor keeps them; option 2 removes repeated edges).\n"},
        {"", "1 2\n2 3\n3 3\n3 3\n", "3  4\n0  1\n1  2\n2  2\n2  2\n", "1\n2\n3\n",
         "quenor-import: 2 self-loops, 1 repeated edge (Quenor keeps them; option 2 removes repeated edges).\n"},
        {"", "5 5\n5 6\n", "2  2\n0  0\n0  1\n", "5\n6\n", "quenor-import: 1 self-loop (Quenor keeps them).\n"},
        {"", "1 2\n2 1\n1 2\n1 2\n", "2  4\n0  1\n1  0\n0  1\n0  1\n", "1\n2\n",
         "quenor-import: 2 repeated edges (Quenor keeps them; option 2 removes repeated edges).\n"},
        {"", "1 2\n2 1\n", "2  2\n0  1\n1  0\n", "1\n2\n", ""},
        {"--undirected", "1 2\n2 1\n3 3\n", "3  5\n0  1\n1  0\n1  0\n0  1\n2  2\n", "1\n2\n3\n",
         both + "quenor-import: 1 self-loop, 1 repeated edge (Quenor keeps them; option 2 removes repeated edges).\n"},
        {"--undirected", "1 2\n2 1\n1 3\n", "3  6\n0  1\n1  0\n1  0\n0  1\n0  2\n2  0\n", "1\n2\n3\n",
         "quenor-import: 1 repeated edge (Quenor keeps them; option 2 removes repeated edges).\n"},
        {"--undirected", "1 2\n2 3\n", "3  4\n0  1\n1  0\n1  2\n2  1\n", "1\n2\n3\n", ""},
    });
}

// The outputs are written as one, or not at all: a name that reaches an
// input or the other output is refused before anything is written, and a
// write that fails leaves neither target behind.
TEST(ImportOutputs, SameFileRefusedAndFailedWritesLeaveNothing) {
    struct outputs_case {
        std::string args;
        std::string err;         // the whole of standard error
        std::vector<std::string> absent;  // files that must not exist afterwards
    };
    const std::string same = " are the same file; ";
    const std::vector<outputs_case> cases = {
        {"in.txt o.g ./o.g", "quenor-import: the graph file \"o.g\" and the id map \"./o.g\"" + same +
                                 "every output needs a file of its own.\n",
         {"o.g"}},
        {"in.txt o.g sub/../o.g", "quenor-import: the graph file \"o.g\" and the id map \"sub/../o.g\"" + same +
                                      "every output needs a file of its own.\n",
         {"o.g"}},
        {"in.txt ./in.txt m.tsv", "quenor-import: the edge list \"in.txt\" and the graph file \"./in.txt\"" + same +
                                      "an output must not replace an input.\n",
         {"m.tsv"}},
        {"in.txt o.g link.txt", "quenor-import: the edge list \"in.txt\" and the id map \"link.txt\"" + same +
                                    "an output must not replace an input.\n",
         {"o.g"}},
        {"in.txt o.g /dev/full", "quenor-import: cannot write /dev/full: No space left on device.\n", {"o.g"}},
        {"in.txt /dev/full m.tsv", "quenor-import: cannot write /dev/full: No space left on device.\n", {"m.tsv"}},
        {"in.txt o.g missing/m.tsv", "quenor-import: cannot write missing/m.tsv.\n", {"o.g"}},
        {"in.txt o.g sub", "quenor-import: cannot write sub.\n", {"o.g"}},
        // The counts on standard output are part of the run.
        {"{ in.txt o.g m.tsv >/dev/full; }",
         "quenor-import: cannot write standard output: No space left on device.\n", {"o.g", "m.tsv"}},
    };
    const std::string text = "1 2\n2 3\n";
    for (const outputs_case& c : cases) {
        scratch_dir d;
        write_file(d.path / "in.txt", text);
        fs::create_directory(d.path / "sub");
        fs::create_symlink("in.txt", d.path / "link.txt");
        std::string cmd = c.args[0] == '{' ? "{ " + q(QUENOR_IMPORT_BIN) + c.args.substr(1) : q(QUENOR_IMPORT_BIN) + " " + c.args;
        run_result r = run_in(d.path, cmd);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(read_file(d.path / "in.txt"), text) << c.args;
        for (const std::string& f : c.absent) EXPECT_FALSE(fs::exists(d.path / f)) << c.args << ": " << f;
        for (const auto& e : fs::directory_iterator(d.path))
            EXPECT_NE(e.path().filename().string().rfind(".quenor-", 0), 0u) << c.args << ": " << e.path();
    }
}

// A command line without a file the program needs names it, as a missing flag
// is named, rather than printing the usage.
TEST(ImportArguments, AMissingOrExtraFileIsNamed) {
    scratch_dir d;
    const struct {
        std::string command, message;
    } cases[] = {
        {q(QUENOR_IMPORT_BIN), "quenor-import: <edge list>, <graph file> and <id map file> are missing (see --help).\n"},
        {q(QUENOR_IMPORT_BIN) + " in.txt g.txt", "quenor-import: <id map file> is missing (see --help).\n"},
        {q(QUENOR_IMPORT_BIN) + " in.txt g.txt ids.txt more.txt",
         "quenor-import: \"more.txt\" is one argument too many: it takes 3 files (see --help).\n"},
        {q(QUENOR_IMPORT_BIN) + " --binary in.txt",
         "quenor-import: <graph store> and <id map file> are missing (see --binary --help).\n"},
        {q(QUENOR_SWEEP_BIN), "quenor-sweep: <campaign file> is missing (see --help).\n"},
        {q(QUENOR_SWEEP_BIN) + " --quenor", "quenor-sweep: --quenor needs a value (see --help).\n"},
        {q(QUENOR_SWEEP_BIN) + " c.campaign --progress", "quenor-sweep: --progress needs a value (see --help).\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run_in(d.path, c.command);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.err, c.message) << c.command;
        EXPECT_EQ(r.out, "") << c.command;
    }
}
