#include "runs/request.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unordered_map>

#include "core/errors.h"
#include "core/token_reader.h"

namespace quenor {

std::string shortest_text(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    std::string s = text;
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

void check_in_range(const count_range& r, int64_t value) {
    if (value < r.low || value > r.high)
        fail("%s: Value %lld not in range %lld to %lld\n", r.flag, (long long)value, (long long)r.low,
             (long long)r.high);
}

std::string real_range_text(double lo, double hi) {
    // A stream's default form, as the command line's parser prints numbers.
    std::ostringstream s;
    s << "[" << lo << ", " << hi << "]";
    return s.str();
}

std::string option_range_text(const algorithm_option& o) {
    return o.checked ? real_range_text(o.min, o.max) : real_range_text(-HUGE_VAL, HUGE_VAL);
}

void check_option_value(const algorithm_option& o, double value) {
    const double lo = o.checked ? o.min : -HUGE_VAL, hi = o.checked ? o.max : HUGE_VAL;
    if (!std::isfinite(value) || value < lo || value > hi)
        fail("%s: Value %s is not a finite number in %s\n", o.flag.c_str(), shortest_text(value).c_str(),
             option_range_text(o).c_str());
}

std::string count_refusal(const std::string& text) {
    return "Value " + text + " is not a whole number from 0 to 18446744073709551615";
}

void refuse_count(const std::string& flag, const std::string& text) {
    fail("%s: %s\n", flag.c_str(), count_refusal(text).c_str());
}

int thread_count(const run_request& r) {
    if (r.threads > 0) return r.threads;
    const char* env = std::getenv("OMP_NUM_THREADS");
    if (!env || !*env) return 0;
    // As --threads takes it: a whole number of threads, at most 4096.
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(env, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < 1 || v > MAX_THREADS || !std::isdigit((unsigned char)env[0]))
        fail("OMP_NUM_THREADS: \"%s\" is not a thread count from 1 to %d.\n", env, MAX_THREADS);
    return (int)v;
}

problem_inputs problem_of(const run_request& r) {
    problem_inputs s;
    s.graph_path = r.graph_path;
    s.format = r.format;
    s.undirected = r.undirected;
    s.model = r.model;
    s.probabilities = r.probabilities;
    s.random_seed = r.random_seed;
    s.probability_seed = r.probability_seed;
    s.in_edges = r.in_edges;
    s.deadline = r.deadline < 0 ? NO_DEADLINE : (uint32_t)r.deadline;
    return s;
}

const algorithm_row* find_algorithm(const algorithm_registry& algorithms, const std::string& name) {
    const algorithm_row* row = algorithms.find(name);
    // A number as config.txt gives it: digits without a leading zero.
    if (!row && !name.empty() && name.size() <= 9 && name[0] != '0' &&
        name.find_first_not_of("0123456789") == std::string::npos)
        row = algorithms.find(std::stoi(name));
    return row;
}

const algorithm_row& algorithm_named(const algorithm_registry& algorithms, const std::string& name) {
    const algorithm_row* row = find_algorithm(algorithms, name);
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

bool adaptive_algorithm(const algorithm_row& row) { return takes_option(row, "realizations"); }

namespace {

// The model and its setting, before any file is read.
void check_model(const run_request& r) {
    std::string name;
    const diffusion_model& model = find_model(*r.models, r.model);
    parse_probabilities(model, r.probabilities, name);
    if (r.deadline >= 0) {
        check_in_range(DEADLINE_RANGE, r.deadline);
        check_deadline(model, (uint32_t)r.deadline);
    }
}

}  // namespace

void check_select(select_request& r) {
    check_model(r.common);
    const algorithm_row& row = algorithm_named(*r.algorithms, r.algorithm);
    if (r.budget == 0 && r.target == 0) fail("--target or --budget: one of them is needed.\n");
    if (r.budget > 0 && !row.answers_budget) fail("--budget: the algorithm %s answers a target only.\n", row.name.c_str());
    if (r.common.samples < 1 && needs_samples_for(row, r.budget > 0))
        fail("--samples: the algorithm %s needs the samples per estimate.\n", row.name.c_str());
    if (r.common.deadline >= 0 && !row.honours_deadline)
        fail("--deadline: the algorithm %s counts influence at any distance and takes no deadline.\n",
             row.name.c_str());
    r.compare_row = nullptr;
    if (r.compare_given) {
        if (!adaptive_algorithm(row))
            fail("--compare: the algorithm %s runs in no realizations; --compare goes with asti.\n", row.name.c_str());
        const algorithm_row* c = r.algorithms->find(r.compare);
        if (!c || adaptive_algorithm(*c) || !c->answers_target)
            fail("--compare: \"%s\" is no non-adaptive algorithm for a target.\n", r.compare.c_str());
        if (answers_per_sample(*c))
            fail("--compare: the algorithm %s chooses a seed set per sample, not one set to try in the "
                 "realizations.\n",
                 c->name.c_str());
        if (c->needs_samples && r.common.samples < 1)
            fail("--compare: the algorithm %s needs --samples.\n", c->name.c_str());
        if (r.common.deadline >= 0 && !c->honours_deadline)
            fail("--compare: the algorithm %s takes no deadline.\n", c->name.c_str());
        r.compare_row = c;
    }
    r.row = &row;
    option_values all = default_options(row);
    for (const algorithm_option& o : row.options)
        if (r.options.has(o.name)) {
            if (o.type == algorithm_option::kind::real)
                all.set(o.name, r.options.real(o.name, o.default_real));
            else
                all.set(o.name, r.options.count(o.name, o.default_count));
        }
    if (r.budget > 0) all.set("budget", (uint64_t)r.budget);
    r.options = all;
    r.common.in_edges = row.searches_in_reverse || (r.compare_row && r.compare_row->searches_in_reverse);
}

void check_evaluate(const evaluate_request& r) {
    check_model(r.common);
    if (r.common.samples < 1) fail("--samples: give the number of samples to evaluate on.\n");
    if (!r.seeds_given) fail("quenor-evaluate: give the seeds with --seeds or --seed-list.\n");
    if (!(r.confidence > 0.0 && r.confidence < 1.0))
        fail("--confidence: %g is not a level strictly between 0 and 1.\n", r.confidence);
}

namespace {

std::vector<request_field> run_fields(const run_request& r) {
    return {{"--format", r.format},
            {"--undirected", r.undirected ? "given" : ""},
            {"--model", r.model},
            {"--probabilities", r.probabilities},
            {"--samples", r.samples ? std::to_string(r.samples) : ""},
            {"--random-seed", std::to_string(r.random_seed)},
            {"--probability-seed", std::to_string(r.probability_seed)},
            {"--deadline", r.deadline >= 0 ? std::to_string(r.deadline) : ""}};
}

std::string count_text(int v) { return v ? std::to_string(v) : ""; }

}  // namespace

std::vector<request_field> answer_fields(const select_request& r) {
    std::vector<request_field> f = run_fields(r.common);
    f.push_back({"--algorithm", r.row ? r.row->name : r.algorithm});
    f.push_back({"--target", count_text(r.target)});
    f.push_back({"--budget", count_text(r.budget)});
    f.push_back({"--compare", r.compare_given ? r.compare : ""});
    if (r.row)
        for (const algorithm_option& o : r.row->options)
            f.push_back({o.flag, o.type == algorithm_option::kind::real
                                     ? shortest_text(r.options.real(o.name, o.default_real))
                                     : std::to_string(r.options.count(o.name, o.default_count))});
    return f;
}

std::vector<request_field> answer_fields(const evaluate_request& r) {
    std::vector<request_field> f = run_fields(r.common);
    f.push_back({"--confidence", shortest_text(r.confidence)});
    f.push_back({"--target", count_text(r.target)});
    return f;
}

uint64_t parse_seed_id(const std::string& tok, const std::string& where) {
    if (tok.empty() || tok.find_first_not_of("0123456789") != std::string::npos)
        fail("%s: \"%s\" is not a node id.\n", where.c_str(), shown_token(tok).c_str());
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(tok.c_str(), &end, 10);
    if (errno == ERANGE || v >= (1ull << 63)) fail("%s: the node id %s is too large.\n", where.c_str(), tok.c_str());
    return v;
}

std::vector<int> seed_vertices(const evaluate_request& r, const problem& g) {
    std::unordered_map<uint64_t, int> vertex;
    if (!g.raw_id.empty())
        for (size_t v = 0; v < g.raw_id.size(); ++v) vertex.emplace(g.raw_id[v], (int)v);
    std::vector<int> seeds;
    std::vector<char> taken((size_t)g.graph->size, 0);
    for (const auto& [id, where] : r.seeds) {
        int v = -1;
        if (g.raw_id.empty()) {
            if (id < (uint64_t)g.graph->size) v = (int)id;
        } else {
            auto it = vertex.find(id);
            if (it != vertex.end()) v = it->second;
        }
        if (v < 0)
            fail("%s: the seed %llu is not a node of %s.\n", where.c_str(), (unsigned long long)id,
                 r.common.graph_path.c_str());
        if (taken[(size_t)v]) fail("%s: the seed %llu is given twice.\n", where.c_str(), (unsigned long long)id);
        taken[(size_t)v] = 1;
        seeds.push_back(v);
    }
    return seeds;
}

}  // namespace quenor
