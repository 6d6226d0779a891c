#include "cli/select_command.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <sstream>

#include "cli/run_files.h"
#include "core/errors.h"
#include "io/console_events.h"
#include "runs/record.h"

namespace quenor {

namespace {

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

// Where CLI11 writes each algorithm option's value before it is copied into
// the problem's option values. A flag two rows share has one slot, the
// first row's (`owner` of the later ones).
struct option_slot {
    const algorithm_option* option;
    CLI::Option* flag;
    double real;
    uint64_t count;
    const option_slot* owner;
};

std::deque<option_slot> add_algorithm_options(CLI::App& app, const algorithm_registry& algorithms) {
    std::deque<option_slot> slots;  // stable addresses for CLI11
    for (const algorithm_row& row : algorithms)
        for (const algorithm_option& o : row.options) {
            const option_slot* owner = nullptr;
            for (const option_slot& s : slots)
                if (!s.owner && same_option(*s.option, o)) owner = &s;
            slots.push_back(option_slot{&o, nullptr, o.default_real, o.default_count, owner});
            option_slot& s = slots.back();
            const std::string help = row.name + ": " + o.help;
            if (owner) {
                s.flag = owner->flag;
                s.flag->description(s.flag->get_description() + "; " + help);
                continue;
            }
            try {
                if (o.type == algorithm_option::kind::real) {
                    s.flag = app.add_option(o.flag, s.real, help);
                    s.flag->check(o.checked ? finite_in_range(o.min, o.max)
                                            : finite_in_range(-HUGE_VAL, HUGE_VAL));
                } else {
                    s.flag = app.add_option(o.flag, s.count, help)->check(whole_count());
                }
            } catch (const CLI::Error&) {
                fail("The option %s of the algorithm %s is one quenor-select has already.\n", o.flag.c_str(),
                     row.name.c_str());
            }
        }
    return slots;
}

// The values of the row's options that were given.
option_values given_values(const algorithm_row& row, const std::deque<option_slot>& slots) {
    option_values v;
    for (const option_slot& s : slots)
        for (const algorithm_option& o : row.options)
            if (s.option == &o && s.flag->count() > 0) {
                const option_slot& given = s.owner ? *s.owner : s;
                if (o.type == algorithm_option::kind::real)
                    v.set(o.name, given.real);
                else
                    v.set(o.name, given.count);
            }
    return v;
}

// Refuses an algorithm option given on the line that the row does not take,
// as the Python module refuses its keyword: no flag is ignored silently.
void refuse_unused_options(const algorithm_row& row, const std::deque<option_slot>& slots) {
    for (const option_slot& s : slots) {
        if (s.owner || s.flag->count() == 0) continue;
        bool takes = false;
        std::string known;
        for (const algorithm_option& o : row.options) {
            takes = takes || o.flag == s.option->flag;
            known += (known.empty() ? "" : ", ") + o.flag;
        }
        if (!takes)
            fail("%s: the algorithm %s has no option %s (%s).\n", s.option->flag.c_str(), row.name.c_str(),
                 s.option->flag.c_str(), known.empty() ? "it has none" : ("its options: " + known).c_str());
    }
}

// --list-algorithms: one name a line, or with --json an array of objects.
int list_algorithms(const algorithm_registry& algorithms, bool json) {
    if (!json) {
        for (const algorithm_row& row : algorithms) std::printf("%s\n", row.name.c_str());
        return 0;
    }
    std::printf("%s\n", algorithms_record(algorithms).dump(2).c_str());
    return 0;
}

std::string joined(const std::vector<uint64_t>& ids, size_t most) {
    std::ostringstream s;
    for (size_t i = 0; i < ids.size() && i < most; ++i) s << (i ? " " : "") << ids[i];
    if (ids.size() > most) s << " ...";
    return s.str();
}

// The conventional status of a process ended by a signal: 128 + its number.
int interrupted_status(int sig) { return 128 + sig; }

// Runs the selection so that the first SIGINT or SIGTERM ends it with the
// seeds chosen so far (a second ends the process); over several processes a
// signal still ends the run at once, since the ranks would stop at different
// seeds. Returns the signal that came while the selection ran, or 0: one that
// came after the last seed leaves the result whole but still ends the process
// with its status.
int run_stoppable(run_context& ctx, job& processes, const algorithm_row& row, const selection_problem& problem,
                  algorithm_result& r) {
    if (job::distributed()) {
        processes.together([&] { r = row.run(ctx, problem); });
        return 0;
    }
    std::atomic<bool> stop{false};
    ctx.set_cancel_flag(&stop);
    so_stop_on_signal(&stop);
    try {
        processes.together([&] { r = row.run(ctx, problem); });
    } catch (const run_cancelled&) {
        r = algorithm_result();  // stopped before the first seed
        r.interrupted = true;
    }
    so_stop_on_signal(nullptr);
    ctx.set_cancel_flag(nullptr);
    return so_stop_signal();
}

void print_summary(const algorithm_row& row, const select_request& o, const problem& g,
                   const algorithm_result& r, const std::vector<uint64_t>& seeds, const record& rec) {
    if (row.number)
        std::printf("algorithm: %s (%d)\n", row.name.c_str(), row.number);
    else
        std::printf("algorithm: %s\n", row.name.c_str());
    if (row.needs_samples && o.common.samples > 0)
        std::printf("model: %s, probabilities %s, %d samples, random seed %u\n", o.common.model.c_str(),
                    g.probabilities.c_str(), o.common.samples, o.common.random_seed);
    else
        std::printf("model: %s, probabilities %s, random seed %u\n", o.common.model.c_str(), g.probabilities.c_str(),
                    o.common.random_seed);
    std::printf("graph: %d nodes, %zu edges\n", g.graph->size, (size_t)g.edge_count());
    const bool set_reached = rec["target_reached"].get<bool>();
    if (rec.contains("seeds_mean"))
        std::printf("seeds: mean %.2f (95%% interval %.2f to %.2f, %d to %d) over %zu realizations for target %d\n",
                    rec["seeds_mean"].get<double>(), rec["seeds_ci"]["low"].get<double>(),
                    rec["seeds_ci"]["high"].get<double>(), rec["seeds_min"].get<int>(), rec["seeds_max"].get<int>(),
                    rec["realizations"].size(), o.target);
    else if (o.budget > 0 && states_guarantee(r))
        std::printf("seeds: %d of budget %d (%s)\n", r.seed_count, o.budget,
                    r.target_reached ? "guarantee certified" : "guarantee not certified");
    else if (o.budget > 0)
        std::printf("seeds: %d of budget %d\n", listed_seed_count(r), o.budget);
    else if (set_reached || !r.target_reached)
        std::printf("seeds needed: %d for target %d (%s)\n", listed_seed_count(r), o.target,
                    set_reached ? "reached" : "not reached");
    else if (rec.contains("independent_estimate") &&
             (double)o.target > rec["independent_estimate"]["mean"].get<double>() &&
             (r.spread_after_each.empty() || reached(o.target, r.spread_after_each.back())))
        std::printf("seeds needed: %d for target %d (not reached: on %d new samples the set's spread is %.2f, 95%% "
                    "interval %.2f to %.2f, below the estimate that chose it)\n",
                    listed_seed_count(r), o.target, rec["independent_estimate"]["samples"].get<int>(),
                    rec["independent_estimate"]["mean"].get<double>(),
                    rec["independent_estimate"]["ci"]["low"].get<double>(),
                    rec["independent_estimate"]["ci"]["high"].get<double>());
    else
        std::printf("seeds needed: %d for target %d (not reached: the last estimate %.2f is below it; the stopping "
                    "rule, which counts a seed whose estimate does not rise as a gain of 1, stopped there)\n",
                    listed_seed_count(r), o.target,
                    r.spread_after_each.empty() ? 0.0 : (double)r.spread_after_each.back());
    if (rec.contains("compare"))
        std::printf("compare: %s's %d seeds reach the target in %d of %zu realizations\n",
                    rec["compare"]["algorithm"].get<std::string>().c_str(), rec["compare"]["seed_count"].get<int>(),
                    (int)rec["realizations"].size() - rec["compare"]["realizations_not_reached"].get<int>(),
                    rec["realizations"].size());
    else if (!seeds.empty() && !rec.contains("seeds_mean"))
        std::printf("seeds: %s\n", joined(seeds, 10).c_str());
    if (o.budget > 0 && rec.contains("spread") && rec.contains("spread_on_selection_samples"))
        std::printf("spread: %.2f (%.2f on the samples the seeds were chosen on)\n", rec["spread"].get<double>(),
                    rec["spread_on_selection_samples"].get<double>());
    else if (o.budget > 0 && rec.contains("spread"))
        std::printf("spread: %.2f\n", rec["spread"].get<double>());
    else if (!r.spread_after_each.empty())
        std::printf("spread: %.2f after the last seed\n", (double)r.spread_after_each.back());
    if (o.budget > 0 && rec.contains(row.details_field) && rec[row.details_field].contains("approximation")) {
        const record& d = rec[row.details_field];
        std::printf("certified ratio: %.3f (the set's spread at least %.2f, the optimum's at most %.2f)\n",
                    d["approximation"].get<double>(), d["lower_bound"].get<double>(), d["upper_bound"].get<double>());
    }
    std::printf("time: %.3f s wall, %.3f s CPU\n", rec["wall_seconds"].get<double>(), rec["cpu_seconds"].get<double>());
}

}  // namespace

int run_select(const algorithm_registry& algorithms, job& processes, int argc, char** argv,
               const model_registry& models) {
    bool json = false;
    if (listing_asked(argc, argv, "--list-algorithms", json))
        return processes.writes_outputs() ? list_algorithms(algorithms, json) : 0;
    if (listing_asked(argc, argv, "--list-models", json))
        return processes.writes_outputs() ? list_models(models, json) : 0;

    select_command_line line;
    try {
        line = parse_select(algorithms, argc, argv, models);
    } catch (const exit_request& e) {
        return e.status;
    }
    const select_request& o = line.request;
    const algorithm_row& row = *o.row;
    check_same_request(processes.processes(), answer_fields(o));

    const auto load_start = std::chrono::steady_clock::now();
    console_events events(false, progress_form_of(line.outputs), line.outputs.progress_seconds, "quenor-select");
    run_context ctx(thread_count(o.common), &events);
    start_context(ctx, o.common);
    ctx.set_processes(processes.processes());
    problem g;
    run_outputs outputs("quenor-select");
    processes.agreed([&] {
        check_run_files("quenor-select", o.common, line.outputs, {{"--seeds-out", line.seeds_out, true}});
        if (processes.writes_outputs()) {
            outputs.open("--json", line.outputs.json_path);
            outputs.open("--seeds-out", line.seeds_out);
        }
        g = load_request_problem(ctx, o.common);
        check_selection(ctx, o, g);
    });
    check_same_graph(processes.processes(), g, o.common.graph_path);
    uint32_t values_crc32 = 0;  // written before the run, which may be long
    if (processes.writes_outputs()) values_crc32 = export_edge_values(ctx, g, line.outputs);

    selection_outcome out;
    out.loading_seconds = seconds_since(load_start);
    run_clock clock;
    const selection_problem problem = selection_of(o, g);
    const auto selection_start = std::chrono::steady_clock::now();
    out.signal = run_stoppable(ctx, processes, row, problem, out.result);
    if (o.compare_row && !out.result.interrupted)
        processes.together([&] { out.comparison = compare_in_realizations(ctx, *o.compare_row, problem); });
    out.selection_seconds = seconds_since(selection_start);
    if (!processes.writes_outputs()) return 0;
    const algorithm_result& r = out.result;
    const std::vector<uint64_t> seeds = file_ids(g, r.seeds);

    record header = record_header(record(std::vector<std::string>(argv, argv + argc)), o.common, g, ctx.threads(),
                                  values_crc32, clock);
    if (job::distributed()) header["processes"] = processes.size();
    const record rec = selection_record(std::move(header), o, g, out, ctx, clock, events);

    // The graph's identity first: quenor-evaluate warns on another graph.
    std::string seed_lines = "# graph: crc32 " + hex32(g.file_crc32) + ", " + std::to_string(g.file_bytes) + " bytes\n";
    if (rec.contains("realizations")) {  // adaptive: one line per realization, its seeds in the order chosen
        seed_lines += "# realizations: " + std::to_string(rec["realizations"].size()) + ", a seed set a line\n";
        for (const record& w : rec["realizations"]) {
            std::string line;
            for (const record& id : w["seeds"]) line += (line.empty() ? "" : " ") + std::to_string(id.get<uint64_t>());
            seed_lines += line + "\n";
        }
    } else
        for (uint64_t id : seeds) seed_lines += std::to_string(id) + "\n";
    outputs.set("--seeds-out", seed_lines);
    outputs.set("--json", rec.dump(2) + "\n");
    outputs.commit();
    if (line.outputs.json_path != "-") print_summary(row, o, g, r, seeds, rec);
    check_standard_output("quenor-select");
    const int stopped_by = out.signal;
    if (r.interrupted) {
        const std::string kept = rec.contains("realizations")
                                     ? std::to_string(rec["realizations"].size()) + " finished realizations"
                                     : std::to_string(seeds.size()) + " seeds";
        std::fprintf(stderr, "quenor-select: interrupted after %s; the record holds them, marked partial.\n",
                     kept.c_str());
        return stopped_by ? interrupted_status(stopped_by) : 130;
    }
    if (stopped_by) {
        std::fprintf(stderr, "quenor-select: %s came as the selection ended; the record is complete.\n",
                     stopped_by == SIGINT ? "SIGINT" : "SIGTERM");
        return interrupted_status(stopped_by);
    }
    return 0;
}

select_command_line parse_select(const algorithm_registry& algorithms, int argc, char** argv,
                                 const model_registry& models) {
    select_command_line line;
    select_request& o = line.request;
    o.algorithms = &algorithms;
    o.common.models = &models;
    CLI::App app("Finds the seeds a selection algorithm needs to reach a target spread.", "quenor-select");
    add_research_options(app, o.common, line.outputs);
    app.add_option("--algorithm", o.algorithm, algorithm_help(algorithms))->required();
    const std::deque<option_slot> slots = add_algorithm_options(app, algorithms);
    CLI::Option* target = app.add_option("--target", o.target, "the spread J to reach")->check(in_range(TARGET_RANGE));
    app.add_option("--budget", o.budget, "instead of a target: the best K seeds and their spread (algorithms that "
                                         "answer a budget)")
        ->check(in_range(BUDGET_RANGE))
        ->excludes(target);
    app.add_option("--seeds-out", line.seeds_out,
                   "write the seeds, one per line, in the order chosen (asti: one line per realization, its seeds)");
    CLI::Option* compare =
        app.add_option("--compare", o.compare, "adaptive algorithms: run this non-adaptive one too and count the seeds of "
                                               "its set each realization needs");
    app.add_flag("--list-algorithms", "list the algorithms, one name a line (with --json: their options too), and exit");
    parse_command_line(app, argc, argv);
    o.compare_given = compare->count() > 0;
    const algorithm_row& chosen = algorithm_named(algorithms, o.algorithm);
    refuse_unused_options(chosen, slots);
    o.options = given_values(chosen, slots);
    check_select(o);
    if (!line.seeds_out.empty() && answers_per_sample(*o.row))
        fail("--seeds-out: the algorithm %s chooses a seed set per sample (the record gives each one's count), not "
             "one set to write.\n",
             o.row->name.c_str());
    return line;
}

}  // namespace quenor
