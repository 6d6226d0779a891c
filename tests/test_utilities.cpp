/*
 * Checks the edge-list tools and the output writer beneath them. Options 2 and 3 run as child
 * processes through run_quenor on files laid out in a scratch directory, while
 * power_law_preprocess and the so_* calls run inside the test process. Expected results are either
 * written out by hand or computed by ref_remove and ref_sample, slow list-based models of the same
 * algorithms. Many tests compare the whole directory with dir_files, so a leftover temporary file
 * or a changed input fails them as well. Random sampling is predictable because the tests start
 * from the same rng_default state as a new process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <random>

#include "core/random.h"
#include "io/safe_output.h"
#include "test_util.h"
#include "io/utilities.h"

namespace fs = std::filesystem;

namespace {

using files_t = std::map<std::string, std::string>;
using edges_t = std::vector<std::pair<int, int>>;

// Names may contain subdirectories, which are created first; for a plain name the parent is dir
// itself and nothing is created.
void put_files(const fs::path& dir, const files_t& files) {
    for (const auto& [name, text] : files) {
        fs::create_directories((dir / name).parent_path());
        write_file(dir / name, text);
    }
}

// Every regular file under dir (relative name -> content).
files_t dir_files(const fs::path& dir) {
    files_t out;
    // Entries that are not regular files are skipped. This matters for the pipe test, where
    // reading a FIFO with no writer would block.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path());
    return out;
}

// On a shared name b wins, so a test can state its result as "the inputs, except for these files".
// The first map is taken by value and the caller's copy stays as it was.
files_t merged(files_t a, const files_t& b) {
    for (const auto& [k, v] : b) a[k] = v;
    return a;
}

// Input format: a header with node and edge counts, then one pair per line, repeats included in
// the count.
std::string graph_text(int n, const edges_t& edges) {
    std::string s = std::to_string(n) + " " + std::to_string(edges.size()) + "\n";
    for (auto [u, v] : edges) s += std::to_string(u) + " " + std::to_string(v) + "\n";
    return s;
}

// Two spaces between the numbers, unlike graph_text, because results are compared byte for byte
// with what the tools write.
std::string line(long long a, long long b) { return std::to_string(a) + "  " + std::to_string(b) + "\n"; }

// Repeated-edge removal as a linked list with a linear scan per edge.
std::string ref_remove(int n, const edges_t& edges) {
    // A new head goes to the front of its node's list, so the output shows first appearances in
    // reverse: 0 1, 0 2, 0 1 gives 0 2 and then 0 1. A repeat neither moves the earlier entry nor
    // raises kept.
    std::vector<std::vector<int>> lists((size_t)n);
    int kept = 0;
    for (auto [u, v] : edges) {
        auto& l = lists[(size_t)u];
        if (std::find(l.begin(), l.end(), v) == l.end()) l.insert(l.begin(), v), ++kept;
    }
    std::string s = line(n, kept);
    for (int u = 0; u < n; ++u)
        for (int v : lists[(size_t)u]) s += line(u, v);
    return s;
}

// The generator of a fresh process and rand_i on it.
struct ref_rng {
    // The state advances across calls, so one object has to serve the cases of a run in the order
    // the program handles them.
    rng_t g = rng_default();
    int rand_i(int lo, int hi) {
        // A one-value range consumes no draw. Drawing here would shift the numbers seen by later
        // cases.
        if (hi == lo) return lo;
        return lo + (int)((uint32_t)rng_next(g) % (uint32_t)(hi - lo + 1));
    }
};

// Connected sampling with linked lists (front insertion) and a plain queue.
std::string ref_sample(ref_rng& rng, int n, float r, const edges_t& edges) {
    // The product is taken in double from a float ratio: 10 * 0.7f is about 6.9999999 and
    // truncates to 6, whereas a float product would round to 7.
    const int expect = (int)((double)n * (double)r);
    // in[u] holds the heads of u's edges, last read first, so the walk follows edges forwards. out
    // is indexed by sample number, the position at which a node entered the queue.
    std::vector<std::vector<int>> in((size_t)n), out((size_t)expect);
    for (auto [u, v] : edges) in[(size_t)u].insert(in[(size_t)u].begin(), v);
    std::vector<int> tag((size_t)n, -1), que((size_t)n);
    int rear = 0, sta = 0, cnt = 0;
    bool full = false;
    while (rear < expect) {
        int s;
        // Redraws until an unsampled node turns up. This ends because rear < expect <= n leaves at
        // least one, which needs a ratio of at most 1.
        do s = rng.rand_i(0, n - 1);
        while (tag[(size_t)s] != -1);
        que[(size_t)rear] = s;
        tag[(size_t)s] = rear++;
        // A start node that fills the sample leaves before the expansion below, so its edges are
        // not recorded.
        if (rear >= expect) break;
        // sta is not reset between start nodes; it resumes at the new start node, the first entry
        // not yet expanded.
        for (; sta != rear; ++sta) {
            for (int c : in[(size_t)que[(size_t)sta]]) {
                // Once full, no node is added, but the rest of the queue is still expanded so that
                // edges between sampled nodes are recorded.
                if (tag[(size_t)c] == -1 && !full) {
                    que[(size_t)rear] = c;
                    tag[(size_t)c] = rear++;
                    full = rear >= expect;
                }
                // Tested after the possible insertion above, so an edge to a node just added
                // counts too. Self-loops and repeated edges are kept, and front insertion reverses
                // the order once more.
                if (tag[(size_t)c] != -1) out[(size_t)sta].insert(out[(size_t)sta].begin(), tag[(size_t)c]), ++cnt;
            }
        }
    }
    std::string s = line(expect, cnt);
    for (int i = 0; i < expect; ++i)
        for (int v : out[(size_t)i]) s += line(i, v);
    return s;
}

edges_t random_edges(std::mt19937& mt, int n, int m) {
    edges_t e;
    // The distribution below needs a non-empty range, which n = 0 would not give.
    if (n == 0) return e;
    std::uniform_int_distribution<int> node(0, n - 1);
    for (int i = 0; i < m; ++i) {
        int u = node(mt);
        // Mostly short hops so that repeated edges and self-loops are common.
        int v = mt() % 3 ? (u + (int)(mt() % 3)) % n : node(mt);
        e.push_back({u, v});
    }
    return e;
}

// The first value a new process draws. Taken modulo the node count, it tells a test which start
// node to expect.
int first_draw() {
    rng_t g = rng_default();
    return rng_next(g);
}

// Runs f with the working directory set to dir.
template <typename F>
void in_dir(const fs::path& dir, F f) {
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::path old = fs::current_path();
    fs::current_path(dir);
    f();
    fs::current_path(old);
}

}  // namespace

// ---------------------------------------------------------------------------
// Option 2

TEST(RemoveMultipleEdges, KeepsFirstAppearancesInListOrder) {
    struct row {
        const char* what;
        std::string in, out;
    };
    // In the octal and hexadecimal row, 0xf 010 and 017 8 are both the edge 15 8, so one of them
    // remains.
    const std::vector<row> rows = {
        {"worked example", "3 4\n0 1\n0 2\n0 1\n2 0\n", "3  3\n0  2\n0  1\n2  0\n"},
        {"all distinct: reverse input order", "3 3\n1 2 1 0 0 2\n", "3  3\n0  2\n1  0\n1  2\n"},
        {"edge repeated k times", "2 4\n0 1\n0 1\n0 1\n0 1\n", "2  1\n0  1\n"},
        {"both directions stay", "2 2\n0 1\n1 0\n", "2  2\n0  1\n1  0\n"},
        {"self-loop repeated", "3 3\n2 2\n1 2\n2 2\n", "3  2\n1  2\n2  2\n"},
        {"nodes without edges keep the count", "6 1\n5 0\n", "6  1\n5  0\n"},
        {"no edges", "4 0\n", "4  0\n"},
        {"no nodes", "0 0\n", "0  0\n"},
        {"octal and hexadecimal ids", "0x10 2\n0xf 010\n017 8\n", "16  1\n15  8\n"},
        {"only the announced pairs are read", "3 1\n0 1\n1 2\n", "3  1\n0  1\n"},
    };
    scratch_dir d;
    std::string ctl;
    files_t in;
    // The rows become cases of a single control file, so one run covers them all. Each file name
    // in it follows a filler word, here "label", elsewhere "a" or "i".
    for (size_t i = 0; i < rows.size(); ++i) {
        in["g" + std::to_string(i)] = rows[i].in;
        ctl += "label g" + std::to_string(i) + " label o" + std::to_string(i) + "\n";
    }
    in["remove_multiple_edges_config.txt"] = ctl;
    put_files(d.path, in);
    run_result r = run_quenor(d.path, {"2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(read_file(d.path / ("o" + std::to_string(i))), rows[i].out) << rows[i].what;
}

TEST(RemoveMultipleEdges, MatchesLinearScanOnRandomMultigraphs) {
    std::mt19937 mt(7);
    scratch_dir d;
    std::string ctl;
    std::vector<std::string> expected;
    for (int c = 0; c < 20; ++c) {
        int n = 1 + (int)(mt() % 40);
        edges_t e = random_edges(mt, n, (int)(mt() % 300));
        write_file(d.path / ("g" + std::to_string(c)), graph_text(n, e));
        // Cases are separated by a space rather than a newline, so this also checks that line
        // breaks in the control file do not matter.
        ctl += "i g" + std::to_string(c) + " o o" + std::to_string(c) + " ";
        expected.push_back(ref_remove(n, e));
    }
    write_file(d.path / "remove_multiple_edges_config.txt", ctl);
    run_result r = run_quenor(d.path, {"2"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int c = 0; c < 20; ++c) EXPECT_EQ(read_file(d.path / ("o" + std::to_string(c))), expected[(size_t)c]);
}

TEST(RemoveMultipleEdges, OutputMayNameItsInputOrAnEarlierOutput) {
    scratch_dir d;
    // The second case writes h.txt's graph to o.txt and the third replaces it, so o.txt must end
    // up with three nodes, not two.
    const files_t in = {
        {"remove_multiple_edges_config.txt", "a g.txt b g.txt\na h.txt b o.txt\na g.txt b o.txt\n"},
        {"g.txt", "3 3\n0 1\n0 1\n1 2\n"},
        {"h.txt", "2 1\n1 0\n"},
    };
    put_files(d.path, in);
    run_result r = run_quenor(d.path, {"2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // g.txt was rewritten in place, and the third case read the new g.txt.
    EXPECT_EQ(dir_files(d.path), merged(in, {{"g.txt", "3  2\n0  1\n1  2\n"}, {"o.txt", "3  2\n0  1\n1  2\n"}}));
}

// ---------------------------------------------------------------------------
// Option 3

TEST(SampleGraph, WorkedExampleAfterARatioThatDrawsNothing) {
    // The worked example starts at node 0; relabel it so that node 0 is the
    // node a fresh generator draws first among 4.
    ASSERT_EQ(first_draw() % 4, 3);
    scratch_dir d;
    // Ratio 0 gives an expected size of 0 and must consume no draw; otherwise the second case
    // would not start from the first value, node 3.
    const files_t in = {
        {"sample_graph_config.txt", "n 4 r 0 i g.txt o z.txt\nn 4 r 0.75 i g.txt o s.txt\n"},
        {"g.txt", "4 5\n3 1\n3 2\n1 2\n2 3\n0 3\n"},
    };
    put_files(d.path, in);
    run_result r = run_quenor(d.path, {"3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Handling case #1...\nHandling case #2...\n");
    EXPECT_EQ(r.err, "");
    // Start node 3 becomes 0. Its heads are visited last read first, so 2 becomes 1 and 1 becomes
    // 2, which fills the sample of 3 and leaves node 0 out. Edges 3 2, 3 1, 2 3 and 1 2 then
    // appear as 0 1, 0 2, 1 0 and 2 1.
    EXPECT_EQ(dir_files(d.path), merged(in, {{"z.txt", "0  0\n"}, {"s.txt", "3  4\n0  2\n0  1\n1  0\n2  1\n"}}));
}

TEST(SampleGraph, ExpectedSizeUsesTheSinglePrecisionRatio) {
    struct row {
        int n;
        const char* ratio;
        int expect;
    };
    const std::vector<row> rows = {{10, "0.7", 6}, {100, "0.29", 28}, {10, "0.3", 3},  {10, "0", 0},
                                   {10, "1", 10},  {7, "0.99", 6},    {1, "1.0", 1}, {0, "1", 0}};
    scratch_dir d;
    std::string ctl;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string g = "e" + std::to_string(i);
        write_file(d.path / g, std::to_string(rows[i].n) + " 0\n");
        ctl += "n " + std::to_string(rows[i].n) + " r " + rows[i].ratio + " i " + g + " o o" + std::to_string(i) + "\n";
    }
    write_file(d.path / "sample_graph_config.txt", ctl);
    run_result r = run_quenor(d.path, {"3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A graph without edges: every sampled node is a start node.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(read_file(d.path / ("o" + std::to_string(i))), line(rows[i].expect, 0)) << rows[i].ratio;
}

TEST(SampleGraph, LastStartNodeIsNotExpanded) {
    // Start at the sink s; the other node o enters as the second start node
    // and fills the sample, so its edge o -> s is not recorded.
    int s = first_draw() % 2, o = 1 - s;
    scratch_dir d;
    // Expanding o would record both copies of its edge and give "2  2".
    put_files(d.path, {{"sample_graph_config.txt", "n 2 r 1 i g o out"}, {"g", graph_text(2, {{o, s}, {o, s}})}});
    run_result r = run_quenor(d.path, {"3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(d.path / "out"), "2  0\n");
}

TEST(SampleGraph, MatchesReferenceOnRandomMultigraphs) {
    // Cases share the generator, so one run checks the draws across cases too.
    std::mt19937 mt(11);
    const char* ratios[] = {"0", "0.1", "0.3", "0.5", "0.7", "0.75", "0.9", "1"};
    ref_rng rng;
    scratch_dir d;
    std::string ctl, out;
    std::vector<std::string> expected;
    for (int c = 0; c < 40; ++c) {
        // At least one node, since the edge count below is taken modulo 3 * n.
        int n = 1 + (int)(mt() % 30);
        edges_t e = random_edges(mt, n, (int)(mt() % (3 * n)));
        const char* ratio = ratios[mt() % 8];
        write_file(d.path / ("g" + std::to_string(c)), graph_text(n, e));
        ctl += "n " + std::to_string(n) + " r " + ratio + " i g" + std::to_string(c) + " o o" + std::to_string(c) + "\n";
        // Must be called in control file order, because each call advances rng just as the
        // program's own case does.
        expected.push_back(ref_sample(rng, n, std::strtof(ratio, nullptr), e));
        out += "Handling case #" + std::to_string(c + 1) + "...\n";
    }
    write_file(d.path / "sample_graph_config.txt", ctl);
    run_result r = run_quenor(d.path, {"3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out);
    for (int c = 0; c < 40; ++c) EXPECT_EQ(read_file(d.path / ("o" + std::to_string(c))), expected[(size_t)c]) << c;
}

TEST(SampleGraph, OutputMayNameItsInputOrAnEarlierOutput) {
    // Whatever the start node, ratio 1 on a 2-cycle gives the same graph.
    scratch_dir d;
    // The second case samples a single node into x, and the third must replace that with the full
    // cycle read from the rewritten g.
    const files_t in = {
        {"sample_graph_config.txt", "n 2 r 1 i g o g\nn 2 r 0.5 i g o x\nn 2 r 1 i g o x\n"},
        {"g", "2 2\n0 1\n1 0\n"},
    };
    put_files(d.path, in);
    run_result r = run_quenor(d.path, {"3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir_files(d.path), merged(in, {{"g", "2  2\n0  1\n1  0\n"}, {"x", "2  2\n0  1\n1  0\n"}}));
}

// ---------------------------------------------------------------------------
// Empty control files of options 2 and 3 (rejected inputs: test_rejections.cpp)

TEST(Utilities, EmptyControlFilesWriteNothing) {
    for (const char* opt : {"2", "3"}) {
        scratch_dir d;
        // A control file holding only white space and one of zero length both mean no cases.
        const files_t in = {{"remove_multiple_edges_config.txt", " \n"}, {"sample_graph_config.txt", ""}};
        put_files(d.path, in);
        run_result r = run_quenor(d.path, {opt});
        EXPECT_EQ(r.status, 0) << opt;
        EXPECT_EQ(r.out + r.err, "") << opt;
        EXPECT_EQ(dir_files(d.path), in) << opt;
    }
}

// ---------------------------------------------------------------------------
// Power-law edge lists (reached by direct call only)

TEST(PowerLawPreprocess, ShiftsIdsAndAddsTheHeader) {
    scratch_dir d;
    // Each id drops by one and the word between the ids is ignored. Ids are not checked against n:
    // in b, 1 -> 0 becomes 0 -1, and 0x10 with 010 becomes 15 7 although n is 7. The last case
    // writes over its own input.
    const files_t in = {
        {"power_law_graph_config.txt", "n 3 i a o a.out\nn 5 i empty o e.out\nn 7 i b o b.out\nn 2 i c o c\n"},
        {"a", "1 x 2\n2 x 3\n3 x 1\n"},
        {"empty", ""},
        {"b", "1 -> 0\n0x10 any-word 010\n"},
        {"c", "2 - 2"},
    };
    put_files(d.path, in);
    std::string out;
    // The function runs in this process and finds its files by relative name, hence the change of
    // directory and the capture of standard output.
    in_dir(d.path, [&] { out = capture_stdout([] { power_law_preprocess(); }); });
    EXPECT_EQ(out, "Handling Case #1.\nHandling Case #2.\nHandling Case #3.\nHandling Case #4.\n");
    EXPECT_EQ(dir_files(d.path), merged(in, {{"a.out", "3  3\n0  1\n1  2\n2  0\n"},
                                             {"e.out", "5  0\n"},
                                             {"b.out", "7  2\n0  -1\n15  7\n"},
                                             {"c", "2  1\n1  1\n"}}));
}

TEST(PowerLawPreprocess, EmptyControlFileWritesNothing) {
    scratch_dir d;
    put_files(d.path, {{"power_law_graph_config.txt", "\n"}});
    std::string out;
    in_dir(d.path, [&] { out = capture_stdout([] { power_law_preprocess(); }); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(dir_files(d.path).size(), 1u);
}

// ---------------------------------------------------------------------------
// Safe output

TEST(SafeOutput, ReplacesTheTargetOnlyOnCommit) {
    scratch_dir d;
    fs::path t = d.path / "t.txt";
    write_file(t, "old\n");
    // A mode that differs from the usual 0644, so the check after the commit shows that the
    // target's own mode was carried over.
    chmod(t.c_str(), 0640);
    safe_output so;
    ASSERT_TRUE(so_open(so, t.string()));
    so_pair(so, 1, -2);
    EXPECT_EQ(read_file(t), "old\n");
    EXPECT_EQ(dir_files(d.path).size(), 2u);  // target and temporary file
    so_commit(so);
    EXPECT_EQ(dir_files(d.path), (files_t{{"t.txt", "1  -2\n"}}));
    struct stat st;
    ASSERT_EQ(stat(t.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The same object can be opened again after a commit. Abandoning must leave the committed text
    // and no temporary file.
    ASSERT_TRUE(so_open(so, t.string()));
    so_pair(so, 3, 4);
    so_abandon(so);
    EXPECT_EQ(dir_files(d.path), (files_t{{"t.txt", "1  -2\n"}}));
}

TEST(SafeOutput, NewFilesGetTheUsualModeAndLinksAreFollowed) {
    scratch_dir d;
    fs::create_directory(d.path / "real");
    fs::create_symlink("real/f", d.path / "link");
    write_file(d.path / "real/f", "old\n");
    safe_output so;
    ASSERT_TRUE(so_open(so, (d.path / "link").string()));
    so_pair(so, 0, 0);
    so_commit(so);
    EXPECT_TRUE(fs::is_symlink(d.path / "link"));
    EXPECT_EQ(read_file(d.path / "real/f"), "0  0\n");

    // Fixes the mask so that the expected mode is known: 0666 without 022 is 0644. The mask is
    // process-wide and is restored afterwards.
    mode_t mask = umask(022);
    ASSERT_TRUE(so_open(so, (d.path / "new").string()));
    // A commit without any pairs still creates the file.
    so_commit(so);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((d.path / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(SafeOutput, CannotOpenWhatWritingCouldNotOpen) {
    scratch_dir d;
    fs::create_directory(d.path / "dir");
    safe_output so;
    // In turn: a missing parent directory, an existing directory, and the same directory with a
    // trailing slash.
    for (std::string p : {"nodir/x", "dir", "dir/"}) EXPECT_FALSE(so_open(so, (d.path / p).string())) << p;
    EXPECT_TRUE(dir_files(d.path).empty());
}

// A pipe or a device (such as /dev/null) is written directly: replacing it
// with a regular file would break it for everyone else.
TEST(SafeOutput, PipesAreWrittenNotReplaced) {
    scratch_dir d;
    fs::path fifo = d.path / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader runs in the background and has to be started first, since opening a FIFO for
    // writing normally waits for a reader.
    std::string reader = "cat '" + fifo.string() + "' > '" + (d.path / "got").string() + "' &";
    ASSERT_EQ(std::system(reader.c_str()), 0);
    safe_output so;
    ASSERT_TRUE(so_open(so, fifo.string()));
    so_pair(so, 5, 6);
    so_commit(so);
    // Nothing waits for the background cat, so its result is polled for up to 200 * 10 ms, about
    // two seconds.
    for (int i = 0; i < 200 && read_file(d.path / "got").empty(); ++i) usleep(10000);
    EXPECT_EQ(read_file(d.path / "got"), "5  6\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(dir_files(d.path), (files_t{{"got", "5  6\n"}}));  // no temporary file left
}
