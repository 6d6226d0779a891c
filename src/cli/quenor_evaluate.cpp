// quenor-evaluate: the spread of a given seed set over many samples, with its
// mean, spread and confidence interval.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_map>

#include "cli/front_end.h"
#include "cli/research.h"
#include "core/errors.h"
#include "dist/job.h"
#include "io/console_events.h"
#include "models/evaluation.h"

namespace {

using namespace quenor;

struct evaluate_options {
    research_options common;
    std::string seeds_file;
    std::string seed_list;
    double confidence = 0.95;
    int target = 0;  // 0: none
};

// One seed id as written; `where` names the file and line or the flag.
uint64_t parse_id(const std::string& tok, const std::string& where) {
    if (tok.empty() || tok.find_first_not_of("0123456789") != std::string::npos)
        fail("%s: \"%s\" is not a node id.\n", where.c_str(), tok.c_str());
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(tok.c_str(), &end, 10);
    if (errno == ERANGE || v >= (1ull << 63)) fail("%s: the node id %s is too large.\n", where.c_str(), tok.c_str());
    return v;
}

// The graph a seed file names in its first line, as --seeds-out writes it:
// "# graph: crc32 XXXXXXXX, B bytes". Empty when the file has no such line.
struct named_graph {
    std::string crc32;
    unsigned long long bytes = 0;
    bool given = false;
};

named_graph graph_named_in(const std::string& line) {
    named_graph n;
    char crc[16] = {0};
    if (std::sscanf(line.c_str(), "# graph: crc32 %8[0-9a-f], %llu bytes", crc, &n.bytes) == 2)
        n.crc32 = crc, n.given = true;
    return n;
}

// The seeds as vertices, in the order given: every id must be a node of the
// graph, and none may repeat.
std::vector<int> read_seeds(const evaluate_options& o, const research_graph& g) {
    std::vector<std::pair<uint64_t, std::string>> ids;  // with where each was given
    if (!o.seeds_file.empty()) {
        std::ifstream file;
        if (o.seeds_file != "-") {
            file.open(o.seeds_file);
            if (!file) fail("--seeds: cannot open %s.\n", o.seeds_file.c_str());
        }
        std::istream& in = o.seeds_file == "-" ? std::cin : file;
        const std::string name = o.seeds_file == "-" ? "(standard input)" : o.seeds_file;
        std::string line;
        for (int no = 1; std::getline(in, line); ++no) {
            if (no == 1) {
                const named_graph named = graph_named_in(line);
                if (named.given && (named.crc32 != hex32(g.file_crc32) || named.bytes != g.file_bytes))
                    std::fprintf(stderr,
                                 "warning: --seeds: %s was written for a graph with CRC-32 %s and %llu bytes; %s "
                                 "has CRC-32 %s and %llu bytes: the seeds may name other nodes.\n",
                                 name.c_str(), named.crc32.c_str(), named.bytes, o.common.graph_path.c_str(),
                                 hex32(g.file_crc32).c_str(), (unsigned long long)g.file_bytes);
            }
            const size_t hash = line.find('#');
            std::istringstream words(line.substr(0, hash));
            for (std::string tok; words >> tok;)
                ids.push_back({parse_id(tok, name + ":" + std::to_string(no)), name + ":" + std::to_string(no)});
        }
        if (ids.empty()) fail("%s: the file names no seeds.\n", name.c_str());
    } else {
        std::stringstream list(o.seed_list);
        for (std::string tok; std::getline(list, tok, ',');) ids.push_back({parse_id(tok, "--seed-list"), "--seed-list"});
    }
    std::unordered_map<uint64_t, int> vertex;
    if (!g.raw_id.empty())
        for (size_t v = 0; v < g.raw_id.size(); ++v) vertex.emplace(g.raw_id[v], (int)v);
    std::vector<int> seeds;
    std::vector<char> taken((size_t)g.graph->size, 0);
    for (const auto& [id, where] : ids) {
        int v = -1;
        if (g.raw_id.empty()) {
            if (id < (uint64_t)g.graph->size) v = (int)id;
        } else {
            auto it = vertex.find(id);
            if (it != vertex.end()) v = it->second;
        }
        if (v < 0) fail("%s: the seed %llu is not a node of %s.\n", where.c_str(), (unsigned long long)id,
                        o.common.graph_path.c_str());
        if (taken[(size_t)v]) fail("%s: the seed %llu is given twice.\n", where.c_str(), (unsigned long long)id);
        taken[(size_t)v] = 1;
        seeds.push_back(v);
    }
    return seeds;
}

int evaluate_main(job& processes, int argc, char** argv) {
    evaluate_options o;
    CLI::App app("Estimates the spread of a seed set, with a confidence interval.", "quenor-evaluate");
    add_research_options(app, o.common);
    auto* file = app.add_option("--seeds", o.seeds_file, "a file of seed ids, whitespace-separated, # comments; - for standard input");
    auto* list = app.add_option("--seed-list", o.seed_list, "seed ids separated by commas, e.g. 3,17,42");
    file->excludes(list);
    list->excludes(file);
    app.add_option("--confidence", o.confidence,
                   "confidence level of the interval, strictly between 0 and 1; default 0.95");
    app.add_option("--target", o.target, "a spread J: the record says whether the mean reaches it")
        ->check(CLI::Range(1, 2147483647));
    try {
        parse_command_line(app, argc, argv);
    } catch (const exit_request& e) {
        return e.status;
    }
    if (o.common.samples < 1) fail("--samples: give the number of samples to evaluate on.\n");
    if (o.seeds_file.empty() && o.seed_list.empty()) fail("quenor-evaluate: give the seeds with --seeds or --seed-list.\n");
    if (o.seeds_file == "-" && o.common.graph_path == "-")
        fail("--seeds: standard input already holds the graph (--graph -); give the seeds in a file.\n");
    if (!(o.confidence > 0.0 && o.confidence < 1.0))
        fail("--confidence: %g is not a level strictly between 0 and 1.\n", o.confidence);

    const auto load_start = std::chrono::steady_clock::now();
    console_events events(false);
    run_context ctx(thread_count(o.common), &events);
    ctx.set_processes(processes.processes());
    ctx.rng = rng_seeded(o.common.random_seed);
    research_graph g;
    std::vector<int> seed_vertices;
    processes.agreed([&] {
        g = load_research_graph(ctx, o.common);
        seed_vertices = read_seeds(o, g);
    });
    check_same_graph(processes.processes(), g, o.common.graph_path);
    const model_state model = research_model(g, o.common);
    if (o.target) check_target_within_graph(o.target, g);
    edge_values values;
    if (processes.writes_outputs()) values = export_edge_values(g, o.common, true);
    const auto sampling_start = std::chrono::steady_clock::now();
    const double loading_seconds = std::chrono::duration<double>(sampling_start - load_start).count();

    s_list_t seeds;
    seeds.ids = seed_vertices;
    seeds.size = (int)seed_vertices.size();
    run_clock clock;
    spread_statistics st;
    processes.together([&] { st = evaluate_seed_set(ctx, model, seeds, o.common.samples, o.confidence); });
    const double sampling_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sampling_start).count();
    if (!processes.writes_outputs()) return 0;

    record rec = record_header(argc, argv, o.common, g, ctx.threads(), values);
    if (job::distributed()) rec["processes"] = processes.size();
    rec["seeds"] = file_ids(g, seed_vertices);
    rec["mean"] = st.mean;
    rec["stddev"] = st.stddev;
    rec["stderr"] = st.std_error;
    rec["ci"] = {{"confidence", st.confidence}, {"low", st.ci_low}, {"high", st.ci_high}};
    rec["min"] = st.min;
    rec["max"] = st.max;
    rec["total"] = st.total;
    rec["estimate"] = (double)st.estimate;
    if (o.target) {
        rec["target"] = o.target;
        rec["target_reached"] = !((double)o.target > st.mean);
    }
    clock.add_to(rec);
    rec["phases"] = {{"loading_seconds", loading_seconds}, {"sampling_seconds", sampling_seconds}};
    rec["nominal_peak_bytes"] = (double)ctx.stats.memory_max;
    write_record(o.common, rec);
    if (o.common.json_path != "-") {
        std::printf("seeds: %zu\n", seed_vertices.size());
        std::printf("spread: mean %.4f, stddev %.4f, stderr %.4f over %d samples\n", st.mean, st.stddev,
                    st.std_error, st.samples);
        std::printf("%.0f%% interval: [%.4f, %.4f]; min %d, max %d\n", 100.0 * st.confidence, st.ci_low, st.ci_high,
                    st.min, st.max);
        if (o.target)
            std::printf("target %d: %s by the mean\n", o.target, st.mean >= (double)o.target ? "reached" : "not reached");
        std::printf("time: %.3f s wall, %.3f s CPU\n", rec["wall_seconds"].get<double>(),
                    rec["cpu_seconds"].get<double>());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    quenor::job processes(argc, argv);
    return quenor::run_front_end([&] { return evaluate_main(processes, argc, argv); });
}
