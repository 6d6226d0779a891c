#include "runs/run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "algorithms/asti.h"
#include "core/errors.h"
#include "core/memory.h"

namespace quenor {

std::string hex32(uint32_t v) {
    char s[9];
    std::snprintf(s, sizeof s, "%08x", v);
    return s;
}

problem load_request_problem(run_context& ctx, const run_request& r) {
    // Standard input is read once by the loader, which counts and checks
    // its bytes as it does a file's.
    return load_problem(ctx, problem_of(r), *r.models);
}

void check_same_graph(process_group& group, const problem& g, const std::string& path) {
    if (group.size() == 1) return;
    const std::vector<uint64_t> bytes = gather_values(group, g.file_bytes);
    const std::vector<uint64_t> crc = gather_values(group, g.file_crc32);
    const uint64_t shape = ((uint64_t)(uint32_t)g.graph->size << 32) ^ g.edge_count();
    const std::vector<uint64_t> size = gather_values(group, shape);
    for (int r = 1; r < group.size(); ++r)
        if (bytes[(size_t)r] != bytes[0] || crc[(size_t)r] != crc[0] || size[(size_t)r] != size[0])
            fail("--graph: rank 0 read %s as %llu bytes with CRC-32 %s, rank %d its file as %llu bytes with CRC-32 "
                 "%s; every rank must read the same file.\n",
                 path.c_str(), (unsigned long long)bytes[0], hex32((uint32_t)crc[0]).c_str(), r,
                 (unsigned long long)bytes[(size_t)r], hex32((uint32_t)crc[(size_t)r]).c_str());
}

void check_target_within_graph(int J, const problem& g) {
    if (J > g.graph->size)
        fail("--target: %d is above the %d nodes of the graph; no seed set reaches it.\n", J, g.graph->size);
}

void check_budget_within_graph(int K, const problem& g) {
    if (K > g.graph->size) fail("--budget: %d seeds is more than the graph's %d nodes.\n", K, g.graph->size);
}

void admit_selection(run_context& ctx, const select_request& r, const problem& g) {
    const selection_problem p = selection_of(r, g);
    uint64_t need = work_bytes(*r.row, p, ctx.threads());
    if (r.compare_row) need = std::max(need, work_bytes(*r.compare_row, p, ctx.threads()));
    admit(ctx, need, r.row->name + " on " + r.common.graph_path);
}

void admit_evaluation(run_context& ctx, const evaluate_request& r, const problem& g) {
    const diffusion_model& m = g.state->diffusion;
    admit(ctx, m.sample_scratch_bytes ? m.sample_scratch_bytes(*g.state, ctx.threads()) : 0,
          "the evaluation's samples on " + r.common.graph_path);
}

void start_context(run_context& ctx, const run_request& r) {
    ctx.max_memory = r.max_memory;
    ctx.rng = rng_seeded(r.random_seed);
}

void check_selection(run_context& ctx, const select_request& r, const problem& g) {
    if (r.target > 0) check_target_within_graph(r.target, g);
    if (r.budget > 0) check_budget_within_graph(r.budget, g);
    admit_selection(ctx, r, g);
}

std::vector<int> check_evaluation(run_context& ctx, const evaluate_request& r, const problem& g) {
    std::vector<int> vertices = seed_vertices(r, g);
    if (r.target) check_target_within_graph(r.target, g);
    admit_evaluation(ctx, r, g);
    return vertices;
}

selection_problem selection_of(const select_request& r, const problem& g) {
    return selection_problem{*g.state, r.budget > 0 ? 0 : r.target, r.common.samples, r.common.random_seed, r.options};
}

adaptive_comparison compare_in_realizations(run_context& ctx, const algorithm_row& row, const selection_problem& p) {
    adaptive_comparison c;
    c.row = &row;
    const selection_problem own{p.model, p.J, p.sample_n, p.random_seed, default_options(row)};
    c.result = row.run(ctx, own);
    const uint64_t realizations = p.options.count("realizations", 100);
    c.seeds_needed = seeds_needed_per_realization(ctx, p.model, c.result.seeds, p.J,
                                                  (uint32_t)std::min<uint64_t>(realizations, MAX_REALIZATIONS),
                                                  p.random_seed);
    return c;
}

sample_resolution check_sample_resolution(run_context& ctx, const model_state& model,
                                          const std::vector<int>& seeds, const std::vector<float>& spread_after_each,
                                          int samples, uint32_t random_seed) {
    sample_resolution s;
    if (seeds.empty() || spread_after_each.size() != seeds.size() || samples < 1) return s;
    run_context check(ctx, run_context::beside_t{});
    check.rng = rng_seeded(random_seed ^ 0x9e3779b9u);
    check.next_estimate = ctx.next_estimate;  // past every estimate of the run
    seed_list set;
    set.ids = seeds;
    const spread_statistics st = evaluate_seed_set(check, model, set, std::min(samples, 1000), 0.95);
    s.std_error = st.stddev / std::sqrt((double)samples);
    const size_t k = spread_after_each.size(), q = std::max<size_t>(1, k / 4);
    const double before = k > q ? (double)spread_after_each[k - 1 - q] : 0.0;
    s.gap = std::max(1.0, ((double)spread_after_each[k - 1] - before) / (double)q);
    s.too_low = 2.0 * s.std_error > s.gap;
    if (s.too_low) {
        const double ratio = 2.0 * s.std_error / s.gap;
        s.samples_needed = (uint64_t)std::ceil((double)samples * ratio * ratio);
        char text[400];
        std::snprintf(text, sizeof text,
                      "warning: --samples: with %d samples an estimate of the chosen set has standard error %.2f, more than "
                      "half the mean gain of %.2f of the last seeds: near the target the estimates rank "
                      "candidates by their noise (about %llu samples would resolve it).\n",
                      samples, s.std_error, s.gap, (unsigned long long)s.samples_needed);
        s.warning = text;
    }
    return s;
}

double fresh_spread_estimate(run_context& ctx, const model_state& model, const std::vector<int>& seeds, int samples,
                             uint32_t random_seed) {
    if (seeds.empty() || samples < 1) return 0.0;
    run_context fresh(ctx, run_context::beside_t{});
    fresh.rng = rng_seeded(random_seed ^ 0x85ebca6bu);
    fresh.next_estimate = ctx.next_estimate + 1;  // the resolution check takes ctx.next_estimate
    seed_list set;
    set.ids = seeds;
    return evaluate_seed_set(fresh, model, set, samples, 0.95).mean;
}

std::vector<uint64_t> file_ids(const problem& g, const std::vector<int>& seeds) {
    std::vector<uint64_t> ids;
    ids.reserve(seeds.size());
    for (int v : seeds) ids.push_back(g.id_of(v));
    return ids;
}

}  // namespace quenor
