// The edge-list reader and the format check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_util.h"
#include "core/errors.h"
#include "io/edge_list.h"
#include "io/graph_file.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<std::pair<int, int>> pairs_t;

void write_gz(const fs::path& p, const std::string& s) {
    gzFile f = gzopen(p.c_str(), "wb1");
    ASSERT_NE(f, nullptr);
    if (!s.empty()) {
        ASSERT_EQ(gzwrite(f, s.data(), (unsigned)s.size()), (int)s.size());
    }
    ASSERT_EQ(gzclose(f), Z_OK);
}

std::string gz_bytes(const std::string& s) {
    scratch_dir d;
    write_gz(d.path / "t.gz", s);
    return read_file(d.path / "t.gz");
}

// The edges in file order, from the layout and file_order.
pairs_t file_pairs(const edge_list& el) {
    const graph_store& g = *el.graph;
    std::vector<int> src_of(g.m());
    for (int v = 0; v < g.size; ++v)
        for (uint32_t p = edge_begin(&g, v); p < edge_end(&g, v); ++p) src_of[p] = v;
    pairs_t out;
    for (uint32_t p : el.file_order) out.emplace_back(src_of[p], (int)g.target[p]);
    return out;
}

edge_list read_text(const std::string& text, const edge_list_options& opt = {}, bool gz = false) {
    scratch_dir d;
    fs::path p = d.path / (gz ? "e.txt.gz" : "e.txt");
    gz ? write_gz(p, text) : write_file(p, text);
    return read_edge_list(p.string(), opt);
}

bool check_text(const std::string& text, bool gz = false) {
    scratch_dir d;
    fs::path p = d.path / "g.txt";
    gz ? write_gz(p, text) : write_file(p, text);
    return looks_like_graph_data_file(p.string());
}

// Everything a reader returns, compared field by field.
void expect_same(const edge_list& a, const edge_list& b, const std::string& what) {
    EXPECT_EQ(a.graph->size, b.graph->size) << what;
    EXPECT_EQ(a.graph->edge_n, b.graph->edge_n) << what;
    EXPECT_EQ(rows_of(a.graph->off), rows_of(b.graph->off)) << what;
    EXPECT_EQ(file_pairs(a), file_pairs(b)) << what;
    EXPECT_EQ(a.file_order, b.file_order) << what;
    EXPECT_EQ(a.raw_id, b.raw_id) << what;
    EXPECT_EQ(a.has_values, b.has_values) << what;
    EXPECT_EQ(a.values, b.values) << what;
}

// A SNAP-like list of `lines` lines, scattered ids, some repeated: over a
// megabyte, so lines straddle the reader's blocks.
std::string big_list(int lines) {
    std::string s = "# FromNodeId\tToNodeId\n";
    uint64_t x = 12345;
    for (int i = 0; i < lines; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        uint64_t u = (x >> 33) % 5000 * 1000003, v = (x >> 13) % 7000;
        s += std::to_string(u) + (i % 3 ? "\t" : "  ") + std::to_string(v) + (i % 7 ? "\n" : " \r\n");
    }
    return s;
}

}  // namespace

TEST(EdgeList, RenumbersInOrderOfFirstAppearance) {
    struct row {
        std::string text;
        std::vector<uint64_t> raw;
        pairs_t pairs;
    };
    const std::vector<row> rows = {
        {"10 30\n30 7\n7 10\n", {10, 30, 7}, {{0, 1}, {1, 2}, {2, 0}}},
        // u before v, repeats kept, the largest id, no final newline.
        {"5 5\n9223372036854775807 0\n5 0\n5 0", {5, 9223372036854775807ULL, 0}, {{0, 0}, {1, 2}, {0, 2}, {0, 2}}},
        // Comments, indented ones too, blank lines, tabs, CRs, trailing blanks.
        {"# Directed graph\n# FromNodeId\tToNodeId\n\n  \t\r\n10\t30\r\n   # 1 2\n  7\t\t10  \r\n \t30 \t 7\t\n",
         {10, 30, 7},
         {{0, 1}, {2, 0}, {1, 2}}},
        {"0042 7\n42 07\n", {42, 7}, {{0, 1}, {0, 1}}},  // decimal, leading zeros and all
    };
    for (const row& r : rows) {
        edge_list el = read_text(r.text);
        EXPECT_EQ(el.raw_id, r.raw) << r.text;
        EXPECT_EQ(el.graph->size, (int)r.raw.size()) << r.text;
        EXPECT_EQ(el.graph->off.size(), r.raw.size() + 1) << r.text;
        EXPECT_EQ(el.graph->edge_n, (int)r.pairs.size()) << r.text;
        EXPECT_EQ(file_pairs(el), r.pairs) << r.text;
        // No value comes with an edge of two columns.
        EXPECT_EQ(el.graph->m(), r.pairs.size()) << r.text;
        EXPECT_FALSE(el.has_values);
        EXPECT_TRUE(el.values.empty());
    }
}

TEST(EdgeList, LayoutIsThatOfTheGraphDataFileReader) {
    const std::vector<std::pair<std::string, bool>> lists = {
        {"1 2\n2 3\n1 3\n3 1\n1 1\n2 1\n1 2\n", false},
        {"1 2\n2 3\n1 3\n3 1\n1 1\n2 1\n1 2\n", true},
        {"100 5\n7 100\n5 7\n", true},
        {big_list(3000), false},
    };
    for (const auto& [text, undirected] : lists) {
        edge_list_options opt;
        opt.undirected = undirected;
        edge_list el = read_text(text, opt);
        // The same edges, renumbered, as a graph data file.
        pairs_t pairs = file_pairs(el);
        std::string data = std::to_string(el.graph->size) + " " + std::to_string(pairs.size()) + "\n";
        for (auto [u, v] : pairs) data += std::to_string(u) + "  " + std::to_string(v) + "\n";
        scratch_dir d;
        write_file(d.path / "g.txt", data);
        std::vector<uint32_t> file_order;
        std::unique_ptr<graph_store> g =
            read_graph_data_file((d.path / "g.txt").string(), el.graph->size, (int)pairs.size(), file_order);
        EXPECT_EQ(el.graph->size, g->size);
        EXPECT_EQ(el.graph->edge_n, g->edge_n);
        EXPECT_EQ(el.graph->off.size(), g->off.size());
        EXPECT_EQ(rows_of(el.graph->off), rows_of(g->off));
        ASSERT_EQ(el.graph->m(), g->m());
        for (size_t i = 0; i < g->m(); ++i) {
            EXPECT_EQ(el.graph->target[i], g->target[i]) << i;
        }
        EXPECT_EQ(el.file_order, file_order);
        // Neither reader gives the edges values: two columns carry none.
        EXPECT_FALSE(el.has_values);
        EXPECT_TRUE(el.values.empty());
    }
    // Reverse file order within a run, spelled out: 0's edges were 0->1, 0->2, 0->1.
    edge_list el = read_text("4 5\n4 6\n5 6\n4 5\n");
    EXPECT_EQ(rows_of(el.graph->off), (std::vector<uint32_t>{0, 3, 4, 4}));
    std::vector<int> targets;
    for (uint32_t t : el.graph->target) targets.push_back((int)t);
    EXPECT_EQ(targets, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(el.file_order, (std::vector<uint32_t>{2, 1, 3, 0}));
}

TEST(EdgeList, UndirectedGivesBothDirectionsAndALoopOnce) {
    edge_list_options opt;
    opt.undirected = true;
    edge_list el = read_text("8 3 0.5\n3 3 0.25\n8 3 1\n", opt);
    EXPECT_EQ(el.raw_id, (std::vector<uint64_t>{8, 3}));
    EXPECT_EQ(file_pairs(el), (pairs_t{{0, 1}, {1, 0}, {1, 1}, {0, 1}, {1, 0}}));
    EXPECT_EQ(el.graph->edge_n, 5);
    EXPECT_TRUE(el.has_values);
    EXPECT_EQ(el.values, (std::vector<double>{0.5, 0.5, 0.25, 1, 1}));
}

TEST(EdgeList, ThirdColumnIsKeptOnlyWhenEveryEdgeHasOne) {
    struct row {
        std::string text;
        bool has_values;
        std::vector<double> values;
    };
    const std::vector<row> rows = {
        {"1 2 0.1\n2 3\t1e-3\r\n# 4 5\n3 1 +0.5 \n1 1 -2\n2 2 7\n", true, {0.1, 1e-3, 0.5, -2, 7}},
        {"1 2 .5\n2 3 5.\n", true, {0.5, 5}},
        {"1 2 0.1\n2 3\n3 1 0.5\n", false, {}},
        {"1 2\n2 3 0.25\n", false, {}},
        {"1 2\n2 3\n", false, {}},
    };
    for (const row& r : rows) {
        edge_list el = read_text(r.text);
        EXPECT_EQ(el.has_values, r.has_values) << r.text;
        EXPECT_EQ(el.values, r.values) << r.text;
        EXPECT_EQ(el.raw_id, (std::vector<uint64_t>{1, 2, 3})) << r.text;
    }
}

TEST(EdgeList, GzipReadsAsThePlainText) {
    const std::vector<std::string> texts = {
        "# c\n10 30 0.5\n30 7 0.25\n7 10 1\n",
        "1 2\n2 3",
        big_list(120000),  // about 1.5 MB inflated: several blocks
        "# " + std::string(3 << 20, 'x') + "\n5 6\n",  // a line longer than the reader's buffer
    };
    for (const std::string& t : texts) {
        for (bool undirected : {false, true}) {
            edge_list_options opt;
            opt.undirected = undirected;
            expect_same(read_text(t, opt, true), read_text(t, opt), t.substr(0, 20));
        }
    }
    // Two gzip members one after the other read as their texts joined.
    scratch_dir d;
    write_file(d.path / "two.gz", gz_bytes("1 2\n2 3\n") + gz_bytes("3 4\n"));
    expect_same(read_edge_list((d.path / "two.gz").string()), read_text("1 2\n2 3\n3 4\n"), "two members");
}

TEST(EdgeList, RejectionsNameTheFileAndLine) {
    struct row {
        std::string text;
        std::string message;  // after "<file>"
        bool values = true;
    };
    const std::vector<row> rows = {
        {"1 2\n-3 4\n", ":2: negative node id: \"-3 4\".\n"},
        {"1 -2\n", ":1: negative node id: \"1 -2\".\n"},
        {"# c\n\n1 2\n3\n", ":4: expected two node ids, found one: \"3\".\n"},
        {"1 x\n", ":1: expected two non-negative integer node ids: \"1 x\".\n"},
        {"1.5 2\n", ":1: expected two non-negative integer node ids: \"1.5 2\".\n"},
        {"1,2\n", ":1: expected two non-negative integer node ids: \"1,2\".\n"},
        {"9223372036854775808 1\n",
         ":1: node id too large (the limit is 9223372036854775807): \"9223372036854775808 1\".\n"},
        {"1 99999999999999999999\r\n",
         ":1: node id too large (the limit is 9223372036854775807): \"1 99999999999999999999\".\n"},
        {"1 2 3 4\n", ":1: expected two node ids and an optional value, found more fields: \"1 2 3 4\".\n"},
        {"1 2 3\n", ":1: expected two node ids, found more fields: \"1 2 3\".\n", false},
        {"1 2 abc\n", ":1: the third field is not a real number: \"1 2 abc\".\n"},
        {"1 2 nan\n", ":1: the third field is not a real number: \"1 2 nan\".\n"},
        {"1 2 0.5x\n", ":1: the third field is not a real number: \"1 2 0.5x\".\n"},
        {"1 2 1e999\n", ":1: the third field 1e999 is too large to hold: \"1 2 1e999\".\n"},
        {"1 2 1e-999\n", ":1: the third field 1e-999 is too close to 0 to hold (write 0): \"1 2 1e-999\".\n"},
        {std::string("1 2\n3 4\0 5\n", 11), ":2: NUL byte in a text line: \"3 4\\x00 5\".\n"},
        {std::string("# a\0b\n", 6), ":1: NUL byte in a text line: \"# a\\x00b\".\n"},
        {std::string(70, '7') + " x\n", ":1: node id too large (the limit is 9223372036854775807): \"" +
                                            std::string(60, '7') + "...\".\n"},
        {"# only comments\n\n", " holds no edges.\n"},
        {"", " holds no edges.\n"},
    };
    for (const row& r : rows) {
        for (bool gz : {false, true}) {
            scratch_dir d;
            fs::path p = d.path / (gz ? "in.txt.gz" : "in.txt");
            gz ? write_gz(p, r.text) : write_file(p, r.text);
            edge_list_options opt;
            opt.values = r.values;
            try {
                read_edge_list(p.string(), opt);
                ADD_FAILURE() << "accepted: " << r.text;
            } catch (const quenor::error& e) {
                EXPECT_EQ(e.what(), p.string() + r.message);
            }
        }
    }

    // Input that cannot be read.
    scratch_dir d;
    std::string gz = gz_bytes(big_list(2000));
    write_file(d.path / "short.gz", gz.substr(0, gz.size() / 2));
    std::string bad = gz;
    for (size_t i = 100; i < 400; ++i) bad[i] = (char)(bad[i] ^ 0x5a);
    write_file(d.path / "bad.gz", bad);
    write_file(d.path / "tail.gz", gz + "junk");
    write_file(d.path / "bad-line.gz", gz_bytes("1 2\n1 x\n") + "junk");
    fs::create_directory(d.path / "dir");
    struct unreadable_row {
        std::string name, message;
        bool check_throws;  // false: the check knows its answer (a comment) before the fault
    };
    const std::vector<unreadable_row> unreadable = {
        {"missing.txt", "cannot open " + (d.path / "missing.txt").string() + ": No such file or directory.\n", true},
        {"dir", (d.path / "dir").string() + " is a directory.\n", true},
        {"short.gz", "cannot read " + (d.path / "short.gz").string() + ": the gzip data ends early.\n", false},
        {"bad.gz", "cannot read " + (d.path / "bad.gz").string() + ": the gzip data is corrupt (", true},
        {"tail.gz", "cannot read " + (d.path / "tail.gz").string() + ": the gzip data is corrupt (", false},
        // The damage, not the line it garbled, is told.
        {"bad-line.gz", "cannot read " + (d.path / "bad-line.gz").string() + ": the gzip data is corrupt (", false},
    };
    for (const unreadable_row& r : unreadable) {
        std::string p = (d.path / r.name).string();
        for (bool check : {false, true}) {
            try {
                bool graph_data = check ? looks_like_graph_data_file(p) : (read_edge_list(p), true);
                EXPECT_FALSE(graph_data) << r.name;
                EXPECT_TRUE(check && !r.check_throws) << "accepted: " << r.name;
            } catch (const quenor::error& e) {
                EXPECT_TRUE(!check || r.check_throws) << r.name << ": " << e.what();
                EXPECT_EQ(std::string(e.what()).substr(0, r.message.size()), r.message) << r.name;
            }
        }
    }
}

TEST(EdgeList, FormatCheckTellsGraphDataFilesFromEdgeLists) {
    struct row {
        std::string text;
        bool graph_data;
    };
    const std::vector<row> rows = {
        {"3 2\n0 1\n1 2\n", true},
        {"3  2\n0  1\n1  2", true},
        {"\n  \n3 2\r\n0 1 1\n2\n\n", true},  // pairs in any layout, blank lines around
        {"0x3 2\n0 1\n01 2\n", true},          // tokens read as "%i"
        {"0 0\n", true},
        {"3 2\n0 1\n", false},              // fewer pairs
        {"3 2\n0 1\n1 2\n2 0\n", false},    // more
        {"3 2\n0 1\n1 3\n", false},         // an id of N
        {"3 2\n0 1\n1 -1\n", false},
        {"3 1\n0 1 0.5\n", false},          // a third column
        {"3 2 1\n0 1\n1 2\n", false},       // a third field on the first line
        {"3\n2\n0 1\n1 2\n", false},        // the counts on two lines
        {"# c\n3 2\n0 1\n1 2\n", false},
        {"3 2\n0 1\n1 2\n# end\n", false},
        {"-3 2\n0 1\n1 2\n", false},
        {"3 2.0\n0 1\n1 2\n", false},
        {"3 99999999999\n0 1\n", false},
        // SNAP's Wiki-Vote style: counts on the first line, raw ids beyond N.
        {"7 5\n3 1\n3 4\n6 2\n5 8297\n2 5\n", false},
        {"", false},
        {"\n\n", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(check_text(r.text), r.graph_data) << r.text;
        EXPECT_EQ(check_text(r.text, true), r.graph_data) << "gzip: " << r.text;
    }
    // Across the reader's blocks: a data file of a few megabytes, then the
    // same with one pair too many at its very end.
    std::string data = "70000 400000\n";
    for (int i = 0; i < 400000; ++i) data += std::to_string(i % 70000) + "  " + std::to_string((i * 7) % 70000) + "\n";
    EXPECT_TRUE(check_text(data));
    EXPECT_FALSE(check_text(data + "1 2\n"));
}

// With exact_end, a graph data file whose body goes on past the pairs its
// header announces is refused at the first line past them, however the file
// is cut into chunks; without it (Quenor's reads) the rest is ignored.
TEST(GraphFile, ExactEndRefusesContentPastTheAnnouncedPairs) {
    struct end_case {
        std::string text;
        std::string error;  // after "<path>: "; empty when it loads
    };
    const std::vector<end_case> cases = {
        {"3 1\n0 1\n1 2\n", "line 3: the header announces 1 edge pair, but more follows (\"1\")."},
        {"3 2\n0 1\n1 2 7\n", "line 3: the header announces 2 edge pairs, but more follows (\"7\")."},
        {"3 2\n0 1 1 2\n# note\n", "line 3: the header announces 2 edge pairs, but more follows (\"#\")."},
        {"3 0\n\n5\n", "line 3: the header announces 0 edge pairs, but more follows (\"5\")."},
        {"3 2\n0 1\n1 2\n\n \t\n", ""},
        {"3 2\n0 1\n1 2", ""},
    };
    scratch_dir d;
    const std::string path = (d.path / "g.txt").string();
    for (const end_case& c : cases) {
        write_file(path, c.text);
        for (uint64_t bytes : {0, 1, 2, 3, 5, 8})
            for (int threads : {1, 3}) {
                run_context ctx(threads);
                graph_read_options lax;
                lax.chunk_bytes = bytes;
                EXPECT_NO_THROW(read_graph_data_file(ctx, path, lax)) << c.text;
                graph_read_options exact = lax;
                exact.exact_end = true;
                std::string got;
                try {
                    read_graph_data_file(ctx, path, exact);
                } catch (const error& e) {
                    got = e.what();
                }
                EXPECT_EQ(got, c.error.empty() ? "" : path + ": " + c.error + "\n")
                    << c.text << ", " << bytes << " bytes, " << threads << " threads";
            }
    }
}

// A line longer than 16 MiB is refused naming it, plain or gzip, without
// reading the rest into memory; the format check calls it an edge list.
TEST(EdgeList, OverlongLineIsRefusedNamingIt) {
    scratch_dir d;
    const std::string long_line = std::string(40 << 20, '7');
    const std::string text = "1 2\n# fine: " + std::string((16 << 20) - 100, 'c') + "\n" + long_line + " 1\n2 3\n";
    const std::string plain = (d.path / "long.txt").string();
    const std::string packed = (d.path / "long.txt.gz").string();
    write_file(plain, text);
    write_gz(packed, text);
    for (const std::string& path : {plain, packed}) {
        std::string got;
        try {
            read_edge_list(path);
        } catch (const error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, path + ":3: the line is longer than 16 MiB; an edge line holds two ids and an optional "
                              "value.\n");
        EXPECT_FALSE(looks_like_graph_data_file(path));
    }
}

// Read as an edge list, a first line of two ids that occur nowhere else may
// be a count line that disagrees with the body: the reader gives a note.
TEST(EdgeList, FirstLineThatLooksLikeACountGetsANote) {
    struct note_case {
        std::string text;
        bool undirected;
        std::string note;  // after "<path>:"
    };
    const std::vector<note_case> cases = {
        {"3 3\n0 1\n1 2\n", false,
         "1: \"3 3\" is read as an edge; as a node and edge count it does not match the rest, 3 nodes on 2 edge "
         "lines.\n"},
        {"# c\n\n5\t9\n0 1\n", true,
         "3: \"5 9\" is read as an edge; as a node and edge count it does not match the rest, 2 nodes on 1 edge "
         "lines.\n"},
        {"3 1\n0 1\n1 2\n", false, ""},       // 1 occurs again
        {"3 3 0.5\n0 1\n1 2\n", false, ""},   // a value: no count line
        {"3 3\n", false, ""},                 // nothing to compare with
        {"10 20\n20 30\n30 10\n", false, ""},
    };
    scratch_dir d;
    const std::string path = (d.path / "e.txt").string();
    for (const note_case& c : cases) {
        write_file(path, c.text);
        edge_list_options opt;
        opt.undirected = c.undirected;
        const edge_list el = read_edge_list(path, opt);
        EXPECT_EQ(el.note, c.note.empty() ? "" : path + ":" + c.note) << c.text;
    }
}

// A named pipe is read once: the format check and the reader both see its
// bytes, and load what the same text in a regular file loads.
TEST(GraphInput, PipeIsReadOnceByTheCheckAndTheReader) {
    struct pipe_case {
        std::string text;
        bool gzip;
        bool graph_data;
    };
    const std::vector<pipe_case> cases = {
        {"3 2\n0 1\n1 2\n", false, true},
        {"10 20\n20 30\n30 10\n", false, false},
        {"10 20\n20 30\n30 10\n", true, false},
    };
    scratch_dir d;
    const fs::path fifo = d.path / "pipe";
    const fs::path file = d.path / "file";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const pipe_case& c : cases) {
        if (c.gzip) write_gz(file, c.text);
        else write_file(file, c.text);
        const std::string bytes = read_file(file);
        std::thread writer([&] {
            std::FILE* f = std::fopen(fifo.c_str(), "wb");
            if (!f) return;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        });
        graph_input in(fifo.string());
        writer.join();
        EXPECT_TRUE(in.buffered());
        graph_input regular(file.string());
        EXPECT_FALSE(regular.buffered());
        ASSERT_EQ(looks_like_graph_data_file(in), c.graph_data) << c.text;
        EXPECT_EQ(looks_like_graph_data_file(regular), c.graph_data) << c.text;
        run_context ctx(2);
        if (c.graph_data) {
            auto a = read_graph_data_file(ctx, in);
            auto b = read_graph_data_file(ctx, regular);
            EXPECT_EQ(a->edge_n, b->edge_n);
            ASSERT_EQ(a->m(), b->m());
            for (size_t k = 0; k < a->m(); ++k) EXPECT_EQ((int)a->target[k], (int)b->target[k]);
        } else {
            expect_same(read_edge_list(in), read_edge_list(regular), c.text);
        }
    }
}

// A byte-order mark at the start is skipped alike by the format check, the
// edge-list reader and the research reading of graph data files, so a file
// with one is taken as the same file without it.
TEST(EdgeList, ByteOrderMarkIsSkippedByEveryReader) {
    scratch_dir d;
    const std::string with = (d.path / "bom.txt").string(), without = (d.path / "plain.txt").string();
    for (const std::string& text : {std::string("3 2\n0 1\n1 2\n"), std::string("10 20\n20 30\n")}) {
        write_file(with, "\xEF\xBB\xBF" + text);
        write_file(without, text);
        const bool graph_data = looks_like_graph_data_file(without);
        EXPECT_EQ(looks_like_graph_data_file(with), graph_data) << text;
        if (graph_data) {
            run_context ctx(1);
            auto a = read_graph_data_file(ctx, with);
            auto b = read_graph_data_file(ctx, without);
            EXPECT_EQ(a->size, b->size);
            ASSERT_EQ(a->m(), b->m());
            for (size_t k = 0; k < a->m(); ++k) EXPECT_EQ((int)a->target[k], (int)b->target[k]);
        } else {
            expect_same(read_edge_list(with), read_edge_list(without), text);
        }
    }
}

// Blank lines only (a few kilobytes of gzip that inflate to many megabytes):
// the format check reads them once, and the edge-list reader tells the input
// holds no edges without reading it again (here it is gone by then).
TEST(GraphInput, BlankInputIsInflatedOnce) {
    scratch_dir d;
    const std::string path = (d.path / "blank.gz").string();
    write_gz(path, std::string(32 << 20, '\n') + " \t\r\n");
    graph_input in(path);
    EXPECT_FALSE(looks_like_graph_data_file(in));
    fs::remove(path);
    std::string got;
    try {
        read_edge_list(in);
    } catch (const error& e) {
        got = e.what();
    }
    EXPECT_EQ(got, path + " holds no edges.\n");
}
