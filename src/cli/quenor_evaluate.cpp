// quenor-evaluate: the spread of a given seed set over many samples, with its
// mean, spread and confidence interval.
#include <chrono>
#include <cstdio>

#include "cli/evaluate_command.h"
#include "cli/front_end.h"
#include "cli/run_files.h"
#include "core/errors.h"
#include "dist/job.h"
#include "io/console_events.h"
#include "models/evaluation.h"
#include "models/model_registry.h"
#include "runs/record.h"

namespace {

using namespace quenor;

// Where the target lies against the interval: a mean above J whose
// interval reaches below J does not show that the seeds reach it.
void print_target_verdict(int target, const spread_statistics& st) {
    const std::string verdict = target_verdict(st, target);
    const char* meaning = verdict == "below the interval"   ? "reached"
                          : verdict == "above the interval" ? "not reached"
                          : st.mean >= (double)target       ? "undecided (the mean reaches it)"
                                                            : "undecided (the mean falls short)";
    const std::string where = verdict.substr(0, verdict.find(' '));  // below, inside or above
    std::printf("target %d: %s the %.0f%% interval, %s\n", target, where.c_str(), 100.0 * st.confidence, meaning);
}

int evaluate_main(job& processes, int argc, char** argv) {
    bool json = false;
    if (listing_asked(argc, argv, "--list-models", json))
        return processes.writes_outputs() ? list_models(builtin_models(), json) : 0;
    evaluate_command_line line;
    try {
        line = parse_evaluate(argc, argv);
    } catch (const exit_request& e) {
        return e.status;
    }
    evaluate_request& o = line.request;
    check_same_request(processes.processes(), answer_fields(o));

    const auto load_start = std::chrono::steady_clock::now();
    console_events events(false, progress_form_of(line.outputs), line.outputs.progress_seconds, "quenor-evaluate");
    run_context ctx(thread_count(o.common), &events);
    start_context(ctx, o.common);
    ctx.set_processes(processes.processes());
    problem g;
    std::vector<int> seed_vertices_of_run;
    run_outputs outputs("quenor-evaluate");
    processes.agreed([&] {
        check_run_files("quenor-evaluate", o.common, line.outputs, {{"--seeds", line.seeds_file, false}});
        if (processes.writes_outputs()) outputs.open("--json", line.outputs.json_path);
        g = load_request_problem(ctx, o.common);
        read_seed_ids(line, g.file_crc32, g.file_bytes);
        seed_vertices_of_run = check_evaluation(ctx, o, g);
    });
    check_same_graph(processes.processes(), g, o.common.graph_path);
    check_same_input(processes.processes(), line.seeds_file.empty() ? "--seed-list" : "--seeds " + line.seeds_file,
                     seed_vertices_of_run.data(), seed_vertices_of_run.size() * sizeof(int));
    const model_state& model = *g.state;
    uint32_t values_crc32 = 0;
    if (processes.writes_outputs()) values_crc32 = export_edge_values(ctx, g, line.outputs);
    const double loading_seconds = seconds_since(load_start);
    const auto sampling_start = std::chrono::steady_clock::now();

    seed_list seeds;
    seeds.ids = seed_vertices_of_run;
    run_clock clock;
    spread_statistics st;
    processes.together([&] { st = evaluate_seed_set(ctx, model, seeds, o.common.samples, o.confidence); });
    const double sampling_seconds = seconds_since(sampling_start);
    if (!processes.writes_outputs()) return 0;

    record header = record_header(record(std::vector<std::string>(argv, argv + argc)), o.common, g, ctx.threads(),
                                  values_crc32, clock);
    if (job::distributed()) header["processes"] = processes.size();
    const record rec = evaluation_record(std::move(header), file_ids(g, seed_vertices_of_run), st, o.target, ctx, clock,
                                         loading_seconds, sampling_seconds);
    outputs.set("--json", rec.dump(2) + "\n");
    outputs.commit();
    if (line.outputs.json_path != "-") {
        std::printf("seeds: %zu\n", seed_vertices_of_run.size());
        std::printf("spread: mean %.4f, stddev %.4f, stderr %.4f over %d samples\n", st.mean, st.stddev,
                    st.std_error, st.samples);
        std::printf("%.0f%% interval: [%.4f, %.4f]; min %d, max %d\n", 100.0 * st.confidence, st.ci_low, st.ci_high,
                    st.min, st.max);
        if (o.target) print_target_verdict(o.target, st);
        std::printf("time: %.3f s wall, %.3f s CPU\n", rec["wall_seconds"].get<double>(),
                    rec["cpu_seconds"].get<double>());
    }
    check_standard_output("quenor-evaluate");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    quenor::job processes(argc, argv);
    return processes.run([&] { return evaluate_main(processes, argc, argv); });
}
