#include "cli/select_command.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <sstream>

#include "cli/research.h"
#include "core/errors.h"
#include "io/console_events.h"

namespace quenor {

namespace {

struct select_options {
    research_options common;
    std::string algorithm;
    int target = 0;
    int budget = 0;  // > 0: the best `budget` seeds instead of a target
    std::string seeds_out;
};

// The names of the numbered algorithms, then "(or L to H)", then the rest:
// the --algorithm help.
std::string algorithm_help(const algorithm_registry& algorithms) {
    std::string numbered, others;
    for (const algorithm_row& row : algorithms) {
        std::string& to = row.number ? numbered : others;
        to += (to.empty() ? "" : ", ") + row.name;
    }
    std::string s = numbered;
    if (!numbered.empty())
        s += " (or " + std::to_string(algorithms.lowest_number()) + " to " +
             std::to_string(algorithms.highest_number()) + ")";
    if (!others.empty()) s += (s.empty() ? "" : ", ") + others;
    return s;
}

const algorithm_row& algorithm_named(const algorithm_registry& algorithms, const std::string& name) {
    const algorithm_row* row = algorithms.find(name);
    // A number as config.txt gives it: digits without a leading zero.
    if (!row && !name.empty() && name.size() <= 9 && name[0] != '0' &&
        name.find_first_not_of("0123456789") == std::string::npos)
        row = algorithms.find(std::stoi(name));
    if (!row) {
        std::string list;
        for (const algorithm_row& r : algorithms) list += (list.empty() ? "" : ", ") + r.name;
        if (algorithms.lowest_number())
            list += ", or " + std::to_string(algorithms.lowest_number()) + " to " +
                    std::to_string(algorithms.highest_number());
        fail("--algorithm: \"%s\" is not an algorithm (%s).\n", name.c_str(), list.c_str());
    }
    return *row;
}

// Where CLI11 writes each algorithm option's value before it is copied into
// the problem's option values.
struct option_slot {
    const algorithm_option* option;
    CLI::Option* flag;
    double real;
    uint64_t count;
};

std::deque<option_slot> add_algorithm_options(CLI::App& app, const algorithm_registry& algorithms) {
    std::deque<option_slot> slots;  // stable addresses for CLI11
    for (const algorithm_row& row : algorithms)
        for (const algorithm_option& o : row.options) {
            slots.push_back(option_slot{&o, nullptr, o.default_real, o.default_count});
            option_slot& s = slots.back();
            const std::string help = row.name + ": " + o.help;
            try {
                if (o.type == algorithm_option::kind::real) {
                    s.flag = app.add_option(o.flag, s.real, help);
                    if (o.checked) s.flag->check(CLI::Range(o.min, o.max));
                } else {
                    s.flag = app.add_option(o.flag, s.count, help);
                }
            } catch (const CLI::Error&) {
                fail("The option %s of the algorithm %s is one quenor-select has already.\n", o.flag.c_str(),
                     row.name.c_str());
            }
        }
    return slots;
}

// The given values of the row's options, the defaults of the others.
option_values values_for(const algorithm_row& row, const std::deque<option_slot>& slots) {
    option_values v = default_options(row);
    for (const option_slot& s : slots)
        for (const algorithm_option& o : row.options)
            if (s.option == &o) {
                if (o.type == algorithm_option::kind::real)
                    v.set(o.name, s.real);
                else
                    v.set(o.name, s.count);
            }
    return v;
}

record details_record(const detail_object& d) {
    record r = record::object();
    for (const detail_field& f : d.fields) switch (f.type) {
            case detail_field::kind::integer: r[f.key] = f.integer; break;
            case detail_field::kind::real: r[f.key] = f.real; break;
            case detail_field::kind::text: r[f.key] = f.text; break;
            case detail_field::kind::objects: {
                record a = record::array();
                for (const detail_object& o : f.objects) a.push_back(details_record(o));
                r[f.key] = a;
                break;
            }
        }
    return r;
}

// --list-algorithms: one name a line, or with --json an array of objects.
int list_algorithms(const algorithm_registry& algorithms, bool json) {
    if (!json) {
        for (const algorithm_row& row : algorithms) std::printf("%s\n", row.name.c_str());
        return 0;
    }
    record list = record::array();
    for (const algorithm_row& row : algorithms) {
        record options = record::array();
        for (const algorithm_option& o : row.options) {
            record x = {{"name", o.name}, {"flag", o.flag}, {"help", o.help}};
            if (o.type == algorithm_option::kind::real) {
                x["type"] = "real";
                x["default"] = o.default_real;
            } else {
                x["type"] = "count";
                x["default"] = o.default_count;
            }
            if (o.checked) x["range"] = {o.min, o.max};
            options.push_back(x);
        }
        list.push_back({{"name", row.name},
                        {"number", row.number ? record(row.number) : record(nullptr)},
                        {"label", row.label},
                        {"depends_on_target", row.depends_on_target},
                        {"options", options},
                        {"answers_target", row.answers_target},
                        {"answers_budget", row.answers_budget},
                        {"needs_samples", row.needs_samples}});
    }
    std::printf("%s\n", list.dump(2).c_str());
    return 0;
}

std::string joined(const std::vector<uint64_t>& ids, size_t most) {
    std::ostringstream s;
    for (size_t i = 0; i < ids.size() && i < most; ++i) s << (i ? " " : "") << ids[i];
    if (ids.size() > most) s << " ...";
    return s.str();
}

void print_summary(const algorithm_row& row, const select_options& o, const research_graph& g,
                   const algorithm_result& r, const std::vector<uint64_t>& seeds, const record& rec) {
    if (row.number)
        std::printf("algorithm: %s (%d)\n", row.name.c_str(), row.number);
    else
        std::printf("algorithm: %s\n", row.name.c_str());
    if (row.needs_samples)
        std::printf("model: %s, probabilities %s, %d samples, random seed %u\n", o.common.model.c_str(),
                    g.probabilities.c_str(), o.common.samples, o.common.random_seed);
    else
        std::printf("model: %s, probabilities %s, random seed %u\n", o.common.model.c_str(), g.probabilities.c_str(),
                    o.common.random_seed);
    std::printf("graph: %d nodes, %zu edges\n", g.graph->size, g.graph->edges.size());
    if (o.budget > 0)
        std::printf("seeds: %d of budget %d (%s)\n", r.seed_count, o.budget,
                    r.target_reached ? "guarantee certified" : "guarantee not certified");
    else
        std::printf("seeds needed: %d for target %d (%s)\n", r.seed_count, o.target,
                    r.target_reached ? "reached" : "not reached");
    if (!seeds.empty()) std::printf("seeds: %s\n", joined(seeds, 10).c_str());
    if (!r.spread_after_each.empty())
        std::printf("spread: %.2f after the last seed\n", (double)r.spread_after_each.back());
    std::printf("time: %.3f s wall, %.3f s CPU\n", rec["wall_seconds"].get<double>(), rec["cpu_seconds"].get<double>());
}

}  // namespace

int run_select(const algorithm_registry& algorithms, job& processes, int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--list-algorithms") == 0) {
            bool json = false;
            for (int k = 1; k < argc; ++k)
                if (k != i) {
                    if (std::strcmp(argv[k], "--json") != 0)
                        fail("--list-algorithms: takes no option but --json, not %s.\n", argv[k]);
                    json = true;
                }
            return processes.writes_outputs() ? list_algorithms(algorithms, json) : 0;
        }

    select_options o;
    CLI::App app("Finds the seeds a selection algorithm needs to reach a target spread.", "quenor-select");
    add_research_options(app, o.common);
    app.add_option("--algorithm", o.algorithm, algorithm_help(algorithms))->required();
    const std::deque<option_slot> slots = add_algorithm_options(app, algorithms);
    CLI::Option* target = app.add_option("--target", o.target, "the spread J to reach")->check(CLI::Range(1, 2147483647));
    app.add_option("--budget", o.budget, "instead of a target: the best K seeds and their spread (algorithms that "
                                         "answer a budget)")
        ->check(CLI::Range(1, 2147483647))
        ->excludes(target);
    app.add_option("--seeds-out", o.seeds_out, "write the seeds, one per line, in the order chosen");
    app.add_flag("--list-algorithms", "list the algorithms, one name a line (with --json: their options too), and exit");
    try {
        parse_command_line(app, argc, argv);
    } catch (const exit_request& e) {
        return e.status;
    }
    const algorithm_row& row = algorithm_named(algorithms, o.algorithm);
    if (o.budget == 0 && o.target == 0) fail("--target or --budget: one of them is needed.\n");
    if (o.budget > 0 && !row.answers_budget)
        fail("--budget: the algorithm %s answers a target only.\n", row.name.c_str());
    if (o.common.samples < 1 && row.needs_samples)
        fail("--samples: the algorithm %s needs the samples per estimate.\n", row.name.c_str());

    console_events events(false);
    run_context ctx(thread_count(o.common), &events);
    ctx.set_processes(processes.processes());
    ctx.rng = rng_seeded(o.common.random_seed);
    research_graph g;
    processes.agreed([&] { g = load_research_graph(ctx, o.common); });
    check_same_graph(processes.processes(), g, o.common.graph_path);
    const model_state model = research_model(g, o.common);

    run_clock clock;
    option_values values = values_for(row, slots);
    if (o.budget > 0) values.set("budget", (uint64_t)o.budget);
    const selection_problem problem{model, o.budget > 0 ? 0 : o.target, o.common.samples, o.common.random_seed, values};
    algorithm_result r;
    processes.together([&] { r = row.run(ctx, problem); });
    if (!processes.writes_outputs()) return 0;
    const std::vector<uint64_t> seeds = file_ids(g, r.seeds);

    record rec = record_header(argc, argv, o.common, g, ctx.threads());
    if (job::distributed()) rec["processes"] = processes.size();
    rec["algorithm"] = row.name;
    if (o.budget > 0)
        rec["budget"] = o.budget;
    else
        rec["target"] = o.target;
    rec["seed_count"] = r.seed_count;
    rec["seeds"] = seeds;
    if (row.fills_spread_after_each && !r.spread_after_each.empty()) {
        std::vector<double> spread(r.spread_after_each.begin(), r.spread_after_each.end());
        rec["spread_after_each"] = spread;
    }
    if (!row.per_sample_field.empty() && !r.per_sample.empty()) {
        std::vector<double> per(r.per_sample.begin(), r.per_sample.end());
        rec[row.per_sample_field] = per;
    }
    rec["target_reached"] = r.target_reached;
    if (!row.details_field.empty()) rec[row.details_field] = details_record(r.details);
    clock.add_to(rec);
    rec["nominal_peak_bytes"] = (double)ctx.stats.memory_max;

    if (!o.seeds_out.empty()) {
        std::string text;
        for (uint64_t id : seeds) text += std::to_string(id) + "\n";
        write_text_file(o.seeds_out, text);
    }
    write_record(o.common, rec);
    if (o.common.json_path != "-") print_summary(row, o, g, r, seeds, rec);
    return 0;
}

}  // namespace quenor
