// quenor-sweep's campaign file: what it asks for, and how it is read.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace quenor::sweep {

// A graph of the campaign, with the counts its config.txt gives.
struct graph_input {
    std::filesystem::path path;  // absolute
    long long nodes = -1, edges = -1;
};

struct campaign {
    std::filesystem::path file;
    std::string text;  // the file as read (once: it may be a pipe)
    std::vector<graph_input> graphs;
    std::vector<long long> algorithms, models, J, sample_n;
    int jobs = 0, threads = 0;  // 0: not given
    double timeout = 0;         // 0: none
    std::filesystem::path output;
    std::filesystem::path quenor;
    // runner = select
    bool select = false;
    std::filesystem::path select_bin;
    std::vector<std::string> algorithm_names, model_names, probabilities;
    std::vector<long long> random_seeds{1};
    std::vector<long long> budgets;  // runs with --budget K (algorithms that answer a budget)
    long long evaluate = 0;          // samples of quenor-evaluate on every seed set; 0: none
    // Adaptive algorithms (asti): the batch sizes to run, and the
    // realizations of each run (0: quenor-select's default).
    std::vector<long long> batches;
    long long realizations = 0;
    // The epsilons to run the algorithms that take --epsilon at (ris, asti),
    // as written; empty: their default.
    std::vector<std::string> epsilons;
    // Budget runs of the algorithms whose samples are optional there (the
    // heuristics) estimate the spread after each seed with sample_n samples.
    bool spread_after_each = false;
    bool report = true;  // quenor-report's report.html once the runs are done
    std::filesystem::path report_bin;
    // The deadlines each run is made under (-1: none, the default); given,
    // the CSV has a deadline column.
    std::vector<long long> deadlines{-1};
    bool deadline_column = false;
    std::filesystem::path evaluate_bin;
};

// The random seed of a run's evaluation: another stream than the selection's
// (K + 1000003, modulo 2^32), under the same probability seed.
long long evaluation_seed(long long random_seed);

// Whether quenor-select's algorithm (a name or Quenor's number) answers --budget.
bool answers_budget(const std::string& algorithm);
// Whether it runs in realizations (asti), taking --batch and --realizations.
bool adaptive(const std::string& algorithm);
// Whether a run of it for a target (budget false) or a budget takes
// sample_n samples: where its estimates need them, and where they are
// optional in budget mode, with spread_after_each.
bool takes_samples(const std::string& algorithm, bool budget, bool spread_after_each);
// Whether it takes --epsilon.
bool takes_epsilon(const std::string& algorithm);
// Whether it takes --max-rr-bytes.
bool takes_max_rr_bytes(const std::string& algorithm);
// Whether it chooses one seed set (not one per sample): a set to write and evaluate.
bool chooses_one_set(const std::string& algorithm);

// Reads and checks a campaign file; a fault in it ends the process with its
// line. `quenor_arg` is the --quenor executable, or null.
campaign read_campaign(const std::filesystem::path& file, const char* quenor_arg);

// The algorithms "algorithms" may name with runner = select: quenor-select's
// names, then Quenor's numbers "1".."7".
std::vector<std::string> sweep_algorithm_names();

// Whether a probability setting ("" is the model's own) goes with a model.
bool fits_model(const std::string& p, const std::string& model);
// quenor-select's model names, then the numbers of Quenor's models it also takes.
std::vector<std::string> sweep_model_names();

// `s` without the blanks, tabs and carriage returns around it.
std::string trim(const std::string& s);

// A whole decimal integer, no blanks, in range.
bool parse_ll(const std::string& s, long long& v);

}  // namespace quenor::sweep
