#include "compat/classic_api.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "algorithms/brute_force.h"
#include "algorithms/full_coverage.h"
#include "algorithms/greedy_mc.h"
#include "algorithms/greedy_per_sample.h"
#include "algorithms/heuristics.h"
#include "core/errors.h"
#include "core/token_reader.h"
#include "io/console_events.h"
#include "io/utilities.h"
#include "models/diffusion.h"
#include "models/model_registry.h"
#include "models/problem.h"

namespace quenor {

namespace {

// An unset, non-numeric, zero or negative OMP_NUM_THREADS gives 0. atoi stops at the first
// non-digit, so "4,2" gives 4.
int default_threads() {
    const char* env = std::getenv("OMP_NUM_THREADS");
    int v = env ? std::atoi(env) : 0;
    return v > 0 ? v : 0;
}

// The model and the edge values of a config model number.
const diffusion_model& model_of(int model_n) { return find_model(builtin_models(), classic_model(model_n).model); }


// The model state over the graph's own weights.
model_state state_of(const graph_t* g, const diffusion_model& model) {
    return model_state(*g, held_values(g->weight.data(), g->weight.size()), model);
}

template <typename Run>
int select_with(graph_t* g, int J, int sample_n, int model_n, Run run) {
    const model_state model = state_of(g, model_of(model_n));
    return run(default_context(), selection_problem{model, J, sample_n}).seed_count;
}

// The graph's weights as the threshold model reads them.
edge_param<float> weights_of(const graph_t* g) {
    return threshold_weights_of(*g, held_values(g->weight.data(), g->weight.size()), nullptr);
}

// After a full depth-first pass every vertex is finished.
void mark_finished(graph_t* g) {
    for (g_head_t& h : g->head_v) h.tag = 2;
}

// Element v is the threshold of vertex v. It is a snapshot: later changes to the records do not
// reach it.
std::vector<float> thresholds_of(const graph_t* g) {
    std::vector<float> thr;
    thr.reserve(g->head_v.size());
    for (const g_head_t& h : g->head_v) thr.push_back(h.thr);
    return thr;
}

}  // namespace

s_list_t* s_list_new() { return new s_list_t(); }

// Code that changes ids must change size with it, since the two are kept as separate counts.
void s_list_push_back(s_list_t* l, int id) {
    l->ids.push_back(id);
    ++l->size;
}

void s_list_push_front(s_list_t* l, int id) {
    // Inserting at the front shifts the ids already there, so the cost grows with the length of
    // the list.
    l->ids.insert(l->ids.begin(), id);
    ++l->size;
}

// The list must hold at least one id; pop_back on an empty vector is undefined.
void s_list_pop_back(s_list_t* l) {
    l->ids.pop_back();
    --l->size;
}

// Copies the first size ids, with size clamped to what ids really holds: size 5 over 3 ids gives 3
// seeds, and a negative size gives none.
seed_list engine_seeds(const s_list_t& l) {
    return seed_list{std::vector<int>(l.ids.begin(), l.ids.begin() + std::max(0, std::min(l.size, (int)l.ids.size())))};
}

graph_t* graph_new(int n) { return with_vertex_records(std::unique_ptr<graph_store>(empty_graph(n))); }

graph_t* with_vertex_records(std::unique_ptr<graph_store> g) {
    graph_t* r = new graph_t();
    static_cast<graph_store&>(*r) = std::move(*g);
    r->head_v.assign((size_t)r->size, g_head_t{0.0f, 0});
    r->weight.assign(r->m(), 0.0f);
    return r;
}

// The statics are built on the first call, events before the context that keeps its address, and
// destroyed in the reverse order.
run_context& default_context() {
    static console_events events;
    static run_context ctx(default_threads(), &events);
    return ctx;
}

// These are references into the shared context, not copies, so a change made through them is seen
// by the engine and the other way round. Calling the function here builds the context if nothing
// has done so yet.
sta_t& sta_v = default_context().stats;
rng_t& g_rng = default_context().rng;

// Zero or a negative count means the environment's setting, which is read again on each such call.
void set_worker_count(int threads) { default_context().set_threads(threads > 0 ? threads : default_threads()); }

void charge(uint32_t bytes) { default_context().acct.charge(bytes); }
void credit(uint32_t bytes) { default_context().acct.credit(bytes); }
void peak_check() { default_context().acct.peak_check(); }
void charge_repeat(uint32_t bytes, uint64_t count) { default_context().acct.charge_repeat(bytes, count); }
void credit_repeat(uint32_t bytes, uint64_t count) { default_context().acct.credit_repeat(bytes, count); }
void charge_pulses(uint32_t bytes, uint64_t count) { default_context().acct.charge_pulses(bytes, count); }

void GetCurTime(rusage* curTime) { read_usage(curTime); }
void GetTime(rusage* timeStart, rusage* timeEnd, float* userTime, float* sysTime) {
    usage_seconds(timeStart, timeEnd, userTime, sysTime);
}

float rand_f(float min_v, float max_v) { return rand_f(g_rng, min_v, max_v); }

// An illegal range is reported as a warning, not a failure, and the value from the engine's rand_i
// is still returned.
int rand_i(int min_v, int max_v) {
    bool illegal = false;
    int v = rand_i(g_rng, min_v, max_v, &illegal);
    if (illegal)
        default_context().events().warning("The range [" + std::to_string(min_v) + ", " + std::to_string(max_v) +
                                           "] is illegal.\n");
    return v;
}

graph_t* construct_graph(config_t* cfg, int mode_n) {
    // Quenor 1's load: the model number 0 and the unknown ones weigh every edge 0.
    problem_inputs in;
    in.graph_path = cfg->g_file;
    in.classic = true;
    in.classic_model = mode_n;
    in.declared_nodes = cfg->node_n;
    in.declared_edges = cfg->edge_n;
    const problem p = load_problem(default_context(), in);
    graph_t* r = with_vertex_records(std::unique_ptr<graph_store>(new graph_store(*p.graph)));
    for (uint64_t e = 0; e < r->m(); ++e) r->weight[e] = p.values().at(*p.graph, e);
    return r;
}

float prob_weight_gen_IC() { return ic_level(rand_f(0, 1)); }

void prob_weight_adj_LT(graph_t* g_prob_v) {
    // The in-degree count's charges, then 1 / in-degree on every edge.
    run_context& ctx = default_context();
    const uint32_t n = (uint32_t)g_prob_v->size;
    ctx.acct.charge(4u * n);
    ctx.acct.peak_check();
    std::vector<uint32_t> in_degree(n, 0);
    for (uint64_t e = 0; e < g_prob_v->m(); ++e) ++in_degree[g_prob_v->target[e]];
    for (uint64_t e = 0; e < g_prob_v->m(); ++e) g_prob_v->weight[e] = in_degree_weight(in_degree[g_prob_v->target[e]]);
    ctx.acct.credit(4u * n);
}

// The credit comes first because it reads the graph that the next line destroys.
void release_graph(graph_t* graph_v) {
    graph_credit(default_context().acct, *graph_v);
    delete graph_v;
}

// The credit goes by the ids actually held, not by the separate size field.
void release_seed_list(s_list_t* s_list_v) {
    credit_seed_list(default_context().acct, s_list_v->ids.size());
    delete s_list_v;
}

// Frees without crediting the memory account, unlike release_graph; using the wrong one of the two
// would put the account out of balance.
void release_graph_copy(graph_t* graph_v) { delete graph_v; }

graph_t* graph_sampling_IC(graph_t* g_prob_v) {
    const edge_param<uint32_t> keep = keep_limits_of(*g_prob_v, held_values(g_prob_v->weight.data(), g_prob_v->m()), nullptr);
    std::unique_ptr<graph_t> sample(new graph_t());
    draw_live_edge_graph(default_context(), *g_prob_v, keep, *sample);
    sample->head_v.assign((size_t)sample->size, g_head_t{0.0f, 0});
    sample->weight.assign(sample->m(), 0.0f);
    return sample.release();
}

float calc_influence_spread_deter_IC(graph_t* g_deter_v, s_list_t* seed_v) {
    return reach_spread(default_context(), *g_deter_v, engine_seeds(*seed_v));
}

float calc_influence_spread_prob_IC(graph_t* g_prob_v, s_list_t* seed_v, int sample_n) {
    const model_state model = state_of(g_prob_v, ic_model());
    return estimate_spread(default_context(), model, engine_seeds(*seed_v), sample_n);
}

// Stores fresh thresholds in the graph's own records, where calc_influence_spread_deter_LT and
// seed_addition_greedy_deter_LT read them. Call it before those two, or they work with whatever
// thresholds the records already hold.
void graph_sampling_LT(graph_t* g_prob_v) {
    std::vector<float> thr((size_t)g_prob_v->size);
    draw_thresholds(default_context(), g_prob_v->size, thr.data());
    for (size_t v = 0; v < thr.size(); ++v) g_prob_v->head_v[v].thr = thr[v];
}

float calc_influence_spread_deter_LT(graph_t* g_deter_v, s_list_t* seed_v) {
    const std::vector<float> thr = thresholds_of(g_deter_v);
    return threshold_spread(default_context(), *g_deter_v, weights_of(g_deter_v), thr.data(), engine_seeds(*seed_v));
}

float calc_influence_spread_prob_LT(graph_t* g_prob_v, s_list_t* seed_v, int sample_n) {
    run_context& ctx = default_context();
    const rng_t before = ctx.rng;
    const model_state model = state_of(g_prob_v, lt_model());
    float v = estimate_spread(ctx, model, engine_seeds(*seed_v), sample_n);
    if (sample_n > 0) {  // the thresholds of the last sample stay in the graph
        rng_t last = before;
        rng_jump(last, (uint64_t)(sample_n - 1) * (uint64_t)g_prob_v->size);
        for (g_head_t& h : g_prob_v->head_v) h.thr = rand_f(last, 0, 1);
    }
    return v;
}

int seed_addition_greedy1_lazy(graph_t* g, int J, int sample_n, int model_n) {
    return select_with(g, J, sample_n, model_n, [](run_context& c, const selection_problem& p) {
        return greedy_mc_select(c, p);
    });
}

int seed_addition_greedy1(graph_t* g, int J, int sample_n, int model_n) {
    return select_with(g, J, sample_n, model_n,
                       [](run_context& c, const selection_problem& p) { return greedy_mc_select_eager(c, p); });
}

int seed_addition_greedy2_lazy(graph_t* g, int J, int sample_n, int model_n) {
    // Must be taken before the selection, which advances the shared generator.
    const rng_t before = default_context().rng;
    int r = select_with(g, J, sample_n, model_n, [](run_context& c, const selection_problem& p) {
        return instance_greedy_select(c, p);
    });
    // Model 1 leaves the thresholds in the records untouched. For the others the replay is the one
    // in calc_influence_spread_prob_LT: jump over sample_n - 1 instances, then one draw per vertex
    // in order.
    if (model_n != 1 && sample_n > 0) {  // the last instance's thresholds stay in the graph
        rng_t last = before;
        rng_jump(last, (uint64_t)(sample_n - 1) * (uint64_t)g->size);
        for (g_head_t& h : g->head_v) h.thr = rand_f(last, 0, 1);
    }
    return r;
}

int seed_addition_greedy2(graph_t*, int, int, int) { return 0; }

float seed_addition_greedy_deter_IC(graph_t* g_deter_v, int J) {
    return instance_greedy_ic(default_context(), *g_deter_v, J);
}

float seed_addition_greedy_deter_LT(graph_t* g_deter_v, int J) {
    const std::vector<float> thr = thresholds_of(g_deter_v);
    return instance_greedy_lt(default_context(), *g_deter_v, weights_of(g_deter_v), thr.data(), J);
}

float calc_influence_gain_on_deter_IC(graph_t* g_deter_v, int* cur_inf, int node_n) {
    return reach_gain(default_context(), *g_deter_v, cur_inf, node_n);
}

void update_cur_influence_on_deter(graph_t* g_deter_v, int* cur_inf, int node_n) {
    mark_reach(default_context(), *g_deter_v, cur_inf, node_n);
}

int random_choose_seed(graph_t* g, int J, int sample_n, int model_n) {
    return select_with(g, J, sample_n, model_n,
                       [](run_context& c, const selection_problem& p) { return random_select(c, p); });
}

std::vector<int> calc_out_degree(graph_t* g_prob_v) { return out_degrees(default_context(), *g_prob_v); }

int degree_oriented_choose_seed(graph_t* g, int J, int sample_n, int model_n) {
    return select_with(g, J, sample_n, model_n, [](run_context& c, const selection_problem& p) {
        return degree_select(c, p);
    });
}

float calc_centrality_node(graph_t* g_prob_v, int node_n) {
    return vertex_centrality(default_context(), *g_prob_v, node_n);
}

std::vector<float> calc_centrality_graph(graph_t* g_prob_v) {
    return centralities(default_context(), *g_prob_v);
}

int centrality_oriented_choose_seed(graph_t* g, int J, int sample_n, int model_n) {
    return select_with(g, J, sample_n, model_n, [](run_context& c, const selection_problem& p) {
        return centrality_select(c, p);
    });
}

int page_rank_choose_seed(graph_t*, int, int, int) { return 0; }

int opt_brute_force(graph_t* g, int J, int sample_n, int model_n) {
    return select_with(g, J, sample_n, model_n,
                       [](run_context& c, const selection_problem& p) { return brute_force_select(c, p); });
}

int count_node_zero_in_degree(graph_t* graph_v) { return count_zero_in_degree(default_context(), *graph_v); }

// Takes no seed budget, so J is passed as 0; the returned count is the number of seeds the
// selection chose.
int full_influence_spread_cover(graph_t* graph_v, int sample_n) {
    // The samples keep edges by the graph's weights whatever the model.
    return select_with(graph_v, 0, sample_n, 1, [](run_context& c, const selection_problem& p) {
        return full_coverage_select(c, p);
    });
}

// Visits from one vertex and keeps its progress in the graph: the colours are copied out of the
// tags, changed by the engine and copied back. A later call therefore carries on from the vertices
// already coloured, and time_cnt, passed by reference, runs on as well.
void DFS_visit(graph_t* graph_v, int node_n, int& time_cnt, int* finish_t_arr, int scc_cur, int* scc_arr) {
    // The colours live in the vertex records between calls.
    std::vector<int> colour;
    colour.reserve(graph_v->head_v.size());
    for (const g_head_t& h : graph_v->head_v) colour.push_back(h.tag);
    dfs_visit(default_context(), graph_v, colour.data(), node_n, time_cnt, finish_t_arr, scc_cur, scc_arr);
    for (size_t v = 0; v < colour.size(); ++v) graph_v->head_v[v].tag = colour[v];
}
// Does not read the old tags, but leaves each at 2, so a DFS_visit on the same graph afterwards
// starts with every vertex finished.
std::vector<int> DFS(graph_t* graph_v) {
    std::vector<int> finish = dfs_finish_order(default_context(), graph_v);
    mark_finished(graph_v);
    return finish;
}
int DFS_with_order(graph_t* graph_v, const int* finish_t_arr, int* scc_arr) {
    int q = dfs_in_order(default_context(), graph_v, finish_t_arr, scc_arr);
    mark_finished(graph_v);
    return q;
}
// The result is a separate graph with fresh records, so thresholds and tags of the source are not
// carried over. The caller owns it.
graph_t* transpose_graph(graph_t* graph_v) {
    return with_vertex_records(std::unique_ptr<graph_store>(transposed_graph(default_context(), graph_v)));
}
scc_t* calc_scc(graph_t* graph_v) {
    scc_t* r = find_components(default_context(), graph_v);
    mark_finished(graph_v);
    return r;
}
edge_s_t* gen_edge_set(graph_t* graph_v, scc_t* scc_v) { return component_edges(default_context(), graph_v, scc_v); }
// The finished marks go on the source graph, the one that was traversed; the records of the
// condensed graph stay at 0.
graph_t* gen_graph_scc(graph_t* graph_v) {
    graph_t* comp = with_vertex_records(std::unique_ptr<graph_store>(condensed_graph(default_context(), graph_v)));
    mark_finished(graph_v);
    return comp;
}

void remove_multiple_edges() { dedupe_edge_list(default_context()); }
void sample_graph() { write_graph_samples(default_context()); }
void power_law_preprocess() { convert_power_law_list(default_context()); }

// Demonstrates the heap on values from a file. b_config.txt gives, in this order, the value count,
// the input path and the output path; the heap is printed after building, after taking the top and
// after a key change.
void test_b_heap() {
    token_reader ctl;
    if (!tr_open(ctl, "b_config.txt")) fail("The b_config.txt file cannot be opened.\n");
    int l_max = 0;
    std::string in_path, out_path;
    tok_status st = tr_int(ctl, l_max);
    if (st != TOK_OK) fail("b_config.txt: value count: %s.\n", tok_problem(ctl, st, "integer").c_str());
    if (tr_word(ctl, in_path) != TOK_OK || tr_word(ctl, out_path) != TOK_OK)
        fail("b_config.txt: missing input or output path.\n");
    // The last step changes object 5, so there must be one.
    if (l_max < 5) fail("b_config.txt: value count %d; the demonstration needs at least 5.\n", l_max);
    token_reader in;
    // The deleter closes the output on return; it is not called while the pointer is null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out_file(nullptr, std::fclose);
    // The input is tried first, and a failure there skips the fopen, so an existing output file is
    // not truncated. The comma expression opens the output and then tests the pointer.
    if (!tr_open(in, in_path) || !(out_file.reset(std::fopen(out_path.c_str(), "w")), out_file))
        fail("The input/output file cannot be opened.\n");
    std::FILE* out = out_file.get();

    b_heap_t h;
    // Objects are numbered from 1 and slot 0 goes unused, so 5 values need arrays of 6.
    h.size = l_max + 1;
    h.rear = 0;
    std::vector<int> h_arr((size_t)l_max + 1, 0);
    std::vector<h_obj_t> obj_arr((size_t)l_max + 1, h_obj_t{0, 0, 0, 0.0f});
    h.h_arr = h_arr.data();
    h.obj_arr = obj_arr.data();
    // The gains are read in before any insertion, because insert_b_heap is given only an object's
    // number and has to find its gain in obj_arr.
    for (int i = 1; i <= l_max; ++i) {
        st = tr_float(in, h.obj_arr[i].gain);
        if (st != TOK_OK) fail("%s: value %d: %s.\n", in_path.c_str(), i, tok_problem(in, st, "number").c_str());
    }
    for (int i = 1; i <= l_max; ++i)
        if (!insert_b_heap(&h, i)) default_context().events().warning("Heap overflows.\n");
    std::fputs("After creating the heap.\n", out);
    print_b_heap(out, &h);
    // top is an object number, not a gain; the gain is looked up in obj_arr.
    int top = get_top(&h);
    std::fputs("\n\n\nAfter getting the top node.\n", out);
    std::fprintf(out, "The top: %f\n", (double)h.obj_arr[top].gain);
    print_b_heap(out, &h);
    // The new gain is written first, since update_key receives just the object number.
    h.obj_arr[5].gain = 0;
    update_key(&h, 5);
    std::fputs("\n\n\nAfter updating the key.\n", out);
    print_b_heap(out, &h);
}

}  // namespace quenor
