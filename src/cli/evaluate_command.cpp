#include "cli/evaluate_command.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdio>
#include <sstream>
#include <unordered_map>

#include "cli/research.h"
#include "core/errors.h"
#include "core/token_reader.h"

namespace quenor {

namespace {

// One seed id as written; `where` names the file and line or the flag.
uint64_t parse_id(const std::string& tok, const std::string& where) {
    if (tok.empty() || tok.find_first_not_of("0123456789") != std::string::npos)
        fail("%s: \"%s\" is not a node id.\n", where.c_str(), shown_token(tok).c_str());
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

}  // namespace

std::vector<int> read_seeds(const evaluate_request& o, const research_graph& g) {
    std::vector<std::pair<uint64_t, std::string>> ids;  // with where each was given
    if (!o.seeds_file.empty()) {
        std::ifstream file;
        if (o.seeds_file != "-") {
            std::error_code ec;
            if (std::filesystem::is_directory(o.seeds_file, ec))
                fail("--seeds: %s is a directory, not a file of seed ids.\n", o.seeds_file.c_str());
            file.open(o.seeds_file);
            if (!file) fail("--seeds: cannot open %s.\n", o.seeds_file.c_str());
        }
        std::istream& in = o.seeds_file == "-" ? std::cin : file;
        const std::string name = o.seeds_file == "-" ? "(standard input)" : o.seeds_file;
        std::string line;
        for (int no = 1; std::getline(in, line); ++no) {
            if (no == 1) {
                // A UTF-8 byte-order mark, as editors write it, is no part of an id.
                if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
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

evaluate_request parse_evaluate(int argc, char** argv, bool print) {
    evaluate_request o;
    CLI::App app("Estimates the spread of a seed set, with a confidence interval.", "quenor-evaluate");
    add_research_options(app, o.common);
    auto* file = app.add_option("--seeds", o.seeds_file,
                                "a file of seed ids, whitespace-separated, # comments; - for standard input");
    auto* list = app.add_option("--seed-list", o.seed_list, "seed ids separated by commas, e.g. 3,17,42");
    file->excludes(list);
    list->excludes(file);
    app.add_option("--confidence", o.confidence,
                   "confidence level of the interval, strictly between 0 and 1; default 0.95");
    app.add_option("--target", o.target, "a spread J: the record says whether the mean reaches it")
        ->check(CLI::Range(1, 2147483647));
    parse_command_line(app, argc, argv, print);
    if (o.common.samples < 1) fail("--samples: give the number of samples to evaluate on.\n");
    if (o.seeds_file.empty() && o.seed_list.empty()) fail("quenor-evaluate: give the seeds with --seeds or --seed-list.\n");
    if (o.seeds_file == "-" && o.common.graph_path == "-")
        fail("--seeds: standard input already holds the graph (--graph -); give the seeds in a file.\n");
    if (!(o.confidence > 0.0 && o.confidence < 1.0))
        fail("--confidence: %g is not a level strictly between 0 and 1.\n", o.confidence);
    return o;
}

void finish_evaluate_record(record& rec, const run_clock& clock, const run_context& ctx, double loading_seconds,
                            double sampling_seconds) {
    clock.add_to(rec);
    rec["phases"] = {{"loading_seconds", loading_seconds}, {"sampling_seconds", sampling_seconds}};
    rec["nominal_peak_bytes"] = (double)ctx.stats.memory_max;
}

record evaluate_record(record rec, const std::vector<uint64_t>& seeds, const spread_statistics& st, int target) {
    rec["seeds"] = seeds;
    rec["mean"] = st.mean;
    rec["stddev"] = st.stddev;
    rec["stderr"] = st.std_error;
    rec["ci"] = {{"confidence", st.confidence}, {"low", st.ci_low}, {"high", st.ci_high}};
    rec["min"] = st.min;
    rec["max"] = st.max;
    rec["total"] = st.total;
    rec["estimate"] = (double)st.estimate;
    if (target) {
        rec["target"] = target;
        rec["target_reached"] = !((double)target > st.mean);
    }
    return rec;
}

}  // namespace quenor
