// The graph data file loader cut into chunks of every size, so that chunk
// boundaries fall between and inside pairs, at line breaks and spaces: the
// graph, the file order, the drawn values, the checksum and the messages
// must be those of one chunk, and the graph that of a plain serial reader.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "core/errors.h"
#include "core/token_reader.h"
#include "io/graph_file.h"
#include "models/model.h"

namespace {

struct loaded {
    std::string error;  // the message, or empty
    std::vector<uint32_t> off;
    std::vector<int> ids;
    std::vector<float> weights;
    std::vector<uint32_t> order;
    int size = 0, edge_n = 0;
    uint32_t crc = 0;
    uint64_t bytes = 0;
};

bool operator==(const loaded& a, const loaded& b) {
    return a.error == b.error && a.off == b.off && a.ids == b.ids && a.weights == b.weights && a.order == b.order &&
           a.size == b.size && a.edge_n == b.edge_n && a.crc == b.crc && a.bytes == b.bytes;
}

std::ostream& operator<<(std::ostream& os, const loaded& l) {
    os << "error \"" << l.error << "\" n " << l.size << " edges";
    for (size_t i = 0; i < l.ids.size(); ++i) os << " " << l.ids[i] << "@" << l.order[i];
    return os;
}

const uint32_t SEED = 12345;

// pairs < 0: the header's counts.
loaded load(const std::string& path, int pairs, uint64_t chunk_bytes, int threads) {
    run_context ctx(threads);
    const rng_t start = rng_seeded(SEED);
    loaded l;
    graph_read_options opt;
    opt.draws = &start;
    opt.level = ic_level;
    opt.values = &l.weights;
    opt.file_order = &l.order;
    opt.crc32 = &l.crc;
    opt.bytes = &l.bytes;
    opt.chunk_bytes = chunk_bytes;
    try {
        std::unique_ptr<graph_store> g =
            pairs < 0 ? read_graph_data_file(ctx, path, opt) : read_graph_data_file(ctx, path, 1000, pairs, opt);
        l.off.assign(g->off.begin(), g->off.end());
        for (uint32_t t : g->target) l.ids.push_back((int)t);
        l.size = g->size;
        l.edge_n = g->edge_n;
    } catch (const error& e) {
        l = loaded{};
        l.error = e.what();
    }
    return l;
}

// A plain serial reader of a well-formed file: each run in reverse file
// order, the k-th pair given the k-th draw.
loaded reference(const std::string& path, int pairs, const std::string& text) {
    token_reader tr;
    EXPECT_TRUE(tr_open(tr, path));
    int N = 0, M = 0;
    EXPECT_EQ(tr_int(tr, N), TOK_OK);
    EXPECT_EQ(tr_int(tr, M), TOK_OK);
    const int m = pairs < 0 ? M : pairs;
    std::vector<int> src(m), dst(m);
    loaded l;
    l.size = N;
    l.edge_n = M;
    l.off.assign((size_t)N + 1, 0);
    for (int i = 0; i < m; ++i) {
        EXPECT_EQ(tr_int(tr, src[i]), TOK_OK);
        EXPECT_EQ(tr_int(tr, dst[i]), TOK_OK);
        ++l.off[(size_t)src[i] + 1];
    }
    for (int v = 0; v < N; ++v) l.off[(size_t)v + 1] += l.off[(size_t)v];
    std::vector<uint32_t> cur(l.off.begin() + 1, l.off.end());
    l.ids.resize(m);
    l.weights.resize(m);
    l.order.resize(m);
    rng_t r = rng_seeded(SEED);
    for (int i = 0; i < m; ++i) {
        l.order[i] = --cur[src[i]];
        l.ids[l.order[i]] = dst[i];
        l.weights[l.order[i]] = ic_level(draw_to_unit((uint32_t)rng_next(r)));
    }
    l.bytes = text.size();
    l.crc = (uint32_t)crc32(0L, reinterpret_cast<const Bytef*>(text.data()), (uInt)text.size());
    return l;
}

struct fixture {
    const char* what;
    std::string text;
    int pairs;            // < 0: the header's count
    const char* message;  // expected error, or null for a graph
};

const std::vector<fixture>& fixtures() {
    static const std::vector<fixture> rows = {
        {"plain", "5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n4 0\n2 2\n0 1\n", -1, nullptr},
        {"CRLF", "5 8\r\n0 1\r\n0 2\r\n1 2\r\n3 4\r\n0 4\r\n4 0\r\n2 2\r\n0 1\r\n", -1, nullptr},
        {"no trailing newline", "5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n4 0\n2 2\n0 1", -1, nullptr},
        {"one line", "5 8 0 1 0 2 1 2 3 4 0 4 4 0 2 2 0 1", -1, nullptr},
        {"pairs across lines", "5 8\n0\n1 0\n2 1\n2 3\n4 0\n4 4\n0 2 2 0\n1\n", -1, nullptr},
        {"forms of %i and spacing", "\n\n 5\t8 \n0x0 01\n\n+0 2\n1 0x2\n3 4\n\t0 04\n4 -0\n2 2\n0 1\n\n", -1,
         nullptr},
        {"ignored tail", "5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n4 0\n2 2\n0 1\n7 junk \x01\n", -1, nullptr},
        {"fewer pairs than the header", "5 8\n0 1\n0 2\n1 2\n3 4\nbad 9\n", 4, nullptr},
        {"no pairs", "5 0\nnot even a number\n", -1, nullptr},
        {"bad token mid-file", "5 8\n0 1\n0 2\n1 2\n3 4\n0 x4\n4 0\n2 2\n0 1\n", -1,
         "g.txt: line 6: malformed vertex id \"x4\".\n"},
        {"bad source", "5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n4 0\n2.5 2\n0 1\n", -1,
         "g.txt: line 8: malformed vertex id \"2.5\".\n"},
        {"source outside, target malformed on the next line", "5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n9\nq 0\n", -1,
         "g.txt: line 8: malformed vertex id \"q\".\n"},
        {"source outside", "5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n4 0\n7\n\n2\n0 1\n", -1,
         "g.txt: line 10: edge 7 (7, 2) has an endpoint outside 0..4.\n"},
        {"target outside", "5 8\n0 1\n0 2\n1 2\n3 4\n0 -1\n4 0\n2 2\n0 1\n", -1,
         "g.txt: line 6: edge 5 (0, -1) has an endpoint outside 0..4.\n"},
        {"out of range", "5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n4 99999999999\n", -1,
         "g.txt: line 7: vertex id \"99999999999\" is out of range.\n"},
        {"NUL in a token", std::string("5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n4 0\n2 2\0\n0 1\n", 33), -1,
         "g.txt: line 8: malformed vertex id \"2\\x00\".\n"},
        {"ends after a source", "5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n4 0\n2 2\n0", -1,
         "g.txt: the file ends after 7 edge pairs; its header announces 8.\n"},
        {"ends early", "5 8\n0 1\n0 2\n1 2\n3 4\n0 4\n", -1,
         "g.txt: the file ends after 5 edge pairs; its header announces 8.\n"},
        {"ends early, CRLF", "5 8\r\n0 1\r\n0 2\r\n1 2\r\n", -1,
         "g.txt: the file ends after 3 edge pairs; its header announces 8.\n"},
        {"more pairs asked than held", "5 2\n0 1\n0 2\n", 5,
         "g.txt: the file ends after 2 edge pairs; config.txt asks for more.\n"},
        {"no vertices", "0 1\n0 0\n", -1,
         "g.txt: line 2: edge 1 (0, 0) has an endpoint outside a graph without vertices.\n"},
        {"missing edge count", "\n5\n\n", -1, "g.txt: line 2: missing edge count.\n"},
    };
    return rows;
}

}  // namespace

// Every chunk size from one byte to the whole file, on one and on several
// threads, gives what one chunk gives; a well-formed file also gives what a
// serial reader gives, and a bad one its exact message.
TEST(GraphFile, EveryChunkSizeLoadsAsOneChunk) {
    scratch_dir d;
    const std::string path = (d.path / "g.txt").string();
    for (const fixture& f : fixtures()) {
        write_file(path, f.text);
        const loaded whole = load(path, f.pairs, 0, 1);
        if (f.message) {
            EXPECT_EQ(whole.error, std::string(path.substr(0, path.size() - 5)) + f.message) << f.what;
        } else {
            EXPECT_EQ(whole.error, "") << f.what;
            EXPECT_EQ(whole, reference(path, f.pairs, f.text)) << f.what;
        }
        for (uint64_t bytes = 1; bytes <= f.text.size(); ++bytes)
            for (int threads : {1, 4})
                EXPECT_EQ(load(path, f.pairs, bytes, threads), whole) << f.what << ", " << bytes << " bytes";
    }
}

// A larger file with skewed sources and a source cut off at the end of
// most chunks: many chunks on many threads place every edge where one does.
TEST(GraphFile, ManyChunksOfALargerFile) {
    scratch_dir d;
    const std::string path = (d.path / "g.txt").string();
    const int n = 50, m = 4000;
    std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
    rng_t r = rng_seeded(7);
    for (int i = 0; i < m; ++i) {
        const int u = rng_next(r) % 4 == 0 ? rng_next(r) % n : rng_next(r) % 3;  // three heavy sources
        text += std::to_string(u) + (i % 5 == 0 ? "\n" : " ") + std::to_string(rng_next(r) % n) + "\n";
    }
    write_file(path, text);
    const loaded ref = reference(path, -1, text);
    for (uint64_t bytes : {7u, 64u, 1000u, 5000u})
        for (int threads : {1, 3, 8}) EXPECT_EQ(load(path, -1, bytes, threads), ref) << bytes << " bytes";
}
