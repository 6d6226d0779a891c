// The binary graph store: text -> store -> the same records as the text run,
// damaged files rejected with a message naming them, and the generator's
// graph independent of the thread count.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "algorithms/algorithm_registry.h"
#include "test_util.h"
#include "core/errors.h"
#include "core/run_context.h"
#include "core/checksum.h"
#include "io/binary_store.h"
#include "io/edge_list.h"
#include "io/graph_generator.h"
#include "io/store_convert.h"
#include "models/problem.h"
#include "models/rr_sets.h"

namespace fs = std::filesystem;

namespace {


// An edge list with what real ones hold: comments, gaps in the ids, CR LF,
// a loop, a repeated edge, a third column.
const std::string FIXTURE =
    "# a comment\r\n"
    "10 20 0.5\r\n"
    "20 30 0.25\r\n"
    "30 10 1\r\n"
    "10 20 0.125\r\n"
    "40 40 0.75\r\n"
    "\r\n"
    "50 10 0.0625\r\n"
    "20 50 0.3\r\n"
    "30 50 0.2\r\n"
    "50 40 0.9\r\n";

const std::string GRAPH_FILE = "5 7\n0 1\n1 2\n2 0\n0 2\n4 3\n3 1\n0 1\n";

void write_gzip(const fs::path& p, const std::string& s) {
    gzFile f = gzopen(p.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(gzwrite(f, s.data(), (unsigned)s.size()), (int)s.size());
    gzclose(f);
}

// A record without what names or times the file read.
nlohmann::json normalised(const fs::path& json) {
    nlohmann::json r = nlohmann::json::parse(read_file(json));
    for (const char* k : {"wall_seconds", "cpu_seconds", "peak_rss_bytes", "command_line", "graph", "phases", "provenance"})
        r.erase(k);
    return r;
}

struct select_run {
    std::string model, probabilities, algorithm;
    int samples;
    double target_fraction;
};

// Runs quenor-select on the text and on its store; records and seeds must agree.
void expect_same_records(const fs::path& dir, const fs::path& text, const fs::path& store, int n,
                         const std::vector<select_run>& runs) {
    for (const select_run& s : runs) {
        std::vector<nlohmann::json> rec;
        std::vector<std::string> seeds;
        for (const fs::path& g : {text, store}) {
            const std::string tag = g == text ? "text" : "store";
            const int target = std::max(1, (int)(s.target_fraction * n));
            std::vector<std::string> args = {"--graph", g.string(), "--model", s.model, "--probabilities",
                                             s.probabilities, "--algorithm", s.algorithm, "--samples",
                                             std::to_string(s.samples), "--target", std::to_string(target),
                                             "--threads", "3", "--json", tag + ".json"};
            // A set per sample has no seed file.
            const bool one_set = !answers_per_sample(*builtin_algorithms().find(s.algorithm));
            if (one_set) args.insert(args.end(), {"--seeds-out", tag + ".seeds"});
            run_result r = run_program(QUENOR_SELECT_BIN, dir, args);
            ASSERT_EQ(r.status, 0) << g << " " << s.algorithm << ": " << r.err;
            rec.push_back(normalised(dir / (tag + ".json")));
            if (!one_set) continue;
            // Less the first line, which names the graph file it came from.
            const std::string written = read_file(dir / (tag + ".seeds"));
            seeds.push_back(written.rfind("# graph:", 0) == 0 ? written.substr(written.find('\n') + 1) : written);
        }
        const std::string what = text.string() + " " + s.model + " " + s.probabilities + " " + s.algorithm;
        EXPECT_EQ(rec[0], rec[1]) << what;
        if (seeds.size() == 2) {
            EXPECT_EQ(seeds[0], seeds[1]) << what;
        }
    }
}

fs::path import_store(const fs::path& dir, const fs::path& in, const std::string& name) {
    run_result r = run_program(QUENOR_IMPORT_BIN, dir, {"--binary", in.string(), name, name + ".ids"});
    EXPECT_EQ(r.status, 0) << in << ": " << r.err;
    return dir / name;
}

}  // namespace

TEST(BinaryStore, FixturesGiveTheRecordsOfTheirText) {
    scratch_dir d;
    write_file(d.path / "list.txt", FIXTURE);
    write_gzip(d.path / "list.txt.gz", FIXTURE);
    write_file(d.path / "graph.txt", GRAPH_FILE);
    const std::vector<select_run> all = {
        {"ic", "levels", "degree", 20, 0.4},        {"ic", "trivalency", "degree", 20, 0.4},
        {"ic", "wc", "ris", 1, 0.4},                {"ic", "uniform:0.3", "greedy", 10, 0.4},
        {"ic", "uniform:0.3", "ris", 1, 0.4},       {"ic", "levels", "ris", 1, 0.4},
        {"lt", "indegree", "full-coverage", 10, 0.4}, {"lt", "indegree", "ris", 1, 0.4},
    };
    for (const char* in : {"list.txt", "list.txt.gz", "graph.txt"}) {
        const fs::path store = import_store(d.path, d.path / in, std::string(in) + ".qs");
        expect_same_records(d.path, d.path / in, store, 5, all);
    }
    // The third column survives the conversion, by file order.
    const fs::path store = d.path / "list.txt.qs";
    expect_same_records(d.path, d.path / "list.txt", store, 5, {{"ic", "column", "degree", 20, 0.4}});
    // The id map is the text import's.
    EXPECT_EQ(read_file(d.path / "list.txt.qs.ids"), "new_id\traw_id\n0\t10\n1\t20\n2\t30\n3\t40\n4\t50\n");
    // A store without values refuses the column setting, naming the file.
    run_result r = run_program(QUENOR_SELECT_BIN, d.path,
                               {"--graph", "graph.txt.qs", "--model", "ic", "--probabilities", "column",
                                "--algorithm", "degree", "--samples", "5", "--target", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("graph.txt.qs"), std::string::npos) << r.err;
}

TEST(BinaryStore, RealGraphsGiveTheRecordsOfTheirText) {
    struct real {
        const char* file;
        bool greedy;
    };
    const real graphs[] = {{"email-eu-core/email-eu-core.txt", true},
                           {"ego-facebook/raw/facebook_combined.txt.gz", false},
                           {"wiki-vote/wiki-vote.txt", false},
                           {"ca-grqc/raw/ca-GrQc.txt", true}};
    int seen = 0;
    std::string missing;
    for (const real& g : graphs) {
        const fs::path in = shared_data() / g.file;
        if (!fs::exists(in)) {
            missing += std::string(missing.empty() ? "" : ", ") + g.file;
            continue;
        }
        ++seen;
        scratch_dir d;
        const fs::path store = import_store(d.path, in, "g.qs");
        run_context ctx(2);
        const int n = (int)binary_store(ctx, store.string()).n();
        std::vector<select_run> runs = {{"ic", "levels", "degree", 20, 0.02},
                                        {"ic", "wc", "ris", 1, 0.05},
                                        {"lt", "indegree", "degree", 20, 0.02}};
        if (g.greedy) runs.push_back({"ic", "trivalency", "greedy", 5, 0.005});
        expect_same_records(d.path, in, store, n, runs);
    }
    const std::string why = "the real graphs are not under " + shared_data().string() +
                            " (set QUENOR_DATA, or configure with -DQUENOR_DATA=DIR): " + missing;
    if (!seen) GTEST_SKIP() << "skipped: " << why;
    if (!missing.empty()) std::printf("%s\n", ("some graphs skipped: " + why).c_str());
}

TEST(BinaryStore, LibraryRoundTripKeepsRunsOrderValuesAndIds) {
    scratch_dir d;
    write_file(d.path / "list.txt", FIXTURE);
    edge_list el = read_edge_list((d.path / "list.txt").string());
    store_parts p = parts_from_graph(*el.graph, el.file_order);
    p.raw_ids = el.raw_id;
    p.values.resize(el.values.size());
    for (size_t k = 0; k < el.values.size(); ++k) p.values[el.file_order[k]] = (float)el.values[k];
    run_context ctx(3);
    const std::string path = (d.path / "s.qs").string();
    write_binary_store(ctx, path, p);
    const std::shared_ptr<const binary_store> mapped = std::make_shared<const binary_store>(ctx, path);
    const binary_store& s = *mapped;
    const graph_store mg = mapped_graph(mapped);
    const graph_store* g = &mg;
    EXPECT_EQ(g->size, el.graph->size);
    EXPECT_EQ(g->edge_n, el.graph->edge_n);
    EXPECT_EQ(rows_of(g->off), rows_of(el.graph->off));
    ASSERT_EQ(g->m(), el.graph->m());
    for (size_t e = 0; e < g->m(); ++e) EXPECT_EQ(g->target[e], el.graph->target[e]) << e;
    // The file order and the values (by forward position) as the store keeps them.
    ASSERT_NE(s.order(), nullptr);
    ASSERT_NE(s.values(), nullptr);
    const std::vector<uint32_t> order(s.order(), s.order() + s.m());
    EXPECT_EQ(order, el.file_order);
    ASSERT_EQ(el.values.size(), s.m());
    for (size_t k = 0; k < el.values.size(); ++k) EXPECT_EQ(s.values()[order[k]], (float)el.values[k]) << k;
    // The in-edges are the store's reverse rows.
    ASSERT_TRUE(g->has_in_edges());
    for (uint64_t v = 0; v <= s.n(); ++v) EXPECT_EQ(g->in_off[v], s.rev_off(v)) << v;
    for (uint64_t e = 0; e < s.m(); ++e) EXPECT_EQ(g->in_src[e], s.rev_ids()[e]) << e;
    EXPECT_EQ(std::vector<uint64_t>(s.raw_ids(), s.raw_ids() + s.n()), el.raw_id);
    // The reverse rows: every edge once, sources ascending in each run.
    std::vector<std::pair<uint32_t, uint32_t>> fwd, rev;
    for (uint64_t u = 0; u < s.n(); ++u)
        for (uint64_t e = s.fwd_off(u); e < s.fwd_off(u + 1); ++e) fwd.push_back({(uint32_t)u, s.fwd_ids()[e]});
    for (uint64_t v = 0; v < s.n(); ++v)
        for (uint64_t e = s.rev_off(v); e < s.rev_off(v + 1); ++e) {
            if (e > s.rev_off(v)) {
                EXPECT_LE(s.rev_ids()[e - 1], s.rev_ids()[e]);
            }
            rev.push_back({s.rev_ids()[e], (uint32_t)v});
        }
    std::sort(fwd.begin(), fwd.end());
    std::sort(rev.begin(), rev.end());
    EXPECT_EQ(fwd, rev);
    EXPECT_EQ(s.file_crc32(), (uint32_t)crc32(0L, (const Bytef*)read_file(path).data(), (uInt)read_file(path).size()));
}

namespace {

// The section table of a store file, and a way to make its checksums match
// again after a change, so that the content checks are reached.
struct entry {
    uint32_t kind, width;
    uint64_t offset, size;
    uint32_t crc, reserved;
};

std::vector<entry> table_of(const std::string& f) {
    uint32_t count;
    std::memcpy(&count, f.data() + 32, 4);
    std::vector<entry> t(count);
    std::memcpy(t.data(), f.data() + 64, count * sizeof(entry));
    return t;
}

void fix_checksums(std::string& f) {
    std::vector<entry> t = table_of(f);
    for (entry& e : t) e.crc = (uint32_t)crc32(0L, (const Bytef*)f.data() + e.offset, (uInt)e.size);
    std::memcpy(&f[64], t.data(), t.size() * sizeof(entry));
    std::memset(&f[36], 0, 4);
    const uint32_t h = (uint32_t)crc32(0L, (const Bytef*)f.data(), (uInt)(64 + t.size() * sizeof(entry)));
    std::memcpy(&f[36], &h, 4);
}

template <typename T>
void put(std::string& f, uint64_t at, T x) {
    std::memcpy(&f[at], &x, sizeof x);
}

// The store as version 1 wrote it: the same sections less the value
// checksums, which come last (the sections' offsets stay: the table's end
// rounds up to the same 64 bytes).
std::string as_version_1(std::string f) {
    std::vector<entry> t = table_of(f);
    if (t.empty() || t.back().kind != sec_value_checks) {
        ADD_FAILURE() << "no value checksums section last";
        return f;
    }
    const entry last = t.back();
    std::memset(&f[64 + (t.size() - 1) * sizeof(entry)], 0, sizeof(entry));
    f.resize(last.offset);
    put<uint32_t>(f, 8, 1);
    put<uint32_t>(f, 32, (uint32_t)t.size() - 1);
    fix_checksums(f);
    return f;
}

}  // namespace

// Stores of version 1 (before the value checksums were kept) still open and
// give the records of this version's stores, their checksum of the values
// computed by the run.
TEST(BinaryStore, VersionOneStoresGiveTheRecordsOfVersionTwo) {
    scratch_dir d;
    write_file(d.path / "list.txt", FIXTURE);
    const fs::path store = import_store(d.path, d.path / "list.txt", "v2.qs");
    const std::string v2 = read_file(store);
    uint32_t version;
    std::memcpy(&version, v2.data() + 8, 4);
    EXPECT_EQ(version, STORE_VERSION);
    write_file(d.path / "v1.qs", as_version_1(v2));
    run_context ctx(2);
    EXPECT_EQ(binary_store(ctx, (d.path / "v1.qs").string()).version(), 1u);
    expect_same_records(d.path, store, d.path / "v1.qs", 5,
                        {{"ic", "wc", "ris", 1, 0.4}, {"ic", "uniform:0.3", "greedy", 10, 0.4},
                         {"ic", "column", "degree", 20, 0.4}, {"lt", "indegree", "ris", 1, 0.4}});
}

TEST(BinaryStore, DamagedFilesAreRejectedNamingTheFile) {
    scratch_dir d;
    write_file(d.path / "list.txt", FIXTURE);
    edge_list el = read_edge_list((d.path / "list.txt").string());
    store_parts p = parts_from_graph(*el.graph, el.file_order);
    p.raw_ids = el.raw_id;
    p.values.assign(el.values.size(), 0.5f);
    run_context ctx(2);
    const std::string good_path = (d.path / "good.qs").string();
    write_binary_store(ctx, good_path, p);
    const std::string good = read_file(good_path);
    const std::vector<entry> t = table_of(good);
    ASSERT_EQ(t.size(), 8u);  // every section
    auto sec = [&](uint32_t kind) {
        for (const entry& e : t)
            if (e.kind == kind) return e;
        ADD_FAILURE() << "no section " << kind;
        return t[0];
    };

    struct damage {
        std::string name, bytes, message;
        bool fixed_checksums;
    };
    std::vector<damage> cases;
    cases.push_back({"empty", "", "shorter than its header", false});
    cases.push_back({"zeros", std::string(good.size(), '\0'), "not a Quenor graph store", false});
    cases.push_back({"header only", good.substr(0, 40), "shorter than its header", false});
    cases.push_back({"table cut", good.substr(0, 100), "section table ends past the file", false});
    for (const entry& e : t) {
        cases.push_back({"cut at section " + std::to_string(e.kind), good.substr(0, e.offset), "truncated graph store", false});
        cases.push_back({"cut in section " + std::to_string(e.kind), good.substr(0, e.offset + e.size / 2),
                         "truncated graph store", false});
        std::string flip = good;
        flip[e.offset] ^= 1;
        cases.push_back({"flipped in section " + std::to_string(e.kind), flip, "checksum does not match", false});
    }
    {
        std::string f = good;
        put<uint32_t>(f, 8, 3);
        fix_checksums(f);
        cases.push_back({"version 3", f, "graph store version 3, this build reads versions 1 to 2", true});
        f = good;
        put<uint32_t>(f, 8, 1);  // a version 1 store has no value checksums
        fix_checksums(f);
        cases.push_back({"version 1 with value checksums", f, "unexpected value checksums section", true});
        f = good;
        put<uint64_t>(f, 16, 6);
        cases.push_back({"n changed, header checksum not", f, "header checksum does not match", false});
        f = good;
        f[0] = 'X';
        cases.push_back({"magic", f, "damaged graph store: its magic reads \"XNRSTORE\"", false});
        f = good;
        f[56] = 1;
        fix_checksums(f);
        cases.push_back({"reserved header byte", f, "the header's reserved bytes are not zero", true});
        f = good;
        put<uint32_t>(f, 64 + 28, 7);  // the first section entry's last field
        fix_checksums(f);
        cases.push_back({"reserved entry bytes", f, "the forward offsets section's reserved bytes are not zero", true});
        f = good;
        put<uint64_t>(f, 16, uint64_t(1) << 32);
        fix_checksums(f);
        cases.push_back({"too many vertices", f, "4294967296 vertices, more than a store holds (at most 4294967295)",
                         true});
    }
    {
        // Offsets that decrease, forward and reverse.
        for (uint32_t kind : {(uint32_t)sec_fwd_off, (uint32_t)sec_rev_off}) {
            std::string f = good;
            const entry e = sec(kind);
            put<uint32_t>(f, e.offset + 4 * 2, 9);  // vertex 1's run ends past vertex 2's
            fix_checksums(f);
            cases.push_back({"decreasing offsets " + std::to_string(kind), f, "offsets decrease", true});
        }
        std::string f = good;
        put<uint32_t>(f, sec(sec_fwd_off).offset + 4 * el.graph->size, 3);
        fix_checksums(f);
        cases.push_back({"offsets short of m", f, "do not run from 0", true});
        // Ids out of range.
        for (uint32_t kind : {(uint32_t)sec_fwd_ids, (uint32_t)sec_rev_ids}) {
            f = good;
            put<uint32_t>(f, sec(kind).offset + 4 * 3, 5);
            fix_checksums(f);
            cases.push_back({"id out of range " + std::to_string(kind), f, "not below 5", true});
        }
        // Reverse rows that disagree with the forward ones, each valid on its
        // own: vertex 0's in-edges come from 2 and 4 (30 -> 10, 50 -> 10).
        f = good;
        ASSERT_EQ(*(const uint32_t*)(good.data() + sec(sec_rev_ids).offset + 4), 4u);
        put<uint32_t>(f, sec(sec_rev_ids).offset + 4, 3);  // 40 -> 10 instead
        fix_checksums(f);
        cases.push_back({"reverse rows of another graph", f, "the reverse rows do not hold the edges of the forward rows",
                         true});
        f = good;
        put<uint32_t>(f, sec(sec_rev_ids).offset, 4);
        put<uint32_t>(f, sec(sec_rev_ids).offset + 4, 2);
        fix_checksums(f);
        cases.push_back({"reverse sources out of order", f,
                         "the reverse row of vertex 0 does not list its sources in forward order", true});
        f = good;
        put<uint32_t>(f, sec(sec_order).offset, 99);
        fix_checksums(f);
        cases.push_back({"order out of range", f, "file order entry 0 is 99", true});
        f = good;
        const uint32_t first = *(const uint32_t*)(good.data() + sec(sec_order).offset);
        put<uint32_t>(f, sec(sec_order).offset + 4, first);
        fix_checksums(f);
        cases.push_back({"order repeats", f, "file order repeats", true});
        // A section of the wrong size, and one missing.
        f = good;
        std::vector<entry> bad = t;
        bad[1].size -= 4;
        std::memcpy(&f[64], bad.data(), bad.size() * sizeof(entry));
        fix_checksums(f);
        cases.push_back({"short section", f, "forward ids section holds", true});
        f = good;
        put<uint32_t>(f, 12, *(const uint32_t*)(good.data() + 12) & ~(uint32_t)store_values);
        fix_checksums(f);
        cases.push_back({"flag without its section", f, "section is missing", true});
    }
    for (const damage& c : cases) {
        const std::string path = (d.path / "bad store.qs").string();
        write_file(path, c.bytes);
        for (bool checksums : {true, false}) {
            if (!checksums && !c.fixed_checksums) continue;
            try {
                binary_store s(ctx, path, binary_store::open_options{checksums});
                ADD_FAILURE() << c.name << ": accepted";
            } catch (const error& e) {
                const std::string m = e.what();
                EXPECT_NE(m.find(path + ": "), std::string::npos) << c.name << ": " << m;
                EXPECT_NE(m.find(c.message), std::string::npos) << c.name << ": " << m;
            }
        }
    }
    // Through a front end: status 1 and the message, no crash.
    write_file(d.path / "cut.qs", good.substr(0, sec(sec_rev_ids).offset + 3));
    run_result r = run_program(QUENOR_SELECT_BIN, d.path,
                               {"--graph", "cut.qs", "--model", "ic", "--algorithm", "degree", "--samples", "5",
                                "--target", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cut.qs: truncated graph store"), std::string::npos) << r.err;
}

TEST(Generator, SameGraphOnAnyThreadCount) {
    for (generator_kind kind : {generator_kind::rmat, generator_kind::er, generator_kind::chung_lu}) {
        generator_options o;
        o.kind = kind;
        o.edges = 300000;
        o.log2_nodes = 12;
        o.seed = 42;
        run_context one(1), many(7);
        const store_parts a = generate_graph(one, o), b = generate_graph(many, o);
        EXPECT_EQ(a.fwd_off, b.fwd_off);
        EXPECT_EQ(a.fwd_ids, b.fwd_ids);
        // The rows hold exactly the stream's edges.
        std::vector<std::pair<uint32_t, uint32_t>> stream, rows;
        for (uint64_t k = 0; k < o.edges; ++k) {
            uint32_t u, v;
            generated_edge(o, k, u, v);
            stream.push_back({u, v});
        }
        for (uint64_t u = 0; u < a.n; ++u)
            for (uint64_t e = a.fwd_off[u]; e < a.fwd_off[u + 1]; ++e) rows.push_back({(uint32_t)u, a.fwd_ids[e]});
        std::sort(stream.begin(), stream.end());
        EXPECT_EQ(stream, rows);
        o.seed = 43;
        EXPECT_NE(generate_graph(many, o).fwd_ids, a.fwd_ids);
    }
}

TEST(Generator, KindsHaveTheirShapes) {
    run_context ctx(4);
    generator_options o;
    o.edges = 1 << 20;
    o.log2_nodes = 10;
    o.seed = 5;
    // Erdős–Rényi: each vertex's out-degree is binomial(m, 1/n), mean 1024, sd 32.
    o.kind = generator_kind::er;
    store_parts p = generate_graph(ctx, o);
    uint64_t most = 0, least = UINT64_MAX;
    for (uint64_t u = 0; u < p.n; ++u) {
        most = std::max(most, p.fwd_off[u + 1] - p.fwd_off[u]);
        least = std::min(least, p.fwd_off[u + 1] - p.fwd_off[u]);
    }
    EXPECT_LT(most, 1024u + 7 * 32u);
    EXPECT_GT(least, 1024u - 7 * 32u);
    // R-MAT: vertex 0 gets a share a + b of sources at every level; with
    // a + b = 0.76 over 10 levels, 0.76^10 = 6.43% of the edges (sd 0.024%).
    o.kind = generator_kind::rmat;
    p = generate_graph(ctx, o);
    const double share0 = (double)p.fwd_off[1] / (double)o.edges;
    EXPECT_NEAR(share0, std::pow(0.76, 10), 0.002);
    // a = 1: every edge is 0 -> 0.
    o.a = 1, o.b = o.c = 0;
    p = generate_graph(ctx, o);
    EXPECT_EQ(p.fwd_off[1], o.edges);
    // Chung–Lu with exponent 2.5: vertex 0's share is (2^(1/3) - 1) / ((n+1)^(1/3) - 1) of each end.
    o.kind = generator_kind::chung_lu;
    o.exponent = 2.5;
    p = generate_graph(ctx, o);
    const double expect0 = (std::cbrt(2.0) - 1.0) / (std::cbrt(1025.0) - 1.0);
    EXPECT_NEAR((double)p.fwd_off[1] / (double)o.edges, expect0, 0.003);
}

TEST(Generator, TextAndStoreGiveTheSameRecords) {
    scratch_dir d;
    for (const std::string threads : {"1", "5"}) {
        const std::vector<std::string> common = {"--kind", "rmat", "--edges", "20000", "--log2-nodes", "11",
                                                 "--seed", "9", "--threads", threads};
        std::vector<std::string> text = common, store = common;
        text.insert(text.end(), {"--output", "g" + threads + ".txt"});
        store.insert(store.end(), {"--binary", "--output", "g" + threads + ".qs"});
        ASSERT_EQ(run_program(QUENOR_GENERATE_BIN, d.path, text).status, 0);
        ASSERT_EQ(run_program(QUENOR_GENERATE_BIN, d.path, store).status, 0);
    }
    EXPECT_EQ(read_file(d.path / "g1.txt"), read_file(d.path / "g5.txt"));
    EXPECT_EQ(read_file(d.path / "g1.qs"), read_file(d.path / "g5.qs"));
    // The store of the text is the generator's store.
    import_store(d.path, d.path / "g1.txt", "imported.qs");
    EXPECT_EQ(read_file(d.path / "imported.qs"), read_file(d.path / "g1.qs"));
    expect_same_records(d.path, d.path / "g1.txt", d.path / "g1.qs", 2048,
                        {{"ic", "levels", "degree", 20, 0.05},
                         {"ic", "wc", "ris", 1, 0.05},
                         {"ic", "uniform:0.2", "ris", 1, 0.05}});
    // Bad options are errors naming them.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--kind", "tree"}, {"--log2-nodes", "40"}, {"--a", "0.9"},
                                               {"--exponent", "1"}, {"--edges", "x"}}) {
        std::vector<std::string> args = {"--kind", "rmat", "--edges", "10", "--log2-nodes", "4", "--seed", "1",
                                         "--output", "x.txt"};
        args.insert(args.end(), bad.begin(), bad.end());
        if (bad[0] == "--exponent") args[1] = "chung-lu";
        run_result r = run_program(QUENOR_GENERATE_BIN, d.path, args);
        EXPECT_EQ(r.status, 1) << bad[0];
        EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(d.path / "x.txt"));
    }
    // A missing flag is named; a graph too large for a graph data file, or
    // for the memory (here 1 GiB of address space), is refused before the work.
    const struct {
        std::string args, message;
    } refused[] = {
        {"--kind er --edges 10 --log2-nodes 4 --output x.txt", "quenor-generate: --seed is needed (see --help).\n"},
        {"--kind er --edges 10 --log2-nodes 4 --seed 1", "quenor-generate: --output is needed (see --help).\n"},
        {"--edges 10 --seed 1", "quenor-generate: --kind, --log2-nodes and --output are needed (see --help).\n"},
        {"--kind er --edges 3000000000 --log2-nodes 20 --seed 1 --output x.txt",
         "--edges: 3000000000 edges are more than a graph data file holds (at most 2147483647); write the store "
         "with --binary.\n"},
#ifndef QUENOR_SANITIZE  // only the address-space limit keeps it from running
        {"--kind er --edges 2000000000 --log2-nodes 20 --seed 1 --output x.txt",
         "quenor-generate: the graph of 2000000000 edges over 2^20 vertices needs about 7.5 GiB; the address-space "
         "limit leaves "},
        {"--kind er --edges 2000000000 --log2-nodes 20 --seed 1 --binary --output x.txt",
         "quenor-generate: the graph of 2000000000 edges over 2^20 vertices needs about 14.9 GiB; the address-space "
         "limit leaves "},
#endif
        {"--kind er --edges 10 --log2-nodes 31 --seed 1 --output x.txt",
         "--log2-nodes: 2^31 vertices are more than a graph data file holds (at most 2147483647); write the store "
         "with --binary.\n"},
    };
    for (const auto& c : refused) {
#ifdef QUENOR_SANITIZE
        const std::string cap;  // the sanitizers' shadow memory needs the address space
#else
        const std::string cap = "ulimit -v 1048576 && ";
#endif
        run_result r = run_in(d.path, cap + q(QUENOR_GENERATE_BIN) + " " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.args;
        EXPECT_FALSE(fs::exists(d.path / "x.txt"));
    }
}

namespace {

problem load(run_context& ctx, const fs::path& graph, const std::string& model, const std::string& setting,
             bool in_edges) {
    problem_inputs in;
    in.graph_path = graph.string();
    in.model = model;
    in.probabilities = setting;
    in.in_edges = in_edges;
    return load_problem(ctx, in);
}

// Whether a problem's graph is the rows of its mapped store, read in place.
bool reads_store_in_place(const problem& p) {
    const binary_store* s = p.input->store.get();
    return s && p.graph->off.is_in_place() && p.graph->target.is_in_place() && p.graph->in_off.is_in_place() &&
           p.graph->in_src.is_in_place() && p.graph->target.data() == s->fwd_ids() &&
           p.graph->in_src.data() == s->rev_ids() && p.graph->m() == s->m();
}

}  // namespace

// A store is read in place: under wc and uniform its reverse rows are those
// the engine builds from the text graph, edge for edge, read with no copy
// and no value per edge, and give the same RR sets on any thread count.
TEST(BinaryStore, ReverseRowsReadInPlaceAreTheEnginesAndGiveItsRrSets) {
    scratch_dir d;
    ASSERT_EQ(run_program(QUENOR_GENERATE_BIN, d.path,
                          {"--kind", "rmat", "--edges", "30000", "--log2-nodes", "12", "--seed", "4", "--output",
                           "rmat.txt"})
                  .status,
              0);
    write_file(d.path / "list.txt", FIXTURE);
    // A vertex of more in-edges than the table of keep limits by in-degree.
    std::string star;
    for (int u = 1; u <= 70000; ++u) star += std::to_string(u) + " 0\n" + (u % 7 == 0 ? "0 " + std::to_string(u) + "\n" : "");
    write_file(d.path / "star.txt", star);
    for (const char* name : {"rmat.txt", "list.txt", "star.txt"}) {
        const fs::path text = d.path / name, store = import_store(d.path, text, std::string(name) + ".qs");
        run_context ctx(3);
        const binary_store s(ctx, store.string());
        // The threshold model keeps the sources as built, whether the text
        // graph's in-edges are made as it is read or for the search: the
        // store's rows.
        for (bool in_edges : {false, true}) {
            const problem lt = load(ctx, text, "lt", "indegree", in_edges);
            const reverse_graph lr = make_reverse_graph(ctx, *lt.state);
            ASSERT_NE(lr.off, nullptr) << name;
            ASSERT_NE(lr.src, nullptr) << name;
            for (uint64_t v = 0; v <= s.n(); ++v) ASSERT_EQ(lr.off[v], s.rev_off(v)) << name << " " << v;
            for (uint64_t e = 0; e < s.m(); ++e) ASSERT_EQ(lr.src[e], s.rev_ids()[e]) << name << " " << e;
        }
        const std::vector<std::pair<std::string, std::string>> in_place = {
            {"ic", "wc"}, {"ic", "uniform:0.3"}, {"ic", "uniform:1"}, {"lt", "indegree"}};
        for (const auto& [model, setting] : in_place) {
            const std::string what = std::string(name) + " " + model + " " + setting;
            const problem full = load(ctx, text, model, setting, true);
            const problem mapped = load(ctx, store, model, setting, false);
            ASSERT_TRUE(mapped.input->store) << what;
            EXPECT_TRUE(reads_store_in_place(mapped)) << what;
            EXPECT_FALSE(mapped.values().is_held()) << what;
            EXPECT_EQ(mapped.edge_count(), full.edge_count()) << what;
            EXPECT_EQ(edge_values_crc32(ctx, mapped), edge_values_crc32(ctx, full)) << what;
            EXPECT_EQ(mapped.id_of(mapped.graph->size - 1), full.id_of(full.graph->size - 1)) << what;
            const reverse_graph fr = make_reverse_graph(ctx, *full.state);
            // One keep limit per vertex: no limits per edge, the sources in
            // the store's order.
            EXPECT_TRUE(fr.live.empty()) << what;
            for (uint64_t e = 0; e < s.m(); ++e) ASSERT_EQ(fr.src[e], s.rev_ids()[e]) << what << " " << e;
            rr_collection want, got;
            run_context one(1), four(4);
            generate_rr_sets(one, *full.state, fr, 7, 2, 0, 3000, want);
            const reverse_graph mr = make_reverse_graph(four, *mapped.state);
            // The store's own rows, nothing made per edge.
            EXPECT_TRUE(mr.live.empty() && mr.own_off.empty() && mr.own_src.empty() && mr.weight.empty()) << what;
            EXPECT_EQ(mr.src, mapped.input->store->rev_ids()) << what;
            EXPECT_EQ(mr.off, mapped.input->store->rev_off_data32()) << what;
            generate_rr_sets(four, *mapped.state, mr, 7, 2, 0, 3000, got);
            EXPECT_EQ(want.off, got.off) << what;
            EXPECT_EQ(want.ids, got.ids) << what;
            EXPECT_GT(want.ids.size(), want.count()) << what;  // the searches went past their targets
            const size_t longest = [&] {
                uint64_t most = 0;
                for (uint64_t i = 0; i < want.count(); ++i) most = std::max(most, want.off[i + 1] - want.off[i]);
                return (size_t)most;
            }();
            EXPECT_GT(longest, 2u) << what;
        }
        // Settings with values per edge, and runs that ask for in-edges,
        // read the same rows in place; drawn values are held per edge.
        for (const auto& c : std::vector<std::pair<std::string, bool>>{{"levels", false}, {"trivalency", false},
                                                                        {"wc", true}}) {
            const problem p = load(ctx, store, "ic", c.first, c.second);
            EXPECT_TRUE(reads_store_in_place(p)) << name << " " << c.first;
            EXPECT_EQ(p.edge_count(), s.m()) << name << " " << c.first;
            EXPECT_EQ(p.values().is_held(), c.first != "wc") << name << " " << c.first;
            if (p.values().is_held()) {
                EXPECT_EQ(p.values().held.size(), s.m()) << name << " " << c.first;
            }
        }
        EXPECT_TRUE(reads_store_in_place(load(ctx, store, "lt", "indegree", true))) << name;
    }
}

namespace {

// The parts read_edge_list gives, as import --binary makes them from it.
store_parts whole_read(const std::string& path, bool undirected) {
    edge_list_options how;
    how.undirected = undirected;
    edge_list el = read_edge_list(path, how);
    store_parts p = parts_from_graph(*el.graph, el.file_order);
    if (el.has_values) {
        p.values.resize(el.values.size());
        for (size_t k = 0; k < el.values.size(); ++k) p.values[el.file_order[k]] = (float)el.values[k];
    }
    bool identity = true;
    for (size_t v = 0; v < el.raw_id.size(); ++v) identity = identity && el.raw_id[v] == v;
    if (!identity) p.raw_ids = el.raw_id;
    return p;
}

}  // namespace

TEST(StoreConversion, StreamedPartsAreThoseOfTheWholeRead) {
    scratch_dir d;
    std::string big;  // long enough to span many small blocks
    for (int i = 0; i < 3000; ++i)
        big += std::to_string((i * 7919) % 1009 + 1000000007ull) + "\t" + std::to_string((i * 104729) % 877) +
               (i % 5 == 0 ? "  \r\n" : "\n") + (i % 97 == 0 ? "# note\n\n" : "");
    const std::string inputs[] = {FIXTURE, GRAPH_FILE + "9 9\n", big, "0 1\n1 2\n2 0\n0 2",  // identity ids, no last LF
                                  "5 6 0.5\n6 5\n"};  // values on some lines only: none kept
    int case_no = 0;
    for (const std::string& text : inputs) {
        const std::string path = (d.path / ("in" + std::to_string(case_no++) + ".txt")).string();
        write_file(path, text);
        for (bool undirected : {false, true})
            for (uint64_t block : {64ull, 1000ull, 64ull << 20}) {
                run_context ctx(3);
                store_parts s;
                ASSERT_TRUE(convert_edge_list(ctx, path, convert_options{undirected, block}, &s)) << path;
                const store_parts w = whole_read(path, undirected);
                const std::string what = path + (undirected ? " undirected" : "") + " block " + std::to_string(block);
                EXPECT_EQ(s.n, w.n) << what;
                EXPECT_EQ(s.fwd_off, w.fwd_off) << what;
                EXPECT_EQ(s.fwd_ids, w.fwd_ids) << what;
                EXPECT_EQ(s.order, w.order) << what;
                EXPECT_EQ(s.values, w.values) << what;
                EXPECT_EQ(s.raw_ids, w.raw_ids) << what;
            }
    }
    // What the streaming parser leaves to the whole read (whose messages it gives).
    const std::string refused[] = {"\xEF\xBB\xBF" "1 2\n", "1 2\r3 4\n", "1 2 3 4\n", "1 x\n", "1\n",
                                   "12345678901234567890 1\n", "# only a comment\n", "1 2 nan\n", "-1 2\n",
                                   "1 2\v\n"};
    for (const std::string& text : refused) {
        const std::string path = (d.path / "refused.txt").string();
        write_file(path, text);
        run_context ctx(2);
        store_parts s;
        EXPECT_FALSE(convert_edge_list(ctx, path, convert_options{false, 64}, &s)) << text;
        EXPECT_TRUE(s.fwd_ids.empty());
    }
    // gzip streams as plain text does.
    write_gzip(d.path / "big.txt.gz", big);
    run_context ctx(4);
    store_parts s;
    ASSERT_TRUE(convert_edge_list(ctx, (d.path / "big.txt.gz").string(), convert_options{false, 1000}, &s));
    EXPECT_EQ(s.fwd_ids, whole_read((d.path / "big.txt.gz").string(), false).fwd_ids);
}

// The conversion holds about the store's size: under an address-space cap
// smaller than the text it still succeeds.
TEST(StoreConversion, RunsUnderAMemoryCapSmallerThanTheText) {
#ifdef QUENOR_SANITIZE
    GTEST_SKIP() << "an address-space cap cannot work under the sanitizers";
#else
    scratch_dir d;
    // 4,000,000 edges over 100,000 long ids, 28 bytes a line: 112 MB of
    // text for a store of 50 MB.
    {
        std::ofstream f(d.path / "big.txt", std::ios::binary);
        std::string chunk;
        uint64_t x = 12345;
        for (int i = 0; i < 4000000; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            chunk += std::to_string(1000000000000ull + (x >> 33) % 50000) + " " +
                     std::to_string(2000000000000ull + (x >> 17) % 50000) + "\n";
            if (chunk.size() > (1u << 20)) f << chunk, chunk.clear();
        }
        f << chunk;
    }
    const uint64_t text = fs::file_size(d.path / "big.txt");
    ASSERT_GT(text, 100u << 20);
    // Three quarters of the text (the whole read needs more than that).
    const std::string cap = "export MALLOC_ARENA_MAX=1 && ulimit -v " + std::to_string(text / 1024 * 3 / 4) + " &&";
    run_result r = run_in(d.path, cap + " " + q(QUENOR_IMPORT_BIN) +
                                      " --binary --threads 2 --block-bytes 4000000 big.txt big.qs big.ids");
    ASSERT_EQ(r.status, 0) << r.err;
    run_context ctx(2);
    const binary_store s(ctx, (d.path / "big.qs").string());
    EXPECT_EQ(s.m(), 4000000u);
    EXPECT_LT(fs::file_size(d.path / "big.qs"), text);
#endif
}

// The store and the id map are the same bytes on any thread count, for a graph data
// file and for an edge list, plain or gzip, big enough that every thread
// gets a part of the reverse rows.
TEST(StoreConversion, SameBytesOnAnyThreadCount) {
    scratch_dir d;
    ASSERT_EQ(run_program(QUENOR_GENERATE_BIN, d.path,
                          {"--kind", "rmat", "--edges", "300000", "--log2-nodes", "14", "--seed", "3", "--output",
                           "g.txt"})
                  .status,
              0);
    const std::string graph_file = read_file(d.path / "g.txt");
    write_file(d.path / "e.txt", "# an edge list\n" + graph_file.substr(graph_file.find('\n') + 1));
    write_gzip(d.path / "e.txt.gz", read_file(d.path / "e.txt"));
    write_file(d.path / "fixture.txt", FIXTURE);
    for (const char* in : {"g.txt", "e.txt", "e.txt.gz", "fixture.txt"}) {
        std::vector<std::string> bytes;
        for (const char* threads : {"1", "3", "8"}) {
            const std::string out = std::string(in) + "." + threads + ".qs";
            run_result r = run_program(QUENOR_IMPORT_BIN, d.path,
                                       {"--binary", "--threads", threads, "--block-bytes", "100000", in, out,
                                        out + ".ids"});
            ASSERT_EQ(r.status, 0) << in << " " << threads << ": " << r.err;
            bytes.push_back(read_file(d.path / out) + read_file(d.path / (out + ".ids")));
        }
        EXPECT_FALSE(bytes[0].empty()) << in;
        EXPECT_EQ(bytes[0], bytes[1]) << in;
        EXPECT_EQ(bytes[0], bytes[2]) << in;
    }
}

// A store changed while a run maps it: a read past the end of the file it
// was truncated to ends the process with status 1 and a message naming the
// file (not SIGBUS), and a store rewritten in place is told before a record
// is made from it.
TEST(BinaryStore, ChangedUnderARunIsToldNamingTheFile) {
    scratch_dir d;
    // Pages of rows past the first: a read there after the cut finds no file.
    generator_options o;
    o.kind = generator_kind::er;
    o.edges = 20000;
    o.log2_nodes = 10;
    o.seed = 5;
    run_context ctx(2);
    const store_parts p = generate_graph(ctx, o);
    const std::string path = (d.path / "s.qs").string();
    write_binary_store(ctx, path, p);
    EXPECT_EXIT(
        {
            binary_store s(ctx, path);
            s.release_pages();
            std::filesystem::resize_file(path, 64);
            volatile uint32_t last = s.fwd_ids()[s.m() - 1];
            (void)last;
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "s.qs: the graph store changed while this run read it");
    write_binary_store(ctx, path, p);
    binary_store s(ctx, path);
    EXPECT_NO_THROW(s.check_unchanged());
    // The file's times have a coarse clock: the rewrite comes a tick later.
    usleep(20000);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(200);
        f.put('\0');
    }
    try {
        s.check_unchanged();
        ADD_FAILURE() << "a rewritten store passed";
    } catch (const error& e) {
        EXPECT_NE(std::string(e.what()).find(path + ": the graph store changed while this run read it"),
                  std::string::npos)
            << e.what();
    }
}

// One value for every edge takes no pass over the edges: its checksum is the
// pass's at every count, the empty one and those past a piece of the pass.
TEST(ValueChecksums, OneValueRepeatedIsThePassOverTheCopies) {
    run_context ctx(3);
    for (uint64_t count : {0ull, 1ull, 2ull, 3ull, 7ull, 1000ull, (1ull << 20) + 3, 3ull << 20})
        for (float v : {0.0f, 0.3f, 1.0f})
            EXPECT_EQ(repeated_float_crc32(v, count), floats_crc32(ctx, count, [&](uint64_t) { return v; }))
                << count << " copies of " << v;
}

// The CRC-32 in pieces is zlib's one pass over the bytes whatever the piece
// size, the last piece short or the thread count: the store's section
// checksums and the records' value checksums (written by other builds) rest
// on it.
TEST(ValueChecksums, PiecesCombineToTheOnePass) {
    std::vector<unsigned char> bytes(3 * 4096 + 17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 2654435761u >> 13);
    for (int threads : {1, 4}) {
        run_context ctx(threads);
        for (uint64_t len : std::vector<uint64_t>{0, 1, 4096, bytes.size()}) {
            const uint32_t whole = (uint32_t)crc32(crc32(0L, Z_NULL, 0), bytes.data(), (uInt)len);
            EXPECT_EQ(whole, parallel_crc32(ctx, bytes.data(), len)) << len << " bytes";
            for (uint64_t piece : {1ull, 7ull, 4096ull, 1ull << 20}) {
                const uint32_t pieces = crc32_in_pieces(ctx, len, piece, [&](uint64_t b, uint64_t e) {
                    return crc32(crc32(0L, Z_NULL, 0), bytes.data() + b, (uInt)(e - b));
                });
                EXPECT_EQ(whole, pieces) << len << " bytes in pieces of " << piece << " on " << threads;
            }
        }
    }
}

// A store is told as a store wherever it comes from: with its magic
// damaged, through standard input or a pipe (from which it cannot be read in
// place), or given to quenor-import as its input; never read as text.
TEST(BinaryStore, AStoreIsToldAsOneWhereverItComesFrom) {
    scratch_dir d;
    write_file(d.path / "list.txt", FIXTURE);
    ASSERT_EQ(run_program(QUENOR_IMPORT_BIN, d.path, {"--binary", "list.txt", "s.qs", "s.map"}).status, 0);
    std::string damaged = read_file(d.path / "s.qs");
    damaged[3] = 'x';
    write_file(d.path / "damaged.qs", damaged);
    const std::string sel = q(QUENOR_SELECT_BIN) + " --model ic --algorithm degree --samples 3 --target 1 --graph ";
    const std::string imp = q(QUENOR_IMPORT_BIN);
    struct row {
        std::string command, message;
    };
    const std::vector<row> rows = {
        {sel + "damaged.qs", "damaged.qs: damaged graph store: its magic reads \"QNRxTORE\", not \"QNRSTORE\"."},
        {sel + "- < s.qs", "(standard input): a graph store is read in place, from a regular file; give its path"},
        {"mkfifo pipe && { cat s.qs > pipe & } && " + sel + "pipe", "pipe: a graph store is read in place"},
        {imp + " --binary s.qs o.qs o.map", "quenor-import: s.qs is a graph store, not an edge list or a graph data file."},
        {imp + " - o.txt o.map < damaged.qs", "quenor-import: (standard input) is a graph store"},
    };
    for (const row& r : rows) {
        fs::remove(d.path / "pipe");
        const int st = std::system(("cd " + q(d.path) + " && " + r.command + " >/dev/null 2>.err").c_str());
        const std::string err = read_file(d.path / ".err");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << r.command << "\n" << err;
        EXPECT_NE(err.find(r.message), std::string::npos) << r.command << "\n" << err;
        EXPECT_EQ(err.find("NUL byte"), std::string::npos) << err;
    }
}
