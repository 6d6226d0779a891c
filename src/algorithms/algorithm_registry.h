// The selection algorithms, one row each: everything a front end knows of an
// algorithm (its name, Quenor's number, the title line, its own options, what
// it answers, the result fields it fills) and the function that runs it. The
// rows are the one place the algorithms are named; a front end given another
// registry runs its algorithms the same way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "algorithms/selection.h"
#include "models/model.h"

namespace quenor {

// An option an algorithm takes for itself. Its parsed value reaches the
// algorithm in selection_problem::options under `name`.
struct algorithm_option {
    enum class kind { real, count };  // a double; an unsigned 64-bit integer
    std::string name;                 // e.g. "epsilon"
    std::string flag;                 // e.g. "--epsilon"
    std::string help;                 // the front end puts the algorithm's name before it
    kind type = kind::real;
    double default_real = 0.0;
    uint64_t default_count = 0;
    bool checked = false;             // the value must lie in [min, max] (real options)
    double min = 0.0, max = 0.0;
};

struct algorithm_row {
    std::string name;               // as quenor-select spells it
    int number = 0;                 // the algorithm number of Quenor's config.txt; 0: none
    std::string title;              // printf format of Quenor's title line; "%i" is the model where present
    std::string label;              // the words a legend gives it
    std::vector<algorithm_option> options;
    bool needs_samples = true;      // its estimates take --samples Monte Carlo samples
    // In budget mode its samples are optional: without them it takes its K
    // seeds and estimates nothing (the spread after each seed is then left
    // out); with them it estimates after each seed as in target mode.
    bool budget_samples_optional = false;
    bool answers_target = true;     // finds the seeds that reach a target spread J
    bool answers_budget = false;    // finds the most spread a number of seeds reach
    bool depends_on_target = true;  // false: its answer is the same for every J
    // Its estimates average fresh Monte Carlo samples, whose noise near J a
    // front end checks against the gains (false: estimates on fixed samples).
    bool fresh_sample_estimates = true;
    // Its estimates are those it chose the seeds by (the largest of many
    // noisy estimates, or fixed samples), which run high: a budget's spread
    // in the record is the result's `spread` (on samples the choice did not
    // read, as ris's check), else a fresh estimate of the chosen set.
    bool estimates_choose_seeds = false;
    // It searches in reverse (RR sets): a text graph's in-edges are made as
    // it is read, as a store keeps them.
    bool searches_in_reverse = false;
    // Its answer honours the model state's deadline (every estimate, RR set
    // and realization reads it); false: a run with --deadline is refused.
    bool honours_deadline = true;
    // The result fields it fills, by their names in the run record ("": none).
    bool fills_spread_after_each = false;
    std::string per_sample_field;   // algorithm_result::per_sample
    std::string details_field;      // algorithm_result::details
    selection_fn run = nullptr;
    // The bytes its work holds on `threads` threads beyond the problem's
    // graph and model state (null: the estimates' scratch, and its arrays
    // over the vertices), for the run's admission before it starts.
    uint64_t (*memory_need)(const selection_problem& p, int threads) = nullptr;
};

// A row with its name, Quenor's number (0: none), the title line, the
// legend words and the run function; the rest at its defaults.
algorithm_row make_row(const char* name, int number, const char* title, const char* label, selection_fn run);

// What a row's work holds on `threads` threads (memory_need, or the
// default: each thread's scratch for the estimates where it takes samples,
// and a few arrays over the vertices).
uint64_t work_bytes(const algorithm_row& row, const selection_problem& p, int threads);

// A real option "--<name>" whose value must lie in [min, max], and a count
// option "--<name>".
algorithm_option real_option(const std::string& name, const std::string& help, double fallback, double min,
                             double max);
algorithm_option count_option(const std::string& name, const std::string& help, uint64_t fallback);

// Whether two rows' options are one flag: the same name, flag, kind and
// range (the help and the default are each row's own).
bool same_option(const algorithm_option& a, const algorithm_option& b);

// The row's option of that name ("max-rr-bytes", ...), or null; whether it
// takes one.
const algorithm_option* find_option(const algorithm_row& row, const std::string& name);
inline bool takes_option(const algorithm_row& row, const std::string& name) { return find_option(row, name); }

// Whether a run of the row needs --samples: in target mode where its
// estimates take them, in budget mode unless they are optional there.
inline bool needs_samples_for(const algorithm_row& row, bool budget) {
    return row.needs_samples && !(budget && row.budget_samples_optional);
}

// Whether the row answers each sample with a seed set of its own (instance
// greedy, full coverage), giving their counts: it has no one set to write or
// to try elsewhere.
inline bool answers_per_sample(const algorithm_row& row) { return !row.per_sample_field.empty(); }

// The option values of a row with every option at its default.
option_values default_options(const algorithm_row& row);

class algorithm_registry {
public:
    using const_iterator = std::vector<algorithm_row>::const_iterator;

    // The row named so, or null.
    const algorithm_row* find(const std::string& name) const;
    // The row of Quenor's algorithm number (1 and up), or null.
    const algorithm_row* find(int number) const;
    const_iterator begin() const { return rows_.begin(); }
    const_iterator end() const { return rows_.end(); }
    size_t size() const { return rows_.size(); }
    // The lowest and highest numbers of the rows that have one (0 when none do).
    int lowest_number() const;
    int highest_number() const;

    // Appends a row. Throws an error when it has no name or run function, or
    // its name, number or one of its option flags is already taken (by an
    // option that is not the same_option).
    void add(algorithm_row row);

private:
    std::vector<algorithm_row> rows_;
};

// The built-in rows, each made in its algorithm's own file: Quenor's
// algorithms 1 to 7 (greedy, instance greedy, random, degree, centrality,
// brute force, full coverage), then ris, static-greedy and asti.
algorithm_row greedy_row();           // greedy_mc.cpp; answers a budget too
algorithm_row instance_greedy_row();  // greedy_per_sample.cpp; each instance's answer in the record
algorithm_row random_row();           // heuristics.cpp; the three answer a budget too
algorithm_row degree_row();
algorithm_row centrality_row();
algorithm_row brute_force_row();      // brute_force.cpp; a budget: the best K-set
algorithm_row full_coverage_row();    // full_coverage.cpp; each sample's count in the record
algorithm_row ris_row();              // ris.cpp: epsilon, delta, target-slack, max-rr-bytes
algorithm_row static_greedy_row();    // static_greedy.cpp: R = --samples snapshots; a budget too
algorithm_row asti_row();             // asti.cpp: batch, realizations, ris's epsilon and delta

// The built-in rows above, in the order the front ends list them.
const algorithm_registry& builtin_algorithms();

// The names of the registry's algorithms in order.
std::vector<std::string> algorithm_names(const algorithm_registry& registry = builtin_algorithms());

}  // namespace quenor
