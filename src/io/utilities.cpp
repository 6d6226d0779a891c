#include "io/utilities.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/graph.h"
#include "core/random.h"
#include "core/token_reader.h"
#include "io/safe_output.h"

namespace quenor {

// ---------------------------------------------------------------------------
// Reading control and data files. Every rejection names the file and the line
// of the token concerned.

[[noreturn]] static void reject(const token_reader& tr, const std::string& what) {
    fail("%s: line %llu: %s.\n", tr.path.c_str(), (unsigned long long)tr.tok_line, what.c_str());
}

[[noreturn]] static void out_of_memory(const std::string& path) {
    fail("%s: not enough memory to hold the graph.\n", path.c_str());
}

static std::string case_name(int no) { return "case " + std::to_string(no); }

// The label of a label/value pair of a control file; any word will do.
static void ctl_label(token_reader& tr, int no, const char* value) {
    std::string label;
    if (tr_word(tr, label) != TOK_OK)
        reject(tr, case_name(no) + " is incomplete: the label before the " + value + " is missing");
}

static std::string ctl_path(token_reader& tr, int no, const char* value) {
    std::string path;
    if (tr_word(tr, path) != TOK_OK) reject(tr, case_name(no) + " is incomplete: the " + value + " is missing");
    return path;
}

static int ctl_node_count(token_reader& tr, int no) {
    int v = 0;
    tok_status st = tr_int(tr, v);
    if (st == TOK_EOF) reject(tr, case_name(no) + " is incomplete: the node count is missing");
    if (st != TOK_OK) reject(tr, case_name(no) + ": " + tok_problem(tr, st, "node count"));
    if (v < 0) reject(tr, case_name(no) + ": the node count " + std::to_string(v) + " is negative");
    return v;
}

static float ctl_ratio(token_reader& tr, int no) {
    float r = 0;
    tok_status st = tr_float(tr, r);
    if (st == TOK_EOF) reject(tr, case_name(no) + " is incomplete: the ratio is missing");
    if (st != TOK_OK) reject(tr, case_name(no) + ": " + tok_problem(tr, st, "ratio"));
    if (!(r >= 0.0f && r <= 1.0f)) reject(tr, case_name(no) + ": the ratio \"" + tr.tok + "\" is outside 0..1");
    return r;
}

// A count of a graph data file header.
static int header_count(token_reader& tr, const char* kind) {
    int v = 0;
    tok_status st = tr_int(tr, v);
    if (st != TOK_OK) reject(tr, tok_problem(tr, st, kind));
    if (v < 0) reject(tr, std::string("the ") + kind + " " + std::to_string(v) + " is negative");
    return v;
}

// Reads edge pair number edge_no (from 1) of a graph data file with n nodes;
// false when the file ends before the pair begins.
static bool next_edge(token_reader& tr, int& u, int& v, long long edge_no, int n) {
    tok_status st = tr_int(tr, u);
    if (st == TOK_EOF) return false;
    if (st != TOK_OK) reject(tr, tok_problem(tr, st, "vertex id"));
    st = tr_int(tr, v);
    if (st == TOK_EOF) reject(tr, "edge " + std::to_string(edge_no) + " has no target");
    if (st != TOK_OK) reject(tr, tok_problem(tr, st, "vertex id"));
    if ((unsigned)u >= (unsigned)n || (unsigned)v >= (unsigned)n)
        reject(tr, "edge " + std::to_string(edge_no) + " (" + std::to_string(u) + ", " + std::to_string(v) +
                       ") has an endpoint outside " +
                       (n == 0 ? std::string("the node range; the header announces no nodes")
                               : "0.." + std::to_string(n - 1)));
    return true;
}

// An edge pair takes at least four characters ("0 0 "), which bounds the
// pairs a file can hold however large its header claims.
static size_t pair_bound(const token_reader& tr, long long announced) {
    size_t bound = tr.data.size() / 4 + 1;
    return announced >= 0 && (size_t)announced < bound ? (size_t)announced : bound;
}

// ---------------------------------------------------------------------------
// Option 2: repeated-edge removal.

static const char* REMOVE_CONFIG = "remove_multiple_edges_config.txt";

static void remove_case(token_reader& in, safe_output& so) {
    const int node_n = header_count(in, "node count");
    const int edge_n = header_count(in, "edge count");

    std::vector<int> src, dst;
    src.reserve(pair_bound(in, edge_n));
    dst.reserve(pair_bound(in, edge_n));
    std::vector<uint32_t> off((size_t)node_n + 1, 0);
    for (int i = 0; i < edge_n; ++i) {
        int u, v;
        if (!next_edge(in, u, v, i + 1, node_n))
            reject(in, "the file ends after " + std::to_string(i) + " edge pairs; its header announces " +
                           std::to_string(edge_n));
        src.push_back(u);
        dst.push_back(v);
        ++off[(size_t)u + 1];
    }
    for (int i = 0; i < node_n; ++i) off[(size_t)i + 1] += off[i];

    // Targets grouped by source, in file order within each source. Placing
    // them advances off[u] to the end of u's run.
    std::vector<int> run((size_t)edge_n);
    for (int i = 0; i < edge_n; ++i) run[off[src[i]]++] = dst[i];
    src = std::vector<int>();
    dst = std::vector<int>();

    // Keep each target's first appearance: mark[t] is the last source that
    // kept t. The kept targets are compacted to the front of the array and
    // off is set back to run starts, so u keeps run[off[u] .. off[u+1]).
    std::vector<int> mark((size_t)node_n, -1);
    uint32_t begin = 0, w = 0;
    for (int u = 0; u < node_n; ++u) {
        uint32_t end = off[u];
        off[u] = w;
        for (uint32_t j = begin; j < end; ++j) {
            int t = run[j];
            if (mark[t] != u) {
                mark[t] = u;
                run[w++] = t;
            }
        }
        begin = end;
    }
    off[(size_t)node_n] = w;

    // A linked list with front insertion holds the kept targets in reverse.
    so_pair(so, node_n, (long long)w);
    for (int u = 0; u < node_n; ++u)
        for (uint32_t j = off[(size_t)u + 1]; j-- > off[u];) so_pair(so, u, run[j]);
}

void dedupe_edge_list(run_context&) {
    token_reader ctl;
    if (!tr_open(ctl, REMOVE_CONFIG)) fail("Cannot open remove_multiple_edges_config.txt.\n");
    std::string label;
    int no = 0;
    while (tr_word(ctl, label) == TOK_OK) {
        ++no;
        std::string i_file = ctl_path(ctl, no, "input path");
        ctl_label(ctl, no, "output path");
        std::string o_file = ctl_path(ctl, no, "output path");
        token_reader in;
        safe_output so;
        if (!tr_open(in, i_file) || !so_open(so, o_file)) fail("Cannot open the input/output file.\n");
        try {
            remove_case(in, so);
        } catch (const std::bad_alloc&) {
            out_of_memory(i_file);
        }
        so_commit(so);
    }
}

// ---------------------------------------------------------------------------
// Option 3: connected sampling.

static const char* SAMPLE_CONFIG = "sample_graph_config.txt";

// Loads a graph data file whose header must announce node_n nodes; the edges
// run to the end of the file (the header's edge count is not used). Each
// vertex's run holds its targets in reverse file order.
static graph_store* load_sample_input(token_reader& in, int node_n, int no) {
    int header_n = header_count(in, "node count");
    if (header_n != node_n)
        reject(in, "the node count " + std::to_string(header_n) + " differs from the node count " +
                       std::to_string(node_n) + " of " + case_name(no) + " in " + SAMPLE_CONFIG);
    header_count(in, "edge count");

    std::vector<int> src, dst;
    src.reserve(pair_bound(in, -1));
    dst.reserve(pair_bound(in, -1));
    // Owned here until returned, so that a rejection leaks nothing.
    std::unique_ptr<graph_store> owned(empty_graph(node_n));
    graph_store* g = owned.get();
    int u, v;
    while (next_edge(in, u, v, (long long)src.size() + 1, node_n)) {
        src.push_back(u);
        dst.push_back(v);
        ++g->off[(size_t)u + 1];
    }
    for (int i = 0; i < node_n; ++i) g->off[(size_t)i + 1] += g->off[i];
    g->target.resize(src.size());
    std::vector<uint32_t> cursor(g->off.begin() + 1, g->off.end());
    for (size_t i = 0; i < src.size(); ++i) g->target[--cursor[src[i]]] = (uint32_t)dst[i];
    g->edge_n = (int)src.size();
    return owned.release();
}

// Grows the sample of expect_node_n nodes. The sample graph's list of label p
// is filled while p is expanded, and labels are expanded in increasing order,
// so its CSR runs are appended one after the other.
static graph_store* draw_sample(run_context& ctx, const graph_store* graph_v, int expect_node_n) {
    const int node_n = graph_v->size;
    std::vector<int> tra_tag((size_t)node_n, -1);
    std::vector<int> n_que((size_t)node_n, 0);
    graph_store* graph_v1 = empty_graph(expect_node_n);
    std::vector<uint32_t> out;
    int rear = 0, sta = 0, expect_tag = 0;
    while (rear < expect_node_n) {
        int sta_n;
        do sta_n = rand_i(ctx.rng, 0, node_n - 1);  // node_n >= expect_node_n >= 1
        while (tra_tag[sta_n] != -1);
        n_que[rear] = sta_n;
        tra_tag[sta_n] = rear++;
        if (rear >= expect_node_n) break;  // the last start node is not expanded
        while (sta != rear) {
            int cur_idx = n_que[sta];
            size_t first = out.size();
            for (uint32_t j = edge_begin(graph_v, cur_idx); j < edge_end(graph_v, cur_idx); ++j) {
                int chld_idx = (int)graph_v->target[j];
                if (tra_tag[chld_idx] == -1 && expect_tag == 0) {
                    n_que[rear] = chld_idx;
                    tra_tag[chld_idx] = rear++;
                    if (rear >= expect_node_n) expect_tag = 1;
                }
                if (tra_tag[chld_idx] != -1) out.push_back((uint32_t)tra_tag[chld_idx]);
            }
            // Each edge was linked in front of the earlier ones.
            std::reverse(out.begin() + (long)first, out.end());
            graph_v1->off[(size_t)sta + 1] = (uint32_t)out.size();
            ++sta;
        }
    }
    for (int i = sta; i < expect_node_n; ++i) graph_v1->off[(size_t)i + 1] = (uint32_t)out.size();
    graph_v1->edge_n = (int)out.size();
    graph_v1->target = std::move(out);
    return graph_v1;
}

static void sample_case(run_context& ctx, token_reader& in, safe_output& so, int node_n, float sample_r, int no) {
    // sample_r keeps the single-precision value read: 10 × 0.7f gives 6.
    const int expect_node_n = (int)((double)node_n * (double)sample_r);
    std::unique_ptr<graph_store> graph_v(load_sample_input(in, node_n, no));
    std::unique_ptr<graph_store> graph_v1(draw_sample(ctx, graph_v.get(), expect_node_n));
    const long long edge_n_cnt = (long long)graph_v1->m();
    so_pair(so, expect_node_n, edge_n_cnt);
    long long temp = 0;
    for (int i = 0; i < expect_node_n; ++i) {
        for (uint32_t j = edge_begin(graph_v1.get(), i); j < edge_end(graph_v1.get(), i); ++j) {
            so_pair(so, i, (int)graph_v1->target[j]);
            ++temp;
        }
    }
    if (temp != edge_n_cnt) ctx.events().warning("Inconsistency of edge number.\n");
}

void write_graph_samples(run_context& ctx) {
    int c_cnt = 0;
    token_reader ctl;
    if (!tr_open(ctl, SAMPLE_CONFIG)) fail("Cannot open the sample_graph_config file.\n");
    std::string label;
    while (tr_word(ctl, label) == TOK_OK) {
        ++c_cnt;
        ctx.events().note("Handling case #" + std::to_string(c_cnt) + "...\n");
        int node_n = ctl_node_count(ctl, c_cnt);
        ctl_label(ctl, c_cnt, "ratio");
        float sample_r = ctl_ratio(ctl, c_cnt);
        ctl_label(ctl, c_cnt, "input path");
        std::string i_file = ctl_path(ctl, c_cnt, "input path");
        ctl_label(ctl, c_cnt, "output path");
        std::string o_file = ctl_path(ctl, c_cnt, "output path");
        token_reader in;
        safe_output so;
        if (!tr_open(in, i_file) || !so_open(so, o_file)) fail("Cannot open the input/output files.\n");
        try {
            sample_case(ctx, in, so, node_n, sample_r, c_cnt);
        } catch (const std::bad_alloc&) {
            out_of_memory(i_file);
        }
        so_commit(so);
    }
}

// ---------------------------------------------------------------------------
// Power-law edge lists: records "id1 word id2" with 1-based ids, no header.

static const char* POWER_LAW_CONFIG = "power_law_graph_config.txt";

// Reads one record; false when the file ends before it begins. A cut-short
// record or a malformed id is rejected.
static bool next_record(token_reader& in, int& id1, int& id2, std::string& sep, long long rec_no) {
    tok_status st = tr_int(in, id1);
    if (st == TOK_EOF) return false;
    if (st != TOK_OK) reject(in, tok_problem(in, st, "node number"));
    if (tr_word(in, sep) != TOK_OK)
        reject(in, "record " + std::to_string(rec_no) + " is cut short: its separator and target are missing");
    st = tr_int(in, id2);
    if (st == TOK_EOF) reject(in, "record " + std::to_string(rec_no) + " is cut short: its target is missing");
    if (st != TOK_OK) reject(in, tok_problem(in, st, "node number"));
    if (id1 == INT_MIN || id2 == INT_MIN)
        reject(in, "record " + std::to_string(rec_no) + ": the node number " + std::to_string(INT_MIN) +
                       " has no 0-based counterpart");
    return true;
}

static void convert_case(token_reader& in, safe_output& so, int node_n) {
    int id1, id2;
    std::string sep;
    // Counting pass: the header, written first, needs the record count.
    long long edge_cnt = 0;
    while (next_record(in, id1, id2, sep, edge_cnt + 1)) ++edge_cnt;
    // Conversion pass over the same text.
    in.p = in.data.data();
    in.line = in.tok_line = 1;
    so_pair(so, node_n, edge_cnt);
    for (long long i = 0; i < edge_cnt; ++i) {
        next_record(in, id1, id2, sep, i + 1);
        so_pair(so, (long long)id1 - 1, (long long)id2 - 1);
    }
}

void convert_power_law_list(run_context& ctx) {
    int cnt = 0;
    token_reader ctl;
    if (!tr_open(ctl, POWER_LAW_CONFIG)) fail("Cannot open the %s file.\n", POWER_LAW_CONFIG);
    std::string label;
    while (tr_word(ctl, label) == TOK_OK) {
        ++cnt;
        ctx.events().note("Handling Case #" + std::to_string(cnt) + ".\n");
        int node_n = ctl_node_count(ctl, cnt);
        ctl_label(ctl, cnt, "input path");
        std::string i_file = ctl_path(ctl, cnt, "input path");
        ctl_label(ctl, cnt, "output path");
        std::string o_file = ctl_path(ctl, cnt, "output path");
        token_reader in;
        safe_output so;
        if (!tr_open(in, i_file) || !so_open(so, o_file)) fail("Cannot open i_file/o_file for Case #%i.", cnt);
        convert_case(in, so, node_n);
        so_commit(so);
    }
}

}  // namespace quenor
