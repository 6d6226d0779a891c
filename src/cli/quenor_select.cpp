// quenor-select: runs one selection algorithm on a graph under a model and
// reports the seeds it chose, the spread it estimated and a run record.
#include <cstdio>
#include <sstream>

#include "algorithms/ris.h"
#include "cli/front_end.h"
#include "cli/research.h"
#include "cli/tables.h"
#include "core/errors.h"
#include "dist/job.h"
#include "io/console_events.h"

namespace {

using namespace quenor;

struct select_options {
    research_options common;
    std::string algorithm;
    int target = 0;
    std::string seeds_out;
    ris_options ris;
};

// The row that names reverse influence sampling; it is no algorithm of
// Quenor's config.txt, so it has no number.
const algorithm_row RIS_ROW = {0, "ris", "", nullptr};

const algorithm_row* algorithm_named(const std::string& name) {
    if (name == "ris") return &RIS_ROW;
    const algorithm_row* row = find_algorithm(name.c_str());
    if (!row && name.size() == 1 && name[0] >= '1' && name[0] <= '7') row = find_algorithm(name[0] - '0');
    if (!row)
        fail("--algorithm: \"%s\" is not an algorithm (greedy, instance-greedy, random, degree, centrality, "
             "brute-force, full-coverage, ris, or 1 to 7).\n",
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
    if (row.alg)
        std::printf("algorithm: %s (%d)\n", row.name, row.alg);
    else
        std::printf("algorithm: %s\n", row.name);
    if (row.run)
        std::printf("model: %s, probabilities %s, %d samples, random seed %u\n", o.common.model.c_str(),
                    g.probabilities.c_str(), o.common.samples, o.common.random_seed);
    else
        std::printf("model: %s, probabilities %s, random seed %u\n", o.common.model.c_str(), g.probabilities.c_str(),
                    o.common.random_seed);
    std::printf("graph: %d nodes, %zu edges\n", g.graph->size, g.graph->edges.size());
    std::printf("seeds needed: %d for target %d (%s)\n", r.seed_count, o.target,
                r.target_reached ? "reached" : "not reached");
    if (!seeds.empty()) std::printf("seeds: %s\n", joined(seeds, 10).c_str());
    if (!r.spread_after_each.empty())
        std::printf("spread: %.2f after the last seed\n", (double)r.spread_after_each.back());
    std::printf("time: %.3f s wall, %.3f s CPU\n", rec["wall_seconds"].get<double>(), rec["cpu_seconds"].get<double>());
}

int select_main(job& processes, int argc, char** argv) {
    select_options o;
    CLI::App app("Finds the seeds a selection algorithm needs to reach a target spread.", "quenor-select");
    add_research_options(app, o.common);
    app.add_option("--algorithm", o.algorithm, "greedy, instance-greedy, random, degree, centrality, brute-force, "
                                               "full-coverage (or 1 to 7), ris")
        ->required();
    app.add_option("--epsilon", o.ris.epsilon, "ris: the spread guaranteed is at least (1 - E)·J; default 0.1")
        ->check(CLI::Range(1e-6, 0.999999));
    app.add_option("--delta", o.ris.delta, "ris: the guarantee fails with probability at most D; default 1/n")
        ->check(CLI::Range(1e-300, 0.999999));
    app.add_option("--max-rr-bytes", o.ris.max_rr_bytes, "ris: the most the RR sets may take; default half the memory");
    app.add_option("--target", o.target, "the spread J to reach")->required()->check(CLI::Range(1, 2147483647));
    app.add_option("--seeds-out", o.seeds_out, "write the seeds, one per line, in the order chosen");
    try {
        parse_command_line(app, argc, argv);
    } catch (const exit_request& e) {
        return e.status;
    }
    const algorithm_row* row = algorithm_named(o.algorithm);
    if (o.common.samples < 1 && row->run) fail("--samples: the algorithm %s needs the samples per estimate.\n", row->name);

    console_events events(false);
    run_context ctx(thread_count(o.common), &events);
    ctx.set_processes(processes.processes());
    ctx.rng = rng_seeded(o.common.random_seed);
    research_graph g;
    processes.agreed([&] { g = load_research_graph(ctx, o.common); });
    check_same_graph(processes.processes(), g, o.common.graph_path);
    const model_state model = research_model(g, o.common);

    run_clock clock;
    const selection_problem problem{model, o.target, o.common.samples};
    ris_result ris;
    algorithm_result r;
    o.ris.random_seed = o.common.random_seed;
    processes.together([&] {
        if (!row->run) ris = seed_minimization_ris(ctx, problem, o.ris);
        r = row->run ? row->run(ctx, problem) : ris.result;
    });
    if (!processes.writes_outputs()) return 0;
    const std::vector<uint64_t> seeds = file_ids(g, r.seeds);

    record rec = record_header(argc, argv, o.common, g, ctx.threads());
    if (job::distributed()) rec["processes"] = processes.size();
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
    if (!row->run) {
        record rounds = record::array();
        for (const ris_round& x : ris.rounds)
            rounds.push_back({{"theta", x.theta}, {"rr_bytes", x.rr_bytes}, {"seeds", x.seeds},
                              {"estimate", x.estimate}, {"lower_bound", x.lower_bound}});
        rec["ris"] = {{"epsilon", o.ris.epsilon},
                      {"delta", o.ris.delta > 0 ? o.ris.delta : 1.0 / g.graph->size},
                      {"rounds", rounds},
                      {"rr_bytes", ris.rounds.empty() ? 0 : ris.rounds.back().rr_bytes},
                      {"lower_bound", ris.lower_bound},
                      {"stream", "Philox4x32-10 keyed by (random seed, collection), counted by RR set"}};
    }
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

int main(int argc, char** argv) {
    quenor::job processes(argc, argv);
    return quenor::run_front_end([&] { return select_main(processes, argc, argv); });
}
