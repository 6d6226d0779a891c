// The procedural interface of the original program: its function names and
// signatures, over one default run context that plays the part of the
// original process-wide state (the generator in its default state, the
// statistics record sta_v, stage lines printed on standard output as Quenor
// prints them). The engine's own functions take a run context and a model
// state; this header serves callers written against the original interface.
// Failures are thrown as quenor::error.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/b_heap.h"
#include "algorithms/scc.h"
#include "core/accounting.h"
#include "core/graph.h"
#include "core/random.h"
#include "core/run_context.h"
#include "io/config.h"

namespace quenor {

// A vertex record of the original graph: a threshold its LT callers keep in
// the graph, and the visit colour of the depth-first passes.
typedef struct g_head {
    float thr;
    int tag;
} g_head_t;

// The original graph: the engine's graph store with a record per vertex and
// a weight per edge record (the IC probability, the LT weight, or 0), so
// that a graph_t* converts to the engine's graph without a copy.
typedef struct graph : graph_store {
    std::vector<g_head_t> head_v;  // one record per vertex
    std::vector<float> weight;     // one per edge record
} graph_t;

// The original seed list, whose callers keep size equal to ids.size().
typedef struct s_list {
    std::vector<int> ids;  // the seeds in list order (after the dummy)
    int size = 0;          // number of seeds
} s_list_t;

// Seed lists: creation and extension charge nothing (callers charge).
s_list_t* s_list_new();
void s_list_push_back(s_list_t* l, int id);
void s_list_push_front(s_list_t* l, int id);
void s_list_pop_back(s_list_t* l);
// The engine's seed list of l's seeds.
seed_list engine_seeds(const s_list_t& l);

// An n-vertex graph without edges, its records zeroed (no accounting).
graph_t* graph_new(int n);
// The engine graph `g` moved into a graph_t with zeroed records.
graph_t* with_vertex_records(std::unique_ptr<graph_store> g);

// The context behind every function of this header. Its thread count is
// OMP_NUM_THREADS when set to a positive number, else every core.
run_context& default_context();
extern sta_t& sta_v;  // the default context's statistics
extern rng_t& g_rng;  // the default context's generator
// Threads of the default context; 0 restores the default.
void set_worker_count(int threads);

// The accounting vocabulary, on sta_v.
void charge(uint32_t bytes);
void credit(uint32_t bytes);
void peak_check();
void charge_repeat(uint32_t bytes, uint64_t count);
void credit_repeat(uint32_t bytes, uint64_t count);
void charge_pulses(uint32_t bytes, uint64_t count);

// The process's user and system times, read and differenced.
void GetCurTime(rusage* curTime);
void GetTime(rusage* timeStart, rusage* timeEnd, float* userTime, float* sysTime);

// rand_f and rand_i on g_rng; a reversed rand_i range prints
// "The range [%i, %i] is illegal." on standard error and gives 0.
float rand_f(float min_v, float max_v);
int rand_i(int min_v, int max_v);

// The graph store. mode_n 1 draws IC probabilities, 2 computes LT weights,
// any other value leaves the weights 0.
graph_t* construct_graph(config_t* cfg, int mode_n);
float prob_weight_gen_IC();
void prob_weight_adj_LT(graph_t* g_prob_v);
void release_graph(graph_t* graph_v);
void release_seed_list(s_list_t* s_list_v);
void release_graph_copy(graph_t* graph_v);  // no accounting

// Diffusion. The LT samplers and estimates keep thresholds in the graph's
// vertex records: after an estimate they hold those of its last sample.
graph_t* graph_sampling_IC(graph_t* g_prob_v);
float calc_influence_spread_deter_IC(graph_t* g_deter_v, s_list_t* seed_v);
float calc_influence_spread_prob_IC(graph_t* g_prob_v, s_list_t* seed_v, int sample_n);
void graph_sampling_LT(graph_t* g_prob_v);
float calc_influence_spread_deter_LT(graph_t* g_deter_v, s_list_t* seed_v);
float calc_influence_spread_prob_LT(graph_t* g_prob_v, s_list_t* seed_v, int sample_n);

// The selection algorithms: model_n 1 estimates under IC, any other under LT.
int seed_addition_greedy1_lazy(graph_t* g_prob_v, int J, int sample_n, int model_n);
int seed_addition_greedy1(graph_t* g_prob_v, int J, int sample_n, int model_n);
int seed_addition_greedy2_lazy(graph_t* g_prob_v, int J, int sample_n, int model_n);
int seed_addition_greedy2(graph_t* g_prob_v, int J, int sample_n, int model_n);  // always 0
float seed_addition_greedy_deter_IC(graph_t* g_deter_v, int J);
float seed_addition_greedy_deter_LT(graph_t* g_deter_v, int J);  // under the graph's thresholds
float calc_influence_gain_on_deter_IC(graph_t* g_deter_v, int* cur_inf, int node_n);
void update_cur_influence_on_deter(graph_t* g_deter_v, int* cur_inf, int node_n);
int random_choose_seed(graph_t* g_prob_v, int J, int sample_n, int model_n);
std::vector<int> calc_out_degree(graph_t* g_prob_v);
int degree_oriented_choose_seed(graph_t* g_prob_v, int J, int sample_n, int model_n);
float calc_centrality_node(graph_t* g_prob_v, int node_n);
std::vector<float> calc_centrality_graph(graph_t* g_prob_v);
int centrality_oriented_choose_seed(graph_t* g_prob_v, int J, int sample_n, int model_n);
int page_rank_choose_seed(graph_t* g_deter_v, int J, int sample_n, int model_n);  // always 0
int opt_brute_force(graph_t* g_prob_v, int J, int sample_n, int model_n);
int count_node_zero_in_degree(graph_t* graph_v);
int full_influence_spread_cover(graph_t* graph_v, int sample_n);

// Components and condensation.
void DFS_visit(graph_t* graph_v, int node_n, int& time_cnt, int* finish_t_arr, int scc_cur, int* scc_arr);
std::vector<int> DFS(graph_t* graph_v);
int DFS_with_order(graph_t* graph_v, const int* finish_t_arr, int* scc_arr);
graph_t* transpose_graph(graph_t* graph_v);
scc_t* calc_scc(graph_t* graph_v);
edge_s_t* gen_edge_set(graph_t* graph_v, scc_t* scc_v);
graph_t* gen_graph_scc(graph_t* graph_v);

// The batch jobs: options 2 and 3, the edge-list conversion, and the heap
// demonstration driven by "b_config.txt".
void remove_multiple_edges();
void sample_graph();
void power_law_preprocess();
void test_b_heap();

}  // namespace quenor
