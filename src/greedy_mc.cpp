#include "greedy_mc.h"

#include <algorithm>
#include <vector>

#include "b_heap.h"
#include "coverage_stages.h"
#include "diffusion.h"
#include "progress.h"
#include "random.h"
#include "sample_runner.h"
#include "stats.h"

namespace {

// The estimate of the seeds followed by a trial node holding v.
float estimate_with(graph_t* g, s_list_t* seeds, int v, int sample_n, int model_n) {
    s_list_push_back(seeds, v);
    float inf_v = estimate_spread(g, seeds, sample_n, model_n);
    s_list_pop_back(seeds);
    return inf_v;
}

// A candidate whose estimate does not exceed the current influence still counts 1.
float rule_of_one(float inf_v, float inf_cnt) { return inf_v > inf_cnt ? inf_v - inf_cnt : 1.0f; }

}  // namespace

int seed_addition_greedy1_lazy(graph_t* g_prob_v, int J, int sample_n, int model_n) {
    const int n = g_prob_v->size;
    int portion_n = 1;
    s_list_t* seeds = s_list_new();
    charge(16);
    b_heap_t* heap = b_heap_new_for_nodes(n);
    charge(20u * (uint32_t)n + 56u);
    h_obj_t* obj = heap->obj_arr;

    // The one-node estimates are independent: estimate i draws from where the
    // ones before it end, so they run on worker threads with exact results.
    const uint64_t m = g_prob_v->edges.size();
    const uint64_t draws = (uint64_t)std::max(sample_n, 0) * (model_n == 1 ? m : (uint64_t)n);
    const rng_t before = active_rng();
    if (model_n == 1) ic_keep_limits(g_prob_v);
    std::vector<float> single((size_t)n);
    progress_begin("initial gains", (uint64_t)n);
    run_samples_exactly(n, draws, (uint64_t)std::max(sample_n, 0) * ((uint64_t)n + m), [&](int i) {
        static thread_local s_list_t one;
        one.ids.assign(1, i);
        one.size = 1;
        single[(size_t)i] = estimate_spread(g_prob_v, &one, sample_n, model_n);
        progress_step();
    });
    progress_end();
    if (model_n != 1 && n > 0 && sample_n > 0) {
        rng_t last = before;  // where the last estimate's last sample starts
        rng_jump(last, (uint64_t)n * draws - (uint64_t)n);
        lt_thresholds_at(g_prob_v, last);
    }
    for (int i = 0; i < n; ++i) {
        obj[i + 1].id = i;
        obj[i + 1].gain = single[(size_t)i];
        obj[i + 1].valid_tag = 1;
        insert_b_heap(heap, i + 1);
    }

    float inf_cnt = 0.0f;
    while ((double)J > (double)inf_cnt && heap->rear > 0) {
        int e = get_top(heap);
        if (obj[e].valid_tag == 0) {
            float inf_v = estimate_with(g_prob_v, seeds, e - 1, sample_n, model_n);
            obj[e].gain = rule_of_one(inf_v, inf_cnt);
            obj[e].valid_tag = 1;
            insert_b_heap(heap, e);
            continue;
        }
        s_list_push_back(seeds, e - 1);
        inf_cnt = inf_cnt + obj[e].gain;
        announce_coverage_stages(J, inf_cnt, portion_n);
        charge(8);
        for (int p = 1; p <= heap->rear; ++p) obj[heap->h_arr[p]].valid_tag = 0;
    }

    int rtn = seeds->size;
    b_heap_free(heap);
    release_seed_list(seeds);
    peak_check();
    credit(20u * (uint32_t)n + 56u);
    return rtn;
}

int seed_addition_greedy1(graph_t* g_prob_v, int J, int sample_n, int model_n) {
    const int n = g_prob_v->size;
    std::vector<int> seed_tag((size_t)n, 0);
    s_list_t* seeds = s_list_new();
    charge(16);
    float inf_cnt = 0.0f;
    while ((double)J > (double)inf_cnt) {
        float max_inf_gain = 0.0f;
        int max_inf_gain_id = 0;
        for (int i = 0; i < n; ++i) {
            if (seed_tag[(size_t)i]) continue;
            float inf_gain = rule_of_one(estimate_with(g_prob_v, seeds, i, sample_n, model_n), inf_cnt);
            if (inf_gain > max_inf_gain) {
                max_inf_gain = inf_gain;
                max_inf_gain_id = i;
            }
        }
        if (max_inf_gain == 0.0f) break;  // every node is a seed
        s_list_push_back(seeds, max_inf_gain_id);
        seed_tag[(size_t)max_inf_gain_id] = 1;
        charge(8);
        inf_cnt = inf_cnt + max_inf_gain;
    }
    int rtn = seeds->size;
    release_seed_list(seeds);
    return rtn;
}
