#include "algorithms/greedy_mc.h"

#include <algorithm>
#include <vector>

#include "algorithms/b_heap.h"
#include "algorithms/coverage_stages.h"
#include "models/diffusion.h"
#include "models/sample_runner.h"

namespace quenor {

namespace {

// The estimate of the seeds followed by a trial node holding v.
float estimate_with(run_context& ctx, const selection_problem& p, seed_list* seeds, int v) {
    seeds->ids.push_back(v);
    float inf_v = estimate_spread(ctx, p.model, *seeds, p.sample_n);
    seeds->ids.pop_back();
    return inf_v;
}

// A candidate whose estimate does not exceed the current influence still counts 1.
float rule_of_one(float inf_v, float inf_cnt) { return inf_v > inf_cnt ? inf_v - inf_cnt : 1.0f; }

// The one-node list of an initial-gain estimate, per worker.
struct single_seed {
    seed_list list;
};

// The estimate of every one-node set {i}. The estimates are independent:
// estimate i draws from where the ones before it end, so they run on worker
// threads with exact results.
std::vector<float> one_node_estimates(run_context& ctx, const selection_problem& p) {
    const graph_store& g = p.model.graph;
    const int n = g.size, samples = std::max(p.sample_n, 0);
    std::vector<float> single((size_t)n);
    ctx.events().progress_begin("initial gains", (uint64_t)n);
    const work_plan plan{n, (uint64_t)samples * p.model.draws_per_sample(),
                         (uint64_t)samples * ((uint64_t)n + g.m()), {results_in(single)}};
    // Estimate i of the counter-based stream is the i-th after those before.
    const uint32_t first_estimate = ctx.take_estimate_ids((uint32_t)n);
    const uint32_t after = ctx.next_estimate;
    run_work_items(ctx, plan, [&](run_context& task, int i) {
        seed_list& one = task.scratch<single_seed>().list;
        one.ids.assign(1, i);
        task.start_estimates_at(first_estimate + (uint32_t)i);
        single[(size_t)i] = estimate_spread(task, p.model, one, p.sample_n);
        task.events().progress_step(1);
    });
    ctx.start_estimates_at(after);  // items run inline move the run's own counter
    ctx.events().progress_end();
    return single;
}

// Re-evaluations run ahead on the threads: the element just taken off the
// heap and the stale ones a copy of the heap gives next, each estimated at
// its own place of the stream (an estimate draws a fixed count of numbers).
// One is used only when it does come off the heap next, so the run is the
// one-thread run.
struct lookahead {
    std::vector<int> elements;  // in the order predicted
    std::vector<float> spreads;
    std::vector<item_ahead> items;
    size_t next = 0;

    bool holds(int e) const { return next < elements.size() && elements[next] == e; }
    void clear() {
        elements.clear();
        next = 0;
    }
};

// The seed set of a trial estimate, per worker.
struct trial_set {
    seed_list list;
};

// e, then up to `more` stale elements in the order the heap would give them.
void predict(lookahead& ahead, const b_heap_t& heap, int e, int more) {
    ahead.clear();
    ahead.elements.push_back(e);
    std::vector<int> h(heap.h_arr, heap.h_arr + heap.rear + 1);
    std::vector<h_obj_t> obj(heap.obj_arr, heap.obj_arr + heap.size);
    b_heap_t copy{heap.size, heap.rear, obj.data(), h.data()};
    while (more-- > 0 && copy.rear > 0) {
        const int x = get_top(&copy);
        if (obj[(size_t)x].valid_tag) break;  // the step ends there
        ahead.elements.push_back(x);
    }
}

// The estimate of the seeds with element e's node, from the look-ahead when
// it predicted e, else after predicting again from e on.
float estimate_ahead(run_context& ctx, const selection_problem& p, const seed_list& seeds, const b_heap_t& heap,
                     int e, lookahead& ahead) {
    if (!ahead.holds(e)) {
        predict(ahead, heap, e, ctx.threads() - 1);
        const int count = (int)ahead.elements.size();
        ahead.spreads.resize((size_t)count);
        const uint64_t draws = (uint64_t)std::max(p.sample_n, 0) * p.model.draws_per_sample();
        run_items_ahead(ctx, count, draws, p.model.ids_per_estimate(), ahead.items, [&](run_context& task, int k) {
            seed_list& trial = task.scratch<trial_set>().list;
            trial = seeds;
            trial.ids.push_back(ahead.elements[(size_t)k] - 1);
            ahead.spreads[(size_t)k] = estimate_spread(task, p.model, trial, p.sample_n);
        });
    }
    take_item(ctx, ahead.items[ahead.next]);
    return ahead.spreads[ahead.next++];
}

}  // namespace

algorithm_result greedy_mc_select(run_context& ctx, const selection_problem& p) {
    const int n = p.model.graph.size, J = p.J;
    int portion_n = 1;
    // Owned until the end, so that a cancelled estimate leaks neither.
    std::unique_ptr<seed_list> owned_seeds(new seed_list());
    seed_list* seeds = owned_seeds.get();
    ctx.acct.charge(16);
    b_heap_ptr owned_heap(b_heap_new_for_nodes(n));
    b_heap_t* heap = owned_heap.get();
    ctx.acct.charge(20u * (uint32_t)n + 56u);
    h_obj_t* obj = heap->obj_arr;

    // estimate[e]: the estimate behind element e's current gain.
    std::vector<float> estimate = one_node_estimates(ctx, p);
    estimate.insert(estimate.begin(), 0.0f);
    for (int i = 0; i < n; ++i) {
        obj[i + 1].id = i;
        obj[i + 1].gain = estimate[(size_t)i + 1];
        obj[i + 1].valid_tag = 1;
        insert_b_heap(heap, i + 1);
    }

    algorithm_result r;
    float inf_cnt = 0.0f;
    lookahead ahead;
    // Over several processes each re-estimate is split over them instead:
    // the choice must not depend on a process's own thread count.
    const bool look_ahead = ctx.threads() > 1 && ctx.processes().size() == 1;
    // Target mode counts Quenor's running sum of gains, each at least 1. A
    // budget has no such tie: a gain is measured from the estimate of the
    // set so far, as it may be negative, since once noisy gains sum past the
    // true spread every candidate's gain over the sum is the floor of 1, and
    // the lazy evaluation then re-estimates every node for each seed.
    float last_estimate = 0.0f;
    seed_loop loop(ctx, p);
    loop.run([&] {
        while (loop.go_on(seeds->size(), inf_cnt) && heap->rear > 0) {
            int e = get_top(heap);
            if (obj[e].valid_tag == 0) {
                float inf_v = look_ahead ? estimate_ahead(ctx, p, *seeds, *heap, e, ahead)
                                         : estimate_with(ctx, p, seeds, e - 1);
                estimate[(size_t)e] = inf_v;
                obj[e].gain = loop.budget_mode() ? inf_v - last_estimate : rule_of_one(inf_v, inf_cnt);
                obj[e].valid_tag = 1;
                insert_b_heap(heap, e);
                continue;
            }
            ahead.clear();  // the seed set changes
            seeds->ids.push_back(e - 1);
            r.seeds.push_back(e - 1);
            r.spread_after_each.push_back(estimate[(size_t)e]);
            last_estimate = estimate[(size_t)e];
            inf_cnt = inf_cnt + obj[e].gain;
            if (!loop.budget_mode()) announce_coverage_stages(ctx, J, inf_cnt, portion_n);
            loop.took(seeds->size(), inf_cnt);
            ctx.acct.charge(8);
            for (int q = 1; q <= heap->rear; ++q) obj[heap->h_arr[q]].valid_tag = 0;
        }
    });
    loop.finish(r, (int)r.seeds.size(), inf_cnt);
    owned_heap.reset();
    release_seeds(ctx.acct, owned_seeds.release());
    ctx.acct.peak_check();
    ctx.acct.credit(20u * (uint32_t)n + 56u);
    return r;
}

algorithm_result greedy_mc_select_eager(run_context& ctx, const selection_problem& p) {
    const int n = p.model.graph.size, J = p.J;
    std::vector<int> seed_tag((size_t)n, 0);
    seed_list* seeds = new seed_list();
    ctx.acct.charge(16);
    algorithm_result r;
    float inf_cnt = 0.0f;
    while ((double)J > (double)inf_cnt) {
        float max_inf_gain = 0.0f, max_estimate = 0.0f;
        int max_inf_gain_id = 0;
        for (int i = 0; i < n; ++i) {
            if (seed_tag[(size_t)i]) continue;
            float inf_v = estimate_with(ctx, p, seeds, i);
            float inf_gain = rule_of_one(inf_v, inf_cnt);
            if (inf_gain > max_inf_gain) {
                max_inf_gain = inf_gain;
                max_inf_gain_id = i;
                max_estimate = inf_v;
            }
        }
        if (max_inf_gain == 0.0f) break;  // every node is a seed
        seeds->ids.push_back(max_inf_gain_id);
        r.seeds.push_back(max_inf_gain_id);
        r.spread_after_each.push_back(max_estimate);
        seed_tag[(size_t)max_inf_gain_id] = 1;
        ctx.acct.charge(8);
        inf_cnt = inf_cnt + max_inf_gain;
    }
    r.seed_count = seeds->size();
    r.target_reached = reached(J, inf_cnt);
    release_seeds(ctx.acct, seeds);
    return r;
}

algorithm_row greedy_row() {
    algorithm_row row = make_row("greedy", 1, "\nGreedy Implementation 1 : Model %i.\n", "Greedy 1 (lazy greedy)",
                                 greedy_mc_select);
    row.fills_spread_after_each = true;
    row.answers_budget = true;
    row.estimates_choose_seeds = true;  // each seed the largest estimate of its step
    return row;
}

}  // namespace quenor
