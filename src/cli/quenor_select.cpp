// quenor-select: runs one selection algorithm on a graph under a model and
// reports the seeds it chose, the spread it estimated and a run record.
#include <cstdio>
#include <sstream>

#include "cli/front_end.h"
#include "cli/research.h"
#include "cli/tables.h"
#include "core/errors.h"
#include "io/console_events.h"

namespace {

using namespace quenor;

struct select_options {
    research_options common;
    std::string algorithm;
    int target = 0;
    std::string seeds_out;
};

const algorithm_row* algorithm_named(const std::string& name) {
    const algorithm_row* row = find_algorithm(name.c_str());
    if (!row && name.size() == 1 && name[0] >= '1' && name[0] <= '7') row = find_algorithm(name[0] - '0');
    if (!row)
        fail("--algorithm: \"%s\" is not an algorithm (greedy, instance-greedy, random, degree, centrality, "
             "brute-force, full-coverage, or 1 to 7).\n",
             name.c_str());
    return row;
}

std::string joined(const std::vector<uint64_t>& ids, size_t most) {
    std::ostringstream s;
    for (size_t i = 0; i < ids.size() && i < most; ++i) s << (i ? " " : "") << ids[i];
    if (ids.size() > most) s << " ...";
    return s.str();
}

void print_summary(const algorithm_row& row, const select_options& o, const research_graph& g,
                   const algorithm_result& r, const std::vector<uint64_t>& seeds, const record& rec) {
    std::printf("algorithm: %s (%d)\n", row.name, row.alg);
    std::printf("model: %s, probabilities %s, %d samples, random seed %u\n", o.common.model.c_str(),
                g.probabilities.c_str(), o.common.samples, o.common.random_seed);
    std::printf("graph: %d nodes, %zu edges\n", g.graph->size, g.graph->edges.size());
    std::printf("seeds needed: %d for target %d (%s)\n", r.seed_count, o.target,
                r.target_reached ? "reached" : "not reached");
    if (!seeds.empty()) std::printf("seeds: %s\n", joined(seeds, 10).c_str());
    if (!r.spread_after_each.empty())
        std::printf("spread: %.2f after the last seed\n", (double)r.spread_after_each.back());
    std::printf("time: %.3f s wall, %.3f s CPU\n", rec["wall_seconds"].get<double>(), rec["cpu_seconds"].get<double>());
}

int select_main(int argc, char** argv) {
    select_options o;
    CLI::App app("Finds the seeds a selection algorithm needs to reach a target spread.", "quenor-select");
    add_research_options(app, o.common);
    app.add_option("--algorithm", o.algorithm, "greedy, instance-greedy, random, degree, centrality, brute-force, "
                                               "full-coverage (or 1 to 7)")
        ->required();
    app.add_option("--target", o.target, "the spread J to reach")->required()->check(CLI::Range(1, 2147483647));
    app.add_option("--seeds-out", o.seeds_out, "write the seeds, one per line, in the order chosen");
    try {
        parse_command_line(app, argc, argv);
    } catch (const exit_request& e) {
        return e.status;
    }
    const algorithm_row* row = algorithm_named(o.algorithm);

    console_events events(false);
    run_context ctx(o.common.threads, &events);
    ctx.rng = rng_seeded(o.common.random_seed);
    research_graph g = load_research_graph(ctx, o.common);
    const model_state model(*g.graph, g.kind);

    run_clock clock;
    const algorithm_result r = row->run(ctx, selection_problem{model, o.target, o.common.samples});
    const std::vector<uint64_t> seeds = file_ids(g, r.seeds);

    record rec = record_header(argc, argv, o.common, g, ctx.threads());
    rec["algorithm"] = row->name;
    rec["target"] = o.target;
    rec["seed_count"] = r.seed_count;
    rec["seeds"] = seeds;
    if (!r.spread_after_each.empty()) {
        std::vector<double> spread(r.spread_after_each.begin(), r.spread_after_each.end());
        rec["spread_after_each"] = spread;
    }
    if (!r.per_sample.empty()) {
        std::vector<double> per(r.per_sample.begin(), r.per_sample.end());
        rec[row->alg == 2 ? "per_instance" : "per_sample"] = per;
    }
    rec["target_reached"] = r.target_reached;
    clock.add_to(rec);
    rec["nominal_peak_bytes"] = (double)ctx.stats.memory_max;

    if (!o.seeds_out.empty()) {
        std::string text;
        for (uint64_t id : seeds) text += std::to_string(id) + "\n";
        write_text_file(o.seeds_out, text);
    }
    write_record(o.common, rec);
    if (o.common.json_path != "-") print_summary(*row, o, g, r, seeds, rec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return quenor::run_front_end(select_main, argc, argv); }
