#include "algorithms/algorithm_registry.h"

#include "algorithms/asti.h"
#include "algorithms/brute_force.h"
#include "algorithms/full_coverage.h"
#include "algorithms/greedy_mc.h"
#include "algorithms/greedy_per_sample.h"
#include "algorithms/heuristics.h"
#include "algorithms/ris.h"
#include "algorithms/static_greedy.h"
#include "core/errors.h"

namespace quenor {

namespace {

algorithm_row quenor_row(const char* name, int number, const char* title, const char* label, selection_fn run) {
    algorithm_row row;
    row.name = name;
    row.label = label;
    row.number = number;
    row.title = title;
    row.run = run;
    return row;
}

algorithm_registry make_builtin() {
    algorithm_registry r;
    algorithm_row greedy = quenor_row("greedy", 1, "\nGreedy Implementation 1 : Model %i.\n",
                                      "Greedy 1 (lazy greedy)", greedy_mc_select);
    greedy.fills_spread_after_each = true;
    greedy.answers_budget = true;
    r.add(greedy);

    algorithm_row instances = quenor_row("instance-greedy", 2, "\nGreedy Implementation 2 : Model %i.\n",
                                         "Greedy 2 (per sample)", instance_greedy_select);
    instances.per_sample_field = "per_instance";
    r.add(instances);

    // The heuristics take an optional estimator: a plain selection_fn calls them with the default.
    algorithm_row random = quenor_row("random", 3, "\nRandom-algorithm : Model %i.\n", "Random",
                                      [](run_context& ctx, const selection_problem& p) {
                                          return random_select(ctx, p);
                                      });
    random.fills_spread_after_each = true;
    random.answers_budget = true;
    r.add(random);

    algorithm_row degree = quenor_row("degree", 4, "\nDegree-heuristic : Model %i.\n", "Degree",
                                      [](run_context& ctx, const selection_problem& p) {
                                          return degree_select(ctx, p);
                                      });
    degree.fills_spread_after_each = true;
    degree.answers_budget = true;
    r.add(degree);

    algorithm_row centrality = quenor_row("centrality", 5, "\nCentrality-heuristic : Model %i.\n", "Centrality",
                                          [](run_context& ctx, const selection_problem& p) {
                                              return centrality_select(ctx, p);
                                          });
    centrality.fills_spread_after_each = true;
    centrality.answers_budget = true;
    r.add(centrality);

    algorithm_row brute = quenor_row("brute-force", 6, "\nBrute-Force optimization : Model %i.\n", "Brute force",
                                     [](run_context& ctx, const selection_problem& p) {
                                         return brute_force_select(ctx, p);
                                     });
    brute.answers_budget = true;  // the best of every K-set
    r.add(brute);

    algorithm_row coverage =
        quenor_row("full-coverage", 7, "\nFull Influence Coverage.\n", "Full coverage", full_coverage_select);
    coverage.per_sample_field = "per_sample";
    coverage.depends_on_target = false;  // every node is covered whatever J is
    r.add(coverage);

    // Reverse influence sampling is no algorithm of Quenor's config.txt.
    algorithm_row ris = quenor_row("ris", 0, "", "RIS", run_ris);
    const ris_options d;
    algorithm_option epsilon;
    epsilon.name = "epsilon";
    epsilon.flag = "--epsilon";
    epsilon.help = "sizes the RR sets: the check's slack is about E·J (budget mode: the guarantee is (1 - 1/e - E) of "
                   "the optimum); default 0.1";
    epsilon.default_real = d.epsilon;
    epsilon.checked = true;
    epsilon.min = 1e-6;
    epsilon.max = 0.999999;
    algorithm_option delta;
    delta.name = "delta";
    delta.flag = "--delta";
    delta.help = "the guarantee fails with probability at most D; default 1/n";
    delta.default_real = d.delta;
    delta.checked = true;
    delta.min = 1e-300;
    delta.max = 0.999999;
    algorithm_option max_rr_bytes;
    max_rr_bytes.name = "max-rr-bytes";
    max_rr_bytes.flag = "--max-rr-bytes";
    max_rr_bytes.help = "the most the RR sets may take; default half the memory";
    max_rr_bytes.type = algorithm_option::kind::count;
    max_rr_bytes.default_count = d.max_rr_bytes;
    algorithm_option slack;
    slack.name = "target-slack";
    slack.flag = "--target-slack";
    slack.help = "certify (1 - S)·J only, with the seeds where the estimate reaches J; default 0: J itself";
    slack.default_real = d.target_slack;
    slack.checked = true;
    slack.min = 0.0;
    slack.max = 0.999999;
    ris.options = {epsilon, delta, slack, max_rr_bytes};
    ris.answers_budget = true;
    ris.needs_samples = false;
    ris.searches_in_reverse = true;
    ris.fills_spread_after_each = true;
    ris.details_field = "ris";
    r.add(ris);

    // The greedy on fixed live-edge snapshots, R = --samples.
    algorithm_row snapshots = quenor_row("static-greedy", 0, "", "StaticGreedy", static_greedy);
    snapshots.fills_spread_after_each = true;
    snapshots.answers_budget = true;
    snapshots.details_field = "static_greedy";
    snapshots.fresh_sample_estimates = false;  // every estimate reads the same snapshots
    r.add(snapshots);

    // Adaptive seed minimization: batches chosen after observing the last
    // ones in each of --realizations worlds. --epsilon and --delta are ris's
    // flags, with asti's own defaults and meaning.
    algorithm_row asti = quenor_row("asti", 0, "", "ASTI (adaptive)", run_asti);
    const asti_options a;
    algorithm_option asti_epsilon = epsilon;
    asti_epsilon.help = "each batch's truncated spread is within (1 - (1 - 1/b)^b)(1 - E) of the best on its RR sets; "
                        "default 0.5";
    asti_epsilon.default_real = a.epsilon;
    algorithm_option asti_delta = delta;
    asti_delta.help = "each batch's bounds fail with probability at most D; default 1/n";
    algorithm_option batch;
    batch.name = "batch";
    batch.flag = "--batch";
    batch.help = "seeds per batch; default 1";
    batch.type = algorithm_option::kind::count;
    batch.default_count = (uint64_t)a.batch;
    algorithm_option realizations;
    realizations.name = "realizations";
    realizations.flag = "--realizations";
    realizations.help = "the worlds the policy runs in, each a realization of the model; default 100";
    realizations.type = algorithm_option::kind::count;
    realizations.default_count = a.realizations;
    asti.options = {batch, realizations, asti_epsilon, asti_delta};
    asti.needs_samples = false;
    asti.searches_in_reverse = true;
    asti.details_field = "asti";
    r.add(asti);
    return r;
}

}  // namespace

bool same_option(const algorithm_option& a, const algorithm_option& b) {
    return a.name == b.name && a.flag == b.flag && a.type == b.type && a.checked == b.checked && a.min == b.min &&
           a.max == b.max;
}

bool takes_option(const algorithm_row& row, const std::string& name) {
    for (const algorithm_option& o : row.options)
        if (o.name == name) return true;
    return false;
}

option_values default_options(const algorithm_row& row) {
    option_values v;
    for (const algorithm_option& o : row.options) {
        if (o.type == algorithm_option::kind::real)
            v.set(o.name, o.default_real);
        else
            v.set(o.name, o.default_count);
    }
    return v;
}

const algorithm_row* algorithm_registry::find(const std::string& name) const {
    for (const algorithm_row& row : rows_)
        if (row.name == name) return &row;
    return nullptr;
}

const algorithm_row* algorithm_registry::find(int number) const {
    if (number < 1) return nullptr;
    for (const algorithm_row& row : rows_)
        if (row.number == number) return &row;
    return nullptr;
}

int algorithm_registry::lowest_number() const {
    int lo = 0;
    for (const algorithm_row& row : rows_)
        if (row.number > 0 && (lo == 0 || row.number < lo)) lo = row.number;
    return lo;
}

int algorithm_registry::highest_number() const {
    int hi = 0;
    for (const algorithm_row& row : rows_)
        if (row.number > hi) hi = row.number;
    return hi;
}

void algorithm_registry::add(algorithm_row row) {
    if (row.name.empty() || !row.run) fail("An algorithm needs a name and a run function.\n");
    if (find(row.name)) fail("The algorithm %s is registered twice.\n", row.name.c_str());
    if (row.number < 0) fail("The algorithm %s has a negative number.\n", row.name.c_str());
    if (row.number > 0 && find(row.number))
        fail("The algorithms %s and %s have the same number %d.\n", find(row.number)->name.c_str(),
             row.name.c_str(), row.number);
    for (const algorithm_option& o : row.options)
        for (const algorithm_row& other : rows_)
            for (const algorithm_option& theirs : other.options)
                if ((theirs.flag == o.flag || theirs.name == o.name) && !same_option(theirs, o))
                    fail("The option %s of the algorithm %s is already one of %s.\n", o.flag.c_str(),
                         row.name.c_str(), other.name.c_str());
    rows_.push_back(std::move(row));
}

const algorithm_registry& builtin_algorithms() {
    static const algorithm_registry builtin = make_builtin();
    return builtin;
}

std::vector<std::string> algorithm_names(const algorithm_registry& registry) {
    std::vector<std::string> names;
    for (const algorithm_row& row : registry) names.push_back(row.name);
    return names;
}

}  // namespace quenor
