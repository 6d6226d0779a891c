// The research runs' requests as plain values: what a selection, an
// evaluation or an adaptive selection asks for. A front end fills one (the
// command line from its flags, the Python module from its keywords) and the
// checks here refuse a bad one with the message the command line gives for
// the same flag, so that every front end says the same thing.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/algorithm_registry.h"
#include "models/model_registry.h"
#include "models/problem.h"

namespace quenor {

// What every research run names: the graph, the model and its values, the
// samples, the streams and the threads.
struct run_request {
    std::string graph_path;
    std::string format = "auto";  // auto, graph, edges or binary
    bool undirected = false;
    std::string model;            // a name of `models`
    const model_registry* models = &builtin_models();  // the models the front end offers
    std::string probabilities;    // empty: the model's default
    int samples = 0;              // 0: none given
    uint32_t random_seed = 1;
    uint32_t probability_seed = 1;  // draws the levels and trivalency values
    int threads = 0;              // 0: OMP_NUM_THREADS, else every core
    uint64_t max_memory = 0;      // the most the run may hold; 0: the memory the system has
    bool in_edges = false;        // the run searches in reverse: a text graph's in-edges are made as it is read
    int64_t deadline = -1;        // rounds within which a vertex counts (--deadline T); -1: none
};

// The ranges the flags take, one place for every front end: a count (an
// integer flag) and its bounds. A front end checks a value it is given with
// them (the command line's parser, the Python module's keywords) before it
// fills a request, whose checks then see values in range.
struct count_range {
    const char* flag;
    int64_t low, high;
};
constexpr int MAX_THREADS = 4096;  // the most threads a run takes (--threads, OMP_NUM_THREADS)
constexpr count_range TARGET_RANGE{"--target", 1, 2147483647};
constexpr count_range BUDGET_RANGE{"--budget", 1, 2147483647};
constexpr count_range SAMPLES_RANGE{"--samples", 1, 2147483647};
constexpr count_range THREADS_RANGE{"--threads", 0, MAX_THREADS};
constexpr count_range DEADLINE_RANGE{"--deadline", 0, 2147483647};

// Refuses a value outside the range as the command line does: "<flag>: Value
// <v> not in range <low> to <high>".
void check_in_range(const count_range& r, int64_t value);
// Refuses an algorithm option's value outside its range: a real option's
// "<flag>: Value <v> is not a finite number in [lo, hi]" (v in the shortest
// text that reads back as it, a whole number with ".0").
void check_option_value(const algorithm_option& o, double value);
// Refuses a count option's value given as `text` (negative, fractional or
// too large) as the command line does: "<flag>: Value <text> is not a whole
// number from 0 to 18446744073709551615".
[[noreturn]] void refuse_count(const std::string& flag, const std::string& text);
// The message of refuse_count without the flag, as a parser's check gives it.
std::string count_refusal(const std::string& text);

// The shortest text of a double that reads back as it, as a scripting
// language prints it (2.0, 0.1, 1e-06).
std::string shortest_text(double v);
// The range of a real option as the messages print it: "[1e-06, 0.999999]".
std::string real_range_text(double lo, double hi);
std::string option_range_text(const algorithm_option& o);

// The threads of a run: threads when given, else OMP_NUM_THREADS, else
// every core (0). An OMP_NUM_THREADS that is not a count from 1 to
// MAX_THREADS is refused naming it.
int thread_count(const run_request& r);

// The problem the request names, for load_problem.
problem_inputs problem_of(const run_request& r);

// A selection: the algorithm, its target or budget, its own options, and
// for an adaptive one the non-adaptive algorithm run on the same
// realizations.
struct select_request {
    run_request common;
    const algorithm_registry* algorithms = &builtin_algorithms();
    std::string algorithm;       // a name, or a number as config.txt gives it
    int target = 0;              // 0: none given
    int budget = 0;              // > 0: the best `budget` seeds instead of a target
    option_values options;       // the algorithm's own options that were given
    std::string compare;         // adaptive algorithms: the non-adaptive one; empty: none
    bool compare_given = false;  // --compare was given (an empty name is refused)

    // Filled by check_select:
    const algorithm_row* row = nullptr;
    const algorithm_row* compare_row = nullptr;
};

// The row named by `name` (a name, or a number as config.txt gives it), or
// null; algorithm_named gives the error naming --algorithm with the names
// there are instead of null.
const algorithm_row* find_algorithm(const algorithm_registry& algorithms, const std::string& name);
const algorithm_row& algorithm_named(const algorithm_registry& algorithms, const std::string& name);

// Checks a selection request and completes it: the row and the compared row
// found, the options at their defaults where not given (and the budget among
// them), in_edges set for a reverse search. Throws the command line's
// message for anything it refuses.
void check_select(select_request& r);

// Whether the row runs in realizations (it has a "realizations" option).
bool adaptive_algorithm(const algorithm_row& row);

// An evaluation: the seeds by the graph's ids, each with where it was given
// (the file and line, or the flag) for the messages, the confidence level
// and an optional target.
struct evaluate_request {
    run_request common;
    std::vector<std::pair<uint64_t, std::string>> seeds;
    bool seeds_given = false;  // --seeds or --seed-list was given
    double confidence = 0.95;
    int target = 0;            // 0: none
};

// Checks an evaluation request, as check_select does.
void check_evaluate(const evaluate_request& r);

// A flag of a request that changes its answer, with its value as text ("" when
// not given), for the comparison of the ranks of one job.
struct request_field {
    std::string flag, value;
};
// The answer's flags of a checked selection (its algorithm by name, each of
// the row's options at its value) and of an evaluation (its seeds are
// compared as read).
std::vector<request_field> answer_fields(const select_request& r);
std::vector<request_field> answer_fields(const evaluate_request& r);

// One seed id as written; `where` names the file and line or the flag.
uint64_t parse_seed_id(const std::string& token, const std::string& where);

// The seeds as vertices of the problem's graph, in the order given: every
// id must be a node of the graph (the file's ids, or the vertices when the
// graph has none), and none may repeat.
std::vector<int> seed_vertices(const evaluate_request& r, const problem& g);

}  // namespace quenor
