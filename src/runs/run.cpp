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

namespace {

// Every rank's text, in rank order.
std::vector<std::string> gather_texts(process_group& group, const std::string& mine) {
    std::vector<uint64_t> offsets;
    const std::vector<char> all = gather_bytes(group, std::vector<char>(mine.begin(), mine.end()), offsets);
    std::vector<std::string> texts;
    for (int r = 0; r < group.size(); ++r)
        texts.emplace_back(all.data() + offsets[(size_t)r], all.data() + offsets[(size_t)r + 1]);
    return texts;
}

// The fields as one text, each flag and value ended by a NUL.
std::string joined_fields(const std::vector<request_field>& fields) {
    std::string s;
    for (const request_field& f : fields) s += f.flag + '\0' + f.value + '\0';
    return s;
}

std::vector<request_field> split_fields(const std::string& s) {
    std::vector<request_field> fields;
    for (size_t at = 0; at < s.size();) {
        const size_t flag_end = s.find('\0', at), value_end = s.find('\0', flag_end + 1);
        fields.push_back({s.substr(at, flag_end - at), s.substr(flag_end + 1, value_end - flag_end - 1)});
        at = value_end + 1;
    }
    return fields;
}

uint64_t fnv1a(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::string shown_value(const std::string& v) { return v.empty() ? "none" : v; }

}  // namespace

void check_same_request(process_group& group, const std::vector<request_field>& fields) {
    if (group.size() == 1) return;
    const std::string mine = joined_fields(fields);
    const std::vector<uint64_t> hashes = gather_values(group, fnv1a(mine));
    if (std::all_of(hashes.begin(), hashes.end(), [&](uint64_t h) { return h == hashes[0]; })) return;
    std::vector<std::vector<request_field>> all;
    for (const std::string& t : gather_texts(group, mine)) all.push_back(split_fields(t));
    // The first flag whose value differs from rank 0's on some rank (a flag a
    // rank's request lacks reads as not given).
    auto value_at = [&](int r, size_t i) { return i < all[(size_t)r].size() ? all[(size_t)r][i].value : ""; };
    size_t longest = 0;
    for (const auto& f : all) longest = std::max(longest, f.size());
    for (size_t i = 0; i < longest; ++i) {
        std::string differ;
        for (int r = 1; r < group.size(); ++r)
            if (value_at(r, i) != value_at(0, i))
                differ += ", rank " + std::to_string(r) + " has " + shown_value(value_at(r, i));
        if (differ.empty()) continue;
        const std::string flag = i < all[0].size() ? all[0][i].flag : "";
        std::string named = flag;
        for (const auto& f : all)
            if (named.empty() && i < f.size()) named = f[i].flag;
        throw agreed_error(named + ": rank 0 has " + shown_value(value_at(0, i)) + differ +
                           "; every rank must be given the same request.\n");
    }
    throw agreed_error("the ranks were given different requests; every rank must be given the same request.\n");
}

void check_same_graph(process_group& group, const problem& g, const std::string& path) {
    if (group.size() == 1) return;
    const std::vector<uint64_t> bytes = gather_values(group, g.file_bytes);
    const std::vector<uint64_t> crc = gather_values(group, g.file_crc32);
    const uint64_t shape = ((uint64_t)(uint32_t)g.graph->size << 32) ^ g.edge_count();
    const std::vector<uint64_t> size = gather_values(group, shape);
    size_t r = 1;
    while (r < bytes.size() && bytes[r] == bytes[0] && crc[r] == crc[0] && size[r] == size[0]) ++r;
    if (r == bytes.size()) return;
    // Each rank names its own file.
    const std::vector<std::string> paths = gather_texts(group, path);
    char text[200];
    std::snprintf(text, sizeof text, " as %llu bytes with CRC-32 %s, rank %zu read ", (unsigned long long)bytes[0],
                  hex32((uint32_t)crc[0]).c_str(), r);
    char after[200];
    std::snprintf(after, sizeof after, " as %llu bytes with CRC-32 %s; every rank must read the same file.\n",
                  (unsigned long long)bytes[r], hex32((uint32_t)crc[r]).c_str());
    throw agreed_error("--graph: rank 0 read " + paths[0] + text + paths[r] + after);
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

namespace {

// An estimate of the chosen set on samples of its own stream, beside the
// run's: `stream` sets the stream apart, `offset` places its estimate past
// every estimate of the run.
spread_statistics side_estimate(run_context& ctx, const model_state& model, const std::vector<int>& seeds,
                                int samples, uint32_t stream, uint32_t offset) {
    run_context side(ctx, run_context::beside_t{});
    side.rng = rng_seeded(stream);
    side.next_estimate = ctx.next_estimate + offset;
    seed_list set;
    set.ids = seeds;
    return evaluate_seed_set(side, model, set, samples, 0.95);
}

}  // namespace

sample_resolution check_sample_resolution(run_context& ctx, const model_state& model,
                                          const std::vector<int>& seeds, const std::vector<float>& spread_after_each,
                                          int samples, uint32_t random_seed) {
    sample_resolution s;
    if (seeds.empty() || spread_after_each.size() != seeds.size() || samples < 1) return s;
    const spread_statistics st =
        side_estimate(ctx, model, seeds, std::min(samples, 1000), random_seed ^ 0x9e3779b9u, 0);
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

spread_statistics fresh_spread_estimate(run_context& ctx, const model_state& model, const std::vector<int>& seeds,
                                        int samples, uint32_t random_seed) {
    if (seeds.empty() || samples < 1) return spread_statistics{};
    // The resolution check takes the first place past the run's estimates.
    return side_estimate(ctx, model, seeds, samples, random_seed ^ 0x85ebca6bu, 1);
}

bool chooses_on_samples(const algorithm_row& row) {
    return row.needs_samples && !answers_per_sample(row) && !adaptive_algorithm(row);
}

std::vector<uint64_t> file_ids(const problem& g, const std::vector<int>& seeds) {
    std::vector<uint64_t> ids;
    ids.reserve(seeds.size());
    for (int v : seeds) ids.push_back(g.id_of(v));
    return ids;
}

}  // namespace quenor
