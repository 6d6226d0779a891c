#include "algorithms/scc.h"

#include <algorithm>
#include <cstdint>

namespace quenor {

namespace {

// One open visit: the vertex and the next position in its edge run.
struct frame {
    int v;
    uint32_t pos;
};

// Buffers reused by every condensation; they only grow.
struct scc_scratch {
    std::vector<frame> stack;
    std::vector<int> finish;      // the first pass's finishing order
    std::vector<uint32_t> cursor;  // transposition fill positions
    std::vector<uint32_t> count;  // counting-sort buckets
    std::vector<edge_t> sort_tmp;
    std::vector<edge_t> cross;    // pairs between two components
    std::vector<uint32_t> diag;   // pairs inside each component
    std::vector<int> colour;      // visit colour per vertex of the pass
    graph_store tran;
    scc_t labels;
    edge_s_t pairs;
};

frame* stack_for(scc_scratch& sc, int n) {
    std::vector<frame>& st = sc.stack;
    if (st.size() < (size_t)n + 1) st.resize((size_t)n + 1);
    return st.data();
}

// The nested depth-first visit of `root`, unrolled onto `stack`. Only
// vertices of colour 0 are pushed (and coloured 1 at once), so the stack never
// holds more than n + 1 frames. finish and scc_arr may be null when the
// caller discards them.
void visit(const graph_store* g, int* colour, int root, int& time_cnt, int* finish, int scc_cur, int* scc_arr,
           frame* stack) {
    const uint32_t* off = g->off.data();
    const uint32_t* target = g->target.data();
    int top = 0;
    colour[root] = 1;
    stack[0] = frame{root, off[root]};
    while (top >= 0) {
        frame& f = stack[top];
        // Skip the neighbours already reached; the first unreached one is
        // visited next, and the rest wait until its visit has finished.
        const uint32_t end = off[f.v + 1];
        uint32_t pos = f.pos;
        while (pos < end && colour[target[pos]] != 0) ++pos;
        if (pos < end) {
            int w = (int)target[pos];
            f.pos = pos + 1;
            colour[w] = 1;
            stack[++top] = frame{w, off[w]};
        } else {
            int v = f.v;
            colour[v] = 2;
            if (scc_arr) scc_arr[v] = scc_cur;
            if (finish) finish[time_cnt] = v;
            ++time_cnt;
            --top;
        }
    }
}

// The pass's colours, all 0.
int* clear_colours(scc_scratch& sc, int n) {
    sc.colour.assign((size_t)n, 0);
    return sc.colour.data();
}

// The first pass into `finish` (n entries). Its label array, all zeros, is
// never read, so only its charge remains.
void first_pass(run_context& ctx, graph_store* g, int* finish) {
    const int n = g->size;
    scc_scratch& sc = ctx.scratch<scc_scratch>();
    frame* stack = stack_for(sc, n);
    ctx.acct.charge(8u * (uint32_t)n);
    ctx.acct.peak_check();
    int* colour = clear_colours(sc, n);
    int time_cnt = 0;
    for (int i = 0; i < n; ++i)
        if (colour[i] == 0) visit(g, colour, i, time_cnt, finish, 0, nullptr, stack);
    ctx.acct.credit(4u * (uint32_t)n);
}

// The second pass; its own finishing order is scratch nobody reads.
int second_pass(run_context& ctx, graph_store* tran, const int* finish, int* scc_arr) {
    const int n = tran->size;
    scc_scratch& sc = ctx.scratch<scc_scratch>();
    frame* stack = stack_for(sc, n);
    ctx.acct.charge(4u * (uint32_t)n);
    ctx.acct.peak_check();
    int* colour = clear_colours(sc, n);
    int scc_cnt = 0, time_cnt = 0;
    for (int i = n - 1; i >= 0; --i) {
        int v = finish[i];
        if (colour[v] == 0) {
            visit(tran, colour, v, time_cnt, nullptr, scc_cnt, scc_arr, stack);
            ++scc_cnt;
        }
    }
    ctx.acct.credit(4u * (uint32_t)n);
    return scc_cnt;
}

// Stable counting sort of `n` pairs from `in` to `out` by one field, keys
// in [0, range).
template <int edge_t::*key>
void counting_pass(const edge_t* in, edge_t* out, size_t n, int range, std::vector<uint32_t>& count) {
    count.assign((size_t)range + 1, 0);
    for (size_t i = 0; i < n; ++i) ++count[(size_t)(in[i].*key) + 1];
    for (int k = 0; k < range; ++k) count[(size_t)k + 1] += count[k];
    for (size_t i = 0; i < n; ++i) out[count[(size_t)(in[i].*key)]++] = in[i];
}

// Sorts the pairs of the first `kept` records into `out`, ascending by idx1,
// then idx2. A pair inside one component, (c, c), is only counted per c; the
// pairs between components get two stable counting passes on their labels,
// and the counted ones are written back between them at c's place.
void sort_labelled_pairs(scc_scratch& sc, const graph_store* g, const int* lab, int q, uint32_t kept, edge_t* out) {
    const int n = g->size;
    const uint32_t* target = g->target.data();
    sc.diag.assign((size_t)q, 0);
    if (sc.cross.size() < kept) sc.cross.resize(kept);
    if (sc.sort_tmp.size() < kept) sc.sort_tmp.resize(kept);
    edge_t* cross = sc.cross.data();
    size_t k = 0;
    for (int i = 0; i < n && g->off[i] < kept; ++i) {
        const int c1 = lab[i];
        const uint32_t end = std::min(g->off[(size_t)i + 1], kept);
        uint32_t same = 0;
        for (uint32_t e = g->off[i]; e < end; ++e) {
            const int c2 = lab[target[e]];
            if (c2 == c1)
                ++same;
            else
                cross[k++] = edge_t{c1, c2};
        }
        sc.diag[(size_t)c1] += same;
    }
    counting_pass<&edge_t::idx2>(cross, sc.sort_tmp.data(), k, q, sc.count);
    counting_pass<&edge_t::idx1>(sc.sort_tmp.data(), cross, k, q, sc.count);

    size_t j = 0, w = 0;
    for (int c = 0; c < q; ++c) {
        while (j < k && cross[j].idx1 == c && cross[j].idx2 < c) out[w++] = cross[j++];
        for (uint32_t d = sc.diag[(size_t)c]; d > 0; --d) out[w++] = edge_t{c, c};
        while (j < k && cross[j].idx1 == c) out[w++] = cross[j++];
    }
}

}  // namespace

void dfs_visit(run_context& ctx, graph_store* graph_v, int* colour, int node_n, int& time_cnt, int* finish_t_arr,
               int scc_cur, int* scc_arr) {
    visit(graph_v, colour, node_n, time_cnt, finish_t_arr, scc_cur, scc_arr,
          stack_for(ctx.scratch<scc_scratch>(), graph_v->size));
}

std::vector<int> dfs_finish_order(run_context& ctx, graph_store* graph_v) {
    std::vector<int> finish((size_t)graph_v->size, 0);
    first_pass(ctx, graph_v, finish.data());
    return finish;
}

int dfs_in_order(run_context& ctx, graph_store* graph_v, const int* finish_t_arr, int* scc_arr) {
    return second_pass(ctx, graph_v, finish_t_arr, scc_arr);
}

void transpose_into(run_context& ctx, const graph_store* graph_v, graph_store* tran) {
    const int n = graph_v->size;
    const uint32_t m = graph_v->off[(size_t)n];
    tran->size = n;
    tran->edge_n = (int)m;
    tran->off.assign((size_t)n + 1, 0);
    ctx.acct.charge(24u * (uint32_t)n + 12u);

    const uint32_t* target = graph_v->target.data();
    for (uint32_t e = 0; e < m; ++e) ++tran->off[(size_t)target[e] + 1];
    for (int w = 0; w < n; ++w) tran->off[(size_t)w + 1] += tran->off[w];
    // Each reversed record goes to the front of w's list: fill w's run from
    // its end while the sources ascend.
    std::vector<uint32_t>& cursor = ctx.scratch<scc_scratch>().cursor;
    cursor.assign(tran->off.begin() + 1, tran->off.end());
    tran->target.resize(m);
    for (int i = 0; i < n; ++i)
        for (uint32_t e = graph_v->off[i]; e < graph_v->off[(size_t)i + 1]; ++e)
            tran->target[--cursor[target[e]]] = (uint32_t)i;
    ctx.acct.charge_repeat(12, m);
    ctx.acct.peak_check();
}

graph_store* transposed_graph(run_context& ctx, graph_store* graph_v) {
    graph_store* tran = new graph_store();
    transpose_into(ctx, graph_v, tran);
    return tran;
}

void find_components_into(run_context& ctx, graph_store* graph_v, scc_t* scc_v) {
    const int n = graph_v->size;
    scc_scratch& sc = ctx.scratch<scc_scratch>();
    scc_v->num = 0;
    scc_v->size = n;
    scc_v->scc_arr.resize((size_t)n);
    ctx.acct.charge(4u * (uint32_t)n + 12u);
    ctx.acct.peak_check();
    sc.finish.resize((size_t)n);
    first_pass(ctx, graph_v, sc.finish.data());
    transpose_into(ctx, graph_v, &sc.tran);
    scc_v->num = second_pass(ctx, &sc.tran, sc.finish.data(), scc_v->scc_arr.data());
    graph_credit(ctx.acct, sc.tran);
    ctx.acct.credit(4u * (uint32_t)n);
}

scc_t* find_components(run_context& ctx, graph_store* graph_v) {
    scc_t* scc_v = new scc_t();
    find_components_into(ctx, graph_v, scc_v);
    return scc_v;
}

int compare_edge_pairs(const void* edge1, const void* edge2) {
    const edge_t* a = static_cast<const edge_t*>(edge1);
    const edge_t* b = static_cast<const edge_t*>(edge2);
    if (a->idx1 > b->idx1 || (a->idx1 == b->idx1 && a->idx2 > b->idx2)) return 1;
    if (a->idx1 == b->idx1 && a->idx2 == b->idx2) return 0;
    return -1;
}

void component_edges_into(run_context& ctx, graph_store* graph_v, const scc_t* scc_v, edge_s_t* pairs) {
    const int n = graph_v->size;
    pairs->num = 0;
    pairs->size = graph_v->edge_n;
    const uint32_t cap = (uint32_t)std::max(0, pairs->size);
    pairs->edge_arr.resize(cap);
    ctx.acct.charge(8u * (uint32_t)pairs->size + 12u);

    // Records beyond edge_n have no room and are left out.
    const uint32_t records = graph_v->off[(size_t)n];
    const uint32_t kept = std::min(records, cap);
    sort_labelled_pairs(ctx.scratch<scc_scratch>(), graph_v, scc_v->scc_arr.data(), scc_v->num, kept, pairs->edge_arr.data());
    pairs->num = (int)kept;
    if ((int64_t)records != (int64_t)graph_v->edge_n)
        ctx.events().warning("The size of un-condensed edge set is inconsistent.\n");
}

edge_s_t* component_edges(run_context& ctx, graph_store* graph_v, scc_t* scc_v) {
    edge_s_t* pairs = new edge_s_t();
    component_edges_into(ctx, graph_v, scc_v, pairs);
    return pairs;
}

void condensed_graph_into(run_context& ctx, graph_store* graph_v, graph_store* comp) {
    scc_scratch& sc = ctx.scratch<scc_scratch>();
    find_components_into(ctx, graph_v, &sc.labels);
    component_edges_into(ctx, graph_v, &sc.labels, &sc.pairs);

    const int q = sc.labels.num;
    comp->size = q;
    comp->edge_n = 0;
    comp->off.assign((size_t)q + 1, 0);
    ctx.acct.charge(24u * (uint32_t)q + 12u);

    // One edge per distinct pair; the sorted pairs arrive ascending and each
    // edge goes to the front of its list, so a run holds its targets in
    // decreasing order.
    const edge_t* p = sc.pairs.edge_arr.data();
    const int num = sc.pairs.num;
    uint32_t k = 0;
    for (int i = 0; i < num; ++i)
        if (i == 0 || p[i].idx1 != p[i - 1].idx1 || p[i].idx2 != p[i - 1].idx2) {
            ++comp->off[(size_t)p[i].idx1 + 1];
            ++k;
        }
    for (int c = 0; c < q; ++c) comp->off[(size_t)c + 1] += comp->off[c];
    comp->target.resize(k);
    uint32_t pos = 0;
    for (int i = 0; i < num; ++i) {
        if (i > 0 && p[i].idx1 == p[i - 1].idx1 && p[i].idx2 == p[i - 1].idx2) continue;
        if (i == 0 || p[i].idx1 != p[i - 1].idx1) pos = comp->off[(size_t)p[i].idx1 + 1];
        comp->target[--pos] = (uint32_t)p[i].idx2;
    }
    comp->edge_n = (int)k;
    ctx.acct.charge_repeat(12, k);
    ctx.acct.peak_check();
    ctx.acct.credit(8u * (uint32_t)sc.pairs.size + 4u * (uint32_t)sc.labels.size + 24u);
}

graph_store* condensed_graph(run_context& ctx, graph_store* graph_v) {
    graph_store* comp = new graph_store();
    condensed_graph_into(ctx, graph_v, comp);
    return comp;
}

namespace {

// Buffers of condense_kept, per worker; they only grow.
struct kept_scratch {
    struct open_visit {
        uint32_t v;      // the vertex, with LOOP once a kept record of v points at v
        uint32_t pos;    // the kept record being followed, or the run's end
        uint32_t low;    // the smallest value v reaches so far
        uint32_t found;  // where v's found labels start
    };
    std::vector<uint32_t> rindex;  // 0, visit index, lowest value reached once finished, label once closed
    std::vector<uint32_t> stack;   // finished vertices whose component is still open
    std::vector<open_visit> visits;
    std::vector<uint32_t> labels;  // found labels: targets of kept records into closed components
    std::vector<uint32_t> mark;    // by label: the last component found to point into it, if any
};

constexpr uint32_t LOOP = 1u << 31;
constexpr uint32_t NO_COMPONENT = UINT32_MAX;

// The first kept record in [pos, end), or end.
inline uint32_t next_kept(const uint64_t* keep, uint32_t pos, uint32_t end) {
    while (pos < end) {
        const uint64_t w = keep[pos >> 6] >> (pos & 63);
        if (w) {
            pos += (uint32_t)__builtin_ctzll(w);
            return pos < end ? pos : end;
        }
        pos = (pos | 63u) + 1;
    }
    return end;
}

}  // namespace

// Pearce's single-array form: a vertex holds its visit index (counted up
// from 1) while open, the smallest value it reaches once finished, and its
// component's label (counted down from n) once its component closes;
// no open value reaches a label, so closed vertices never lower an open one.
// A vertex's smallest value so far stays in its open visit, taken with
// branch-free minima, and is written back when it finishes.
//
// A component closes at its root. A kept record examined during the search
// points either into a closed component (its label is final) or at an open
// vertex, which is then in the examining vertex's own component. The labels
// of the first kind go onto a stack as they are found; a component that
// closes takes its members' labels off the top (those of the components
// inside its search were taken by them), counts the distinct ones, and adds
// its own loop if it has two or more members or a vertex pointing at itself.
kept_condensation condense_kept(run_context& ctx, const graph_store& g, const uint64_t* keep) {
    const uint32_t* targets = g.target.data();
    kept_condensation out;
    const uint32_t n = (uint32_t)std::max(g.size, 0);
    if (n == 0) return out;
    const uint32_t m = g.off[n];
    kept_scratch& sc = ctx.scratch<kept_scratch>();
    if (sc.rindex.size() < n) {
        sc.rindex.resize(n);
        sc.stack.resize(n);
        sc.visits.resize(n);
        sc.mark.resize((size_t)n + 1);
    }
    if (sc.labels.size() < (size_t)m + 1) sc.labels.resize((size_t)m + 1);
    uint32_t* rindex = sc.rindex.data();
    uint32_t* stack = sc.stack.data();
    kept_scratch::open_visit* visits = sc.visits.data();
    uint32_t* found = sc.labels.data();
    uint32_t* mark = sc.mark.data();
    std::fill(rindex, rindex + n, 0u);
    std::fill(mark, mark + n + 1, NO_COMPONENT);
    const uint32_t* off = g.off.data();

    // Labels n, n - 1, ...: the next index never passes the last label.
    uint32_t index = 1, label = n, sp = 0, top_found = 0;
    uint64_t pairs = 0;
    for (uint32_t r = 0; r < n; ++r) {
        if (rindex[r] != 0) continue;
        rindex[r] = index;
        visits[0] = {r, next_kept(keep, off[r], off[r + 1]), index, top_found};
        ++index;
        int top = 0;
        while (top >= 0) {
            kept_scratch::open_visit& f = visits[top];
            const uint32_t v = f.v & ~LOOP, end = off[v + 1];
            uint32_t pos = f.pos, low = f.low, loop = f.v & LOOP;
            bool descended = false;
            while (pos < end) {
                const uint32_t w = targets[pos], rw = rindex[w];
                if (rw == 0) {
                    f.v = v | loop;
                    f.pos = pos;
                    f.low = low;
                    rindex[w] = index;
                    visits[++top] = {w, next_kept(keep, off[w], off[w + 1]), index, top_found};
                    ++index;
                    descended = true;
                    break;
                }
                low = std::min(low, rw);
                loop |= (uint32_t)(w == v) << 31;
                // Labels exceed every open value; the slot is overwritten
                // when w is open.
                found[top_found] = rw;
                top_found += rw > label;
                pos = next_kept(keep, pos + 1, end);
            }
            if (descended) continue;
            if (low == rindex[v]) {
                // v's component: v and the stack above the last vertex
                // finished before v was visited.
                uint32_t base = sp;
                while (base > 0 && low <= rindex[stack[base - 1]]) --base;
                index -= sp - base + 1;
                rindex[v] = label;
                for (uint32_t i = base; i < sp; ++i) rindex[stack[i]] = label;
                if (base < sp || loop) {
                    ++pairs;
                    mark[label] = label;
                }
                for (uint32_t i = f.found; i < top_found; ++i) {
                    const uint32_t t = found[i];
                    pairs += mark[t] != label;
                    mark[t] = label;
                }
                top_found = f.found;
                sp = base;
                --label;
            } else {
                rindex[v] = low;
                stack[sp++] = v;
            }
            --top;
            if (top >= 0) {
                // Back in the parent, past the record that led to v.
                kept_scratch::open_visit& p = visits[top];
                const uint32_t rv = rindex[v];
                p.low = std::min(p.low, rv);
                found[top_found] = rv;
                top_found += rv > label;
                const uint32_t u = p.v & ~LOOP;
                p.pos = next_kept(keep, p.pos + 1, off[u + 1]);
            }
        }
    }
    out.components = n - label;
    out.component_edges = pairs;
    // A component is entered exactly when some component marked it.
    for (uint32_t c = label + 1; c <= n; ++c) out.sources += mark[c] == NO_COMPONENT;
    return out;
}

}  // namespace quenor
