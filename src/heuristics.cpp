#include "heuristics.h"

#include <algorithm>
#include <cstdint>

#include "b_heap.h"
#include "coverage_stages.h"
#include "diffusion.h"
#include "parallel.h"
#include "progress.h"
#include "random.h"
#include "stats.h"

namespace {

// Takes the heap's elements as seeds, each linked first in the list and
// followed by an estimate of the whole list, while J is above the estimate.
// Returns the number of seeds.
int take_heap_order(graph_t* g, b_heap_t* heap, s_list_t* seeds, int J, int sample_n, int model_n,
                    spread_estimate_fn estimate) {
    int portion_n = 1;
    float inf_cnt = 0.0f;
    while ((double)J > (double)inf_cnt && heap->rear > 0) {
        int cur_idx = get_top(heap) - 1;
        s_list_push_front(seeds, cur_idx);
        charge(8);
        inf_cnt = estimate(g, seeds, sample_n, model_n);
        announce_coverage_stages(J, inf_cnt, portion_n);
    }
    return seeds->size;
}

// Element i + 1 stands for node i with key[i] as its gain; the record is
// complete before the element goes in.
template <typename Key>
void fill_heap(b_heap_t* heap, const std::vector<Key>& key) {
    const int n = (int)key.size();
    for (int i = 0; i < n; ++i) {
        heap->obj_arr[i + 1].id = i;
        heap->obj_arr[i + 1].gain = (float)key[(size_t)i];
        insert_b_heap(heap, i + 1);
    }
}

// The degree and centrality selections: nodes in decreasing key order from
// the heap, the keys (one array of n, charged by its maker) computed once
// the seed list and the heap exist.
template <typename Keys>
int choose_in_key_order(graph_t* g, int J, int sample_n, int model_n, spread_estimate_fn estimate, Keys keys) {
    const int n = g->size;
    s_list_t* seeds = s_list_new();
    charge(16);
    b_heap_t* heap = b_heap_new_for_nodes(n);
    charge(20u * (uint32_t)n + 56u);
    fill_heap(heap, keys());
    int seed_size = take_heap_order(g, heap, seeds, J, sample_n, model_n, estimate);
    b_heap_free(heap);
    release_seed_list(seeds);
    credit(24u * (uint32_t)n + 56u);  // the heap and the key array
    return seed_size;
}

// One centrality visit from s. `dist` must be all zero and is left all zero;
// `que` has room for n entries. No accounting.
float centrality_value(const graph_t* g, int s, int* dist, int* que) {
    const int n = g->size;
    const g_node_t* edges = g->edges.data();
    const uint32_t* off = g->off.data();
    que[0] = s;
    int rear = 1;
    dist[s] = 1;
    int dist_cnt = 1;
    for (int sta = 0; sta != rear; ++sta, ++dist_cnt) {
        int cur_idx = que[sta];
        for (uint32_t e = off[cur_idx], end = off[cur_idx + 1]; e != end; ++e) {
            int chld_idx = edges[e].id;
            if (dist[chld_idx] == 0) {
                que[rear++] = chld_idx;
                dist[chld_idx] = dist_cnt;
            }
        }
    }
    // Node order, one single-precision rounding per addition.
    const float not_found = (float)n;
    float cent_cnt = 0.0f;
    for (int i = 0; i < n; ++i) cent_cnt = cent_cnt + (dist[i] == 0 ? not_found : (float)dist[i]);
    cent_cnt = cent_cnt - (float)dist[s];
    for (int q = 0; q < rear; ++q) dist[que[q]] = 0;
    return cent_cnt / (float)n;
}

}  // namespace

int random_choose_seed(graph_t* g_prob_v, int J, int sample_n, int model_n) {
    return random_choose_seed_by(g_prob_v, J, sample_n, model_n, estimate_spread);
}

int random_choose_seed_by(graph_t* g_prob_v, int J, int sample_n, int model_n, spread_estimate_fn estimate) {
    const int n = g_prob_v->size;
    int portion_n = 1;
    std::vector<int> seed_tag((size_t)n, 0);
    s_list_t* seeds = s_list_new();
    charge(4u * (uint32_t)n + 16u);
    float inf_cnt = 0.0f;
    while ((double)J > (double)inf_cnt) {
        if (seeds->size == n) break;
        int rand_v = rand_i(0, n - 1);
        while (seed_tag[(size_t)rand_v] == 1) rand_v = rand_i(0, n - 1);
        s_list_push_front(seeds, rand_v);
        seed_tag[(size_t)rand_v] = 1;
        charge(8);
        inf_cnt = estimate(g_prob_v, seeds, sample_n, model_n);
        announce_coverage_stages(J, inf_cnt, portion_n);
    }
    int seed_size = seeds->size;
    release_seed_list(seeds);
    credit(4u * (uint32_t)n);
    return seed_size;
}

std::vector<int> calc_out_degree(graph_t* g_prob_v) {
    const int n = g_prob_v->size;
    std::vector<int> o_degree((size_t)n, 0);
    charge(4u * (uint32_t)n);
    peak_check();
    for (int i = 0; i < n; ++i) o_degree[(size_t)i] = (int)(edge_end(g_prob_v, i) - edge_begin(g_prob_v, i));
    return o_degree;
}

int degree_oriented_choose_seed(graph_t* g_prob_v, int J, int sample_n, int model_n) {
    return degree_oriented_choose_seed_by(g_prob_v, J, sample_n, model_n, estimate_spread);
}

int degree_oriented_choose_seed_by(graph_t* g_prob_v, int J, int sample_n, int model_n,
                                   spread_estimate_fn estimate) {
    return choose_in_key_order(g_prob_v, J, sample_n, model_n, estimate, [g_prob_v] { return calc_out_degree(g_prob_v); });
}

float calc_centrality_node(graph_t* g_prob_v, int node_n) {
    const int n = g_prob_v->size;
    std::vector<int> dist((size_t)n, 0), n_que((size_t)n, 0);
    charge(8u * (uint32_t)n);
    peak_check();
    float value = centrality_value(g_prob_v, node_n, dist.data(), n_que.data());
    credit(8u * (uint32_t)n);
    return value;
}

std::vector<float> calc_centrality_graph(graph_t* g_prob_v) {
    const int n = g_prob_v->size;
    std::vector<float> cent((size_t)n, 0.0f);
    charge(4u * (uint32_t)n);
    peak_check();
    // The visits are independent and each writes only its own value, so they
    // may run in parallel; their accounting is the same for every visit and
    // is replayed in order afterwards.
    const int block = 16;
    const int blocks = n >= 512 ? (n + block - 1) / block : 1;
    progress_begin("centrality visits", (uint64_t)n);
    parallel_for(blocks, [&](int b) {
        static thread_local std::vector<int> dist, n_que;  // reset by each visit
        if (dist.size() < (size_t)n) {
            dist.assign((size_t)n, 0);
            n_que.assign((size_t)n, 0);
        }
        const int begin = blocks == 1 ? 0 : b * block, end = blocks == 1 ? n : std::min(n, (b + 1) * block);
        for (int i = begin; i < end; ++i) cent[(size_t)i] = centrality_value(g_prob_v, i, dist.data(), n_que.data());
        progress_step((uint64_t)(end - begin));
    });
    progress_end();
    charge_pulses(8u * (uint32_t)n, (uint64_t)n);
    return cent;
}

int centrality_oriented_choose_seed(graph_t* g_prob_v, int J, int sample_n, int model_n) {
    return centrality_oriented_choose_seed_by(g_prob_v, J, sample_n, model_n, estimate_spread);
}

int centrality_oriented_choose_seed_by(graph_t* g_prob_v, int J, int sample_n, int model_n,
                                       spread_estimate_fn estimate) {
    return choose_in_key_order(g_prob_v, J, sample_n, model_n, estimate,
                               [g_prob_v] { return calc_centrality_graph(g_prob_v); });
}

int page_rank_choose_seed(graph_t*, int, int, int) { return 0; }
