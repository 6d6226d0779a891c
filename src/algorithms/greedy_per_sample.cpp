#include "algorithms/greedy_per_sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "algorithms/b_heap.h"
#include "models/diffusion.h"
#include "models/lazy_diffusion.h"
#include "models/sample_runner.h"

namespace quenor {

namespace {

// Scratch reused by every instance and every search: the nominal charges are
// made per call as if each call allocated its own arrays. Search visits are
// marked by generation stamps, so a search costs only what it visits.
struct workspace {
    std::vector<uint32_t> seen;  // == gen: visited by the current gain search
    std::vector<int> queue;
    uint32_t gen = 0;
    std::vector<int> cur_inf;       // marks of the IC instance greedy
    std::vector<int> seed_tag;      // seeds of the LT instance greedy
    std::vector<int> h_arr;         // the IC instance heap
    std::vector<h_obj_t> obj_arr;
    std::vector<int> reach;         // first-fill gains of the IC instance
    std::vector<uint8_t> region;    // hub regions of the first fill
    std::vector<uint32_t> rev_off;  // the instance's in-edges (CSR)
    std::vector<int> rev_src;

    void fit(std::size_t n) {
        if (queue.size() < n) queue.resize(n);
        if (seen.size() < n) {
            seen.assign(n, 0);
            gen = 0;
        }
    }
    uint32_t next_gen() {
        if (++gen == 0) {  // stamps wrapped: clear them once
            std::fill(seen.begin(), seen.end(), 0);
            gen = 1;
        }
        return gen;
    }
};

// A float counter raised by 1 per visited node: exact up to 2^24, where
// further additions of 1 are lost to rounding.
float float_count(int k) { return k <= (1 << 24) ? (float)k : 16777216.0f; }

// Breadth-first count of the nodes reached from `from` without entering a
// node that `blocked` rejects (`from` itself must not be blocked).
template <typename Blocked>
int reach_count(const graph_store& g, workspace& ws, int from, Blocked blocked) {
    const uint32_t gen = ws.next_gen();
    uint32_t* seen = ws.seen.data();
    int* n_que = ws.queue.data();
    const uint32_t* off = g.off.data();
    const uint32_t* target = g.target.data();
    int rear = 0;
    n_que[rear++] = from;
    seen[from] = gen;
    for (int sta = 0; sta != rear; ++sta) {
        const int cur_n = n_que[sta];
        for (uint32_t e = off[cur_n], end = off[cur_n + 1]; e < end; ++e) {
            const int chld_n = (int)target[e];
            if (seen[chld_n] != gen && !blocked(chld_n)) {
                seen[chld_n] = gen;
                n_que[rear++] = chld_n;
            }
        }
    }
    return rear;
}

enum : uint8_t { FROM_HUB = 1, TO_HUB = 2 };

// Marks `bit` in ws.region on every node reached from h, where the run
// off[u] .. off[u+1] of `tgt` lists the nodes that u leads to.
template <typename Target>
int mark_region(workspace& ws, const uint32_t* off, Target tgt, int h, uint8_t bit) {
    uint8_t* region = ws.region.data();
    int* n_que = ws.queue.data();
    int rear = 0;
    n_que[rear++] = h;
    region[h] |= bit;
    for (int sta = 0; sta != rear; ++sta) {
        const int u = n_que[sta];
        for (uint32_t e = off[u], end = off[u + 1]; e < end; ++e) {
            const int t = tgt(e);
            if (!(region[t] & bit)) {
                region[t] |= bit;
                n_que[rear++] = t;
            }
        }
    }
    return rear;
}

// The reach size of every node while nothing is marked: the gains of the
// first heap fill, equal to one unmarked search per node but cheaper. Every
// node that reaches the hub reaches all of the hub's reach R, so its count
// is |R| plus what it reaches without entering R; only the nodes that cannot
// reach the hub are searched in full.
void initial_reach(const graph_store& g, workspace& ws) {
    const int n = g.size;
    const size_t m = g.m();
    ws.reach.assign((size_t)n, 1);
    if (m == 0) return;
    ws.fit((size_t)n);
    const uint32_t* off = g.off.data();
    int h = 0;
    for (int v = 1; v < n; ++v)
        if (off[v + 1] - off[v] > off[h + 1] - off[h]) h = v;

    ws.rev_off.assign((size_t)n + 1, 0);
    ws.rev_src.resize(m);
    for (size_t e = 0; e < m; ++e) ++ws.rev_off[(size_t)g.target[e] + 1];
    for (int v = 0; v < n; ++v) ws.rev_off[(size_t)v + 1] += ws.rev_off[(size_t)v];
    {
        std::vector<uint32_t>& fill = ws.seen;  // borrowed as insertion cursors
        std::copy(ws.rev_off.begin(), ws.rev_off.end() - 1, fill.begin());
        for (int u = 0; u < n; ++u)
            for (uint32_t e = off[u]; e < off[u + 1]; ++e) ws.rev_src[fill[(size_t)g.target[e]]++] = u;
        std::fill(fill.begin(), fill.end(), 0);
        ws.gen = 0;
    }

    ws.region.assign((size_t)n, 0);
    const uint32_t* target = g.target.data();
    const int* rev_src = ws.rev_src.data();
    const int r_size = mark_region(ws, off, [target](uint32_t e) { return (int)target[e]; }, h, FROM_HUB);
    mark_region(ws, ws.rev_off.data(), [rev_src](uint32_t e) { return rev_src[e]; }, h, TO_HUB);
    const uint8_t* region = ws.region.data();
    for (int v = 0; v < n; ++v) {
        int& r = ws.reach[(size_t)v];
        if (region[v] == (FROM_HUB | TO_HUB))
            r = r_size;  // the hub's own component
        else if (region[v] & TO_HUB)
            r = r_size + reach_count(g, ws, v, [region](int t) { return (region[t] & FROM_HUB) != 0; });
        else
            r = reach_count(g, ws, v, [](int) { return false; });
    }
}

// Stage p is announced before the first sample whose number reaches p/5 of
// sample_n; a small sample_n announces several stages at once.
void announce_stages(run_context& ctx, int i, int sample_n, int& portion_n) {
    while ((double)i >= std::ceil((double)portion_n * (double)sample_n / 5.0 - 1.0)) {
        ctx.events().stage(stage_event{stage_event::INSTANCE_SAMPLING, portion_n, i + 1});
        ++portion_n;
    }
}

}  // namespace

float reach_gain(run_context& ctx, const graph_store& g_deter, const int* cur_inf, int node_n) {
    const int n = g_deter.size;
    ctx.acct.charge(8u * (uint32_t)n);
    ctx.acct.peak_check();
    int gain = 0;
    if (cur_inf[node_n] == 0) {
        workspace& ws = ctx.scratch<workspace>();
        ws.fit((size_t)n);
        gain = reach_count(g_deter, ws, node_n, [cur_inf](int t) { return cur_inf[t] != 0; });
    }
    ctx.acct.credit(8u * (uint32_t)n);
    return float_count(gain);
}

void mark_reach(run_context& ctx, const graph_store& g_deter, int* cur_inf, int node_n) {
    const int n = g_deter.size;
    ctx.acct.charge(4u * (uint32_t)n);
    ctx.acct.peak_check();
    if (cur_inf[node_n] == 0) {
        workspace& ws = ctx.scratch<workspace>();
        ws.fit((std::size_t)n);
        int* n_que = ws.queue.data();
        const uint32_t* off = g_deter.off.data();
        const uint32_t* target = g_deter.target.data();
        int rear = 0;
        n_que[rear++] = node_n;
        cur_inf[node_n] = 1;
        for (int sta = 0; sta != rear; ++sta) {
            const int cur_n = n_que[sta];
            for (uint32_t e = off[cur_n], end = off[cur_n + 1]; e < end; ++e) {
                const int chld_n = (int)target[e];
                if (cur_inf[chld_n] == 0) {
                    cur_inf[chld_n] = 1;
                    n_que[rear++] = chld_n;
                }
            }
        }
    }
    ctx.acct.credit(4u * (uint32_t)n);
}

float instance_greedy_ic(run_context& ctx, const graph_store& g_deter, int J, bool* reached_j) {
    const int n = g_deter.size;
    workspace& ws = ctx.scratch<workspace>();
    ws.cur_inf.assign((std::size_t)n, 0);
    ws.h_arr.assign((std::size_t)n + 2, 0);
    ws.obj_arr.assign((std::size_t)n + 2, h_obj_t{0, 0, 0, 0.0f});
    int* cur_inf = ws.cur_inf.data();
    h_obj_t* obj = ws.obj_arr.data();
    b_heap_t b_h{n + 2, 0, obj, ws.h_arr.data()};
    ctx.acct.charge(24u * (uint32_t)n + 56u);
    ctx.acct.peak_check();

    // valid_tag holds the selection step in which the gain was computed: a
    // gain is current exactly when it matches `step`, so invalidating every
    // element after an acceptance is a single increment.
    int step = 1;
    // The first fill: one unmarked gain search per node, whose counts
    // initial_reach gives all at once; each search's charges still happen.
    initial_reach(g_deter, ws);
    ctx.acct.charge_pulses(8u * (uint32_t)n, (uint64_t)n);
    for (int v = 0; v < n; ++v) {
        obj[v + 1] = h_obj_t{v, step, 0, float_count(ws.reach[(size_t)v])};
        insert_b_heap(&b_h, v + 1);
    }

    float seed_cnt = 0.0f, inf_cnt = 0.0f;
    while ((double)inf_cnt < (double)J && b_h.rear > 0) {
        int e = get_top(&b_h);
        while (obj[e].valid_tag != step) {
            obj[e].gain = reach_gain(ctx, g_deter, cur_inf, e - 1);
            obj[e].valid_tag = step;
            insert_b_heap(&b_h, e);
            e = get_top(&b_h);
        }
        seed_cnt = seed_cnt + 1.0f;
        inf_cnt = inf_cnt + obj[e].gain;
        mark_reach(ctx, g_deter, cur_inf, e - 1);
        ++step;
    }
    if (reached_j) *reached_j = reached(J, inf_cnt);

    ctx.acct.peak_check();
    ctx.acct.credit(24u * (uint32_t)n + 56u);
    return seed_cnt;
}

namespace {

// True when all edges into each vertex carry the same weight, as the LT
// weights 1/in-degree (and the zero weights of other models) do.
bool uniform_in_weights(const graph_store& g, const edge_param<float>& weight) {
    if (weight.kind != edge_param<float>::form::per_edge) return true;
    std::vector<uint32_t> first((size_t)g.size, 0);
    std::vector<uint8_t> seen((size_t)g.size, 0);
    for (uint64_t e = 0; e < g.m(); ++e) {
        const uint32_t t = g.target[e];
        uint32_t bits;
        std::memcpy(&bits, &weight.per_edge[e], sizeof bits);
        if (!seen[t]) {
            seen[t] = 1;
            first[t] = bits;
        } else if (first[t] != bits) {
            return false;
        }
    }
    return true;
}

// The active set of the accepted seeds under the current thresholds. With
// uniform in-weights the weight a vertex accumulates from k active in-edges
// is the same single-precision sum in any order, so threshold propagation
// ends in the same set whatever order vertices are expanded in: the spread
// of the seeds plus a candidate is this closure grown from the candidate.
struct lt_closure {
    std::vector<uint8_t> active;
    std::vector<float> acc;  // weight from active in-neighbours
    int size = 0;
};

// Per-worker overlay of one candidate's growth, by generation stamps.
struct lt_overlay {
    std::vector<uint32_t> active_gen, acc_gen;
    std::vector<float> acc;
    std::vector<int> queue;
    uint32_t gen = 0;
};

// The accepted seeds followed by one trial node, per worker.
struct trial_list {
    seed_list list;
};

// Grows `base` from `c`; commit writes the growth into base, otherwise it
// only counts it. Returns the size of the grown set.
template <typename Weight>
int grow_closure(const graph_store& g, Weight weight, const float* thr, lt_closure& base, int c, lt_overlay& ov,
                 bool commit) {
    if (base.active[(size_t)c]) return base.size;
    const size_t n = (size_t)g.size;
    if (ov.queue.size() < n) {
        ov.active_gen.assign(n, 0);
        ov.acc_gen.assign(n, 0);
        ov.acc.assign(n, 0.0f);
        ov.queue.resize(n);
        ov.gen = 0;
    }
    if (++ov.gen == 0) {
        std::fill(ov.active_gen.begin(), ov.active_gen.end(), 0);
        std::fill(ov.acc_gen.begin(), ov.acc_gen.end(), 0);
        ov.gen = 1;
    }
    const uint32_t gen = ov.gen;
    const uint32_t* off = g.off.data();
    const uint32_t* target = g.target.data();
    int* que = ov.queue.data();
    int rear = 0;
    que[rear++] = c;
    ov.active_gen[(size_t)c] = gen;
    for (int sta = 0; sta != rear; ++sta) {
        const int u = que[sta];
        for (uint32_t e = off[u], end = off[u + 1]; e < end; ++e) {
            const int t = (int)target[e];
            if (base.active[(size_t)t] || ov.active_gen[(size_t)t] == gen) continue;
            const float sum = (ov.acc_gen[(size_t)t] == gen ? ov.acc[(size_t)t] : base.acc[(size_t)t]) + weight(e);
            ov.acc[(size_t)t] = sum;
            ov.acc_gen[(size_t)t] = gen;
            if (sum >= thr[t]) {
                ov.active_gen[(size_t)t] = gen;
                que[rear++] = t;
            }
        }
    }
    if (commit) {
        for (int k = 0; k < rear; ++k) base.active[(size_t)que[k]] = 1;
        for (int k = 0; k < rear; ++k)  // weights left on the rim of the grown set
            for (uint32_t e = off[que[k]]; e < off[que[k] + 1]; ++e) {
                const int t = (int)target[e];
                if (ov.acc_gen[(size_t)t] == gen) base.acc[(size_t)t] = ov.acc[(size_t)t];
            }
        base.size += rear;
    }
    return base.size + (commit ? 0 : rear);
}

}  // namespace

float instance_greedy_lt(run_context& ctx, const graph_store& g_deter, const edge_param<float>& weight,
                         const float* thr, int J, bool* reached_j) {
    const int n = g_deter.size;
    workspace& ws = ctx.scratch<workspace>();
    ws.seed_tag.assign((std::size_t)n, 0);
    int* seed_tag = ws.seed_tag.data();
    seed_list* s_list_v = new seed_list();
    s_list_v->ids.reserve((std::size_t)n + 1);
    ctx.acct.charge(4u * (uint32_t)n + 16u);
    ctx.acct.peak_check();

    const bool grow = uniform_in_weights(g_deter, weight);
    lt_closure base;
    if (grow) {
        base.active.assign((size_t)n, 0);
        base.acc.assign((size_t)n, 0.0f);
    }
    float inf_cnt = 0.0f;
    std::vector<float> gains((size_t)n);
    while ((double)J > (double)inf_cnt) {
        // Every remaining candidate's spread, evaluated independently (in
        // parallel on large graphs).
        int candidates = 0;
        for (int i = 0; i < n; ++i) candidates += seed_tag[i] == 0;
        // Rule of one: a candidate that adds nothing still counts 1.
        auto gain_of = [&](float inf_v) {
            const float diff = inf_v - inf_cnt;
            return diff > 0.0f ? diff : 1.0f;
        };
        if (grow) {
            // Growing the closure makes no accounting entries and draws
            // nothing: plain blocks of candidates per thread.
            const int blocks = n >= 4096 ? 4 * ctx.threads() : 1;
            ctx.parallel_for(blocks, [&](int b, int worker) {
                lt_overlay& ov = ctx.scratch<lt_overlay>(worker);
                for (int i = (int)((int64_t)n * b / blocks), end = (int)((int64_t)n * (b + 1) / blocks); i < end; ++i)
                    if (!seed_tag[i])
                        gains[(size_t)i] = gain_of((float)with_param(g_deter, weight, [&](auto w) {
                            return grow_closure(g_deter, w, thr, base, i, ov, false);
                        }));
            });
            // Each evaluation is a threshold spread with its 12·n scratch.
            ctx.acct.charge_pulses(12u * (uint32_t)n, (uint64_t)candidates);
        } else {
            const work_plan plan{n, 0, ((uint64_t)n + g_deter.m()) / 4, {results_in(gains)}};
            run_work_items(ctx, plan, [&](run_context& task, int i) {
                if (seed_tag[i]) return;
                seed_list& trial = task.scratch<trial_list>().list;
                if (trial.ids.size() != s_list_v->ids.size() + 1 ||
                    !std::equal(s_list_v->ids.begin(), s_list_v->ids.end(), trial.ids.begin())) {
                    trial.ids = s_list_v->ids;
                    trial.ids.push_back(i);
                }
                trial.ids.back() = i;
                gains[(size_t)i] = gain_of(threshold_spread(task, g_deter, weight, thr, trial));
            });
        }
        float max_inf_gain = 0.0f;
        int max_inf_gain_id = 0;
        for (int i = 0; i < n; ++i) {  // the lowest node wins ties
            if (seed_tag[i]) continue;
            if (gains[(size_t)i] > max_inf_gain) {
                max_inf_gain = gains[(size_t)i];
                max_inf_gain_id = i;
            }
        }
        if (max_inf_gain == 0.0f) break;  // every node is already a seed
        if (grow)
            with_param(g_deter, weight, [&](auto w) {
                return grow_closure(g_deter, w, thr, base, max_inf_gain_id, ctx.scratch<lt_overlay>(), true);
            });
        s_list_v->ids.push_back(max_inf_gain_id);
        seed_tag[max_inf_gain_id] = 1;
        inf_cnt = inf_cnt + max_inf_gain;
        ctx.acct.charge(8);
    }
    if (reached_j) *reached_j = reached(J, inf_cnt);

    const int rtn = s_list_v->size();
    ctx.acct.peak_check();
    ctx.acct.credit(4u * (uint32_t)n);
    release_seeds(ctx.acct, s_list_v);
    return (float)rtn;
}

namespace {

// The instance of one sample, per worker.
struct instance_graph {
    model_instance inst;
};

}  // namespace

algorithm_result instance_greedy_select(run_context& ctx, const selection_problem& p) {
    const graph_store& g = p.model.graph;
    const int sample_n = p.sample_n, samples = std::max(sample_n, 0), J = p.J;
    int portion_n = 1;
    algorithm_result r;
    r.per_sample.assign((size_t)samples, 0.0f);
    std::vector<char> reached_j((size_t)samples, 0);
    ctx.events().progress_begin("samples", (uint64_t)samples);
    const diffusion_model& dm = p.model.diffusion;
    const auto draw = model_operation(dm, dm.draw_instance, "deterministic instance");
    const auto release = model_operation(dm, dm.release_instance, "deterministic instance release");
    // The instance's spread: reach over its live edges, or threshold
    // propagation under its thresholds.
    auto solve = [J](run_context& task, const model_instance& inst, bool* ok) {
        return inst.by_threshold ? instance_greedy_lt(task, *inst.graph, *inst.weight, inst.thresholds, J, ok)
                                 : instance_greedy_ic(task, *inst.graph, J, ok);
    };
    const sample_stream_key stream = next_sample_stream(ctx, p.model);
    if (dm.parallel_instances) {
        // The instances are independent and report nothing: they run on
        // worker threads, and the stage events, which depend only on the
        // sample number, come first, in order.
        for (int i = 0; i < sample_n; ++i) announce_stages(ctx, i, sample_n, portion_n);
        const uint64_t m = g.m();
        // An instance costs its draw and several searches over what it keeps.
        const work_plan plan{samples, p.model.draws_per_sample(), 8 * ((uint64_t)g.size + m),
                             {results_in(r.per_sample), results_in(reached_j)}};
        run_work_items(ctx, plan, [&](run_context& task, int k) {
            model_instance& inst = task.scratch<instance_graph>().inst;
            draw(task, p.model, stream, (uint32_t)k, inst);
            bool ok = false;
            r.per_sample[(size_t)k] = solve(task, inst, &ok);
            reached_j[(size_t)k] = ok;
            release(task, inst);
            task.events().progress_step(1);
        });
    } else {
        // One instance at a time, each scanning its candidates in parallel.
        model_instance inst;
        for (int i = 0; i < sample_n; ++i) {
            announce_stages(ctx, i, sample_n, portion_n);
            draw(ctx, p.model, stream, (uint32_t)i, inst);
            bool ok = false;
            r.per_sample[(size_t)i] = solve(ctx, inst, &ok);
            reached_j[(size_t)i] = ok;
            release(ctx, inst);
            ctx.events().progress_step(1);
        }
    }
    ctx.events().progress_end();
    float seed_cnt = 0.0f;
    for (float a : r.per_sample) seed_cnt = seed_cnt + a;
    r.target_reached = std::all_of(reached_j.begin(), reached_j.end(), [](char c) { return c != 0; });
    // No instance (sample_n 0 or negative) gives 0.
    r.seed_count = sample_n <= 0 ? 0 : (int)std::ceil((double)seed_cnt / (double)sample_n);
    return r;
}

void reach_sizes(run_context& ctx, const graph_store& g_deter, std::vector<int>& reach) {
    workspace& ws = ctx.scratch<workspace>();
    initial_reach(g_deter, ws);
    reach = ws.reach;
}

namespace {

// Each worker's instance (its live edges, or thresholds over the graph) and
// the greedy's marks, gains and heap over the vertices.
uint64_t instance_greedy_bytes(const selection_problem& p, int threads) {
    const uint64_t n = (uint64_t)p.model.graph.size, m = p.model.graph.m();
    return (uint64_t)threads * (4 * m + 48 * n);
}

}  // namespace

algorithm_row instance_greedy_row() {
    algorithm_row row = make_row("instance-greedy", 2, "\nGreedy Implementation 2 : Model %i.\n",
                                 "Greedy 2 (per sample)", instance_greedy_select);
    row.per_sample_field = "per_instance";
    row.memory_need = instance_greedy_bytes;
    // Its gains are reaches that stop at the influenced, closed under reach
    // only without a deadline.
    row.honours_deadline = false;
    return row;
}

}  // namespace quenor
