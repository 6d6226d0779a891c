#include "algorithms/algorithm_registry.h"

#include "core/errors.h"

namespace quenor {

algorithm_row make_row(const char* name, int number, const char* title, const char* label, selection_fn run) {
    algorithm_row row;
    row.name = name;
    row.label = label;
    row.number = number;
    row.title = title;
    row.run = run;
    return row;
}

algorithm_option real_option(const std::string& name, const std::string& help, double fallback, double min,
                             double max) {
    algorithm_option o;
    o.name = name;
    o.flag = "--" + name;
    o.help = help;
    o.default_real = fallback;
    o.checked = true;
    o.min = min;
    o.max = max;
    return o;
}

algorithm_option count_option(const std::string& name, const std::string& help, uint64_t fallback) {
    algorithm_option o;
    o.name = name;
    o.flag = "--" + name;
    o.help = help;
    o.type = algorithm_option::kind::count;
    o.default_count = fallback;
    return o;
}

uint64_t work_bytes(const algorithm_row& row, const selection_problem& p, int threads) {
    if (row.memory_need) return row.memory_need(p, threads);
    const diffusion_model& m = p.model.diffusion;
    const uint64_t scratch = row.needs_samples && m.sample_scratch_bytes ? m.sample_scratch_bytes(p.model, threads) : 0;
    return scratch + 24 * (uint64_t)p.model.graph.size;
}

namespace {

// Quenor's algorithms in their numbers' order, then the others.
algorithm_registry make_builtin() {
    algorithm_registry r;
    for (algorithm_row (*row)() : {greedy_row, instance_greedy_row, random_row, degree_row, centrality_row,
                                   brute_force_row, full_coverage_row, ris_row, static_greedy_row, asti_row})
        r.add(row());
    return r;
}

}  // namespace

bool same_option(const algorithm_option& a, const algorithm_option& b) {
    return a.name == b.name && a.flag == b.flag && a.type == b.type && a.checked == b.checked && a.min == b.min &&
           a.max == b.max;
}

const algorithm_option* find_option(const algorithm_row& row, const std::string& name) {
    for (const algorithm_option& o : row.options)
        if (o.name == name) return &o;
    return nullptr;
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
