// quenor-sweep: runs `Quenor 1` (or, with "runner = select", quenor-select)
// once for every combination of the algorithms, models, targets J and sample
// counts of a campaign file (with select also of probability settings and
// random seeds), each run in its own directory, several at a time, and
// collects one CSV row per run. Finished runs are kept and reused when the
// campaign is run again; a failed run is a row with its error.
//
// The parts, under sweep/: campaign (the campaign file), plan (its runs),
// running (reuse, the child processes, signals, the lock) and results (a
// run's result files, results.csv).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "cli/sweep/campaign.h"
#include "cli/sweep/files.h"
#include "cli/sweep/plan.h"
#include "cli/sweep/results.h"
#include "cli/sweep/running.h"
#include "core/errors.h"
#include "models/model_registry.h"

namespace fs = std::filesystem;

namespace {

using namespace quenor;
using namespace quenor::sweep;

// "words" filled into lines of at most `width` characters, each but the last
// ending in a newline.
std::string wrapped(const std::vector<std::string>& words, size_t width) {
    std::string out, line;
    for (const std::string& w : words) {
        if (!line.empty() && line.size() + 1 + w.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w;
    }
    return out + line;
}

// The sentence of the help on select's algorithm names, which are those of
// sweep_algorithm_names() that are not Quenor's numbers.
std::string select_algorithms_help() {
    std::vector<std::string> names;
    for (const std::string& a : sweep_algorithm_names())
        if (a.find_first_not_of("0123456789") != std::string::npos) names.push_back(a);
    std::vector<std::string> words = {"With", "runner", "=", "select,", "algorithms", "are", "names", "or", "numbers"};
    for (size_t i = 0; i < names.size(); ++i)
        words.push_back((i == 0 ? "(" : "") + names[i] + (i + 1 < names.size() ? "," : "),"));
    std::vector<std::string> models;
    for (const std::string& m : sweep_model_names())
        if (m.find_first_not_of("0123456789") != std::string::npos) models.push_back(m);
    for (const char* w : {"models", "are"}) words.push_back(w);
    for (size_t i = 0; i < models.size(); ++i) {
        if (i > 0 && i + 1 == models.size()) words.push_back("and");
        words.push_back(models[i] + (i + 1 == models.size() ? "," : models.size() > 2 ? "," : ""));
    }
    for (const char* w : {"and", "two", "more", "lists", "apply:"}) words.push_back(w);
    return wrapped(words, 80) + "\n";
}

// The probabilities key's help, with each model's settings.
std::string probabilities_help() {
    std::vector<std::string> words = {"settings,", "each", "run", "with", "the", "models", "it", "fits"};
    const model_registry& models = builtin_models();
    size_t i = 0;
    for (const diffusion_model* m : models) {
        words.push_back(std::string(i == 0 ? "(" : "") + m->name + ":");
        std::string list = m->settings;
        for (size_t at = 0; at != std::string::npos;) {
            const size_t comma = list.find(", ", at);
            std::string w = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            at = comma == std::string::npos ? comma : comma + 2;
            const bool last = at == std::string::npos;
            words.push_back(w + (last ? (++i == models.size() ? ");" : ";") : ","));
        }
    }
    for (const char* w : {"default:", "each", "model's", "own"}) words.push_back(w);
    // Under the key's name, indented as the other keys' lines.
    std::string text = wrapped(words, 80 - 14), out;
    for (size_t at = 0, line = 0; at < text.size(); ++line) {
        const size_t nl = text.find('\n', at);
        out += (line == 0 ? "  probabilities  " : "              ") +
               text.substr(at, nl == std::string::npos ? std::string::npos : nl - at) + "\n";
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

std::string usage() {
    return "Usage: quenor-sweep [--quenor <Quenor executable>] [--progress auto|lines|off]\n"
           "                   [--progress-seconds S] <campaign file>\n"
           "\n"
           "Runs quenor-select (runner = select) or `Quenor 1` (runner = quenor) once per\n"
           "combination of the campaign's lists, each in <output>/runs/<name>/, and writes\n"
           "<output>/results.csv, one row per run. Runs that finished before with the same\n"
           "configuration, graph file and executables are reused.\n"
           "\n"
           "Campaign file, one \"key = value\" per line, '#' starts a comment:\n"
           "  graph       graph data file (relative paths start at the campaign file)\n"
           "  graphs      several graph files, separated by blanks (\"quoted\" with blanks);\n"
           "              each has its own rows and runs/<file name>/ folder\n"
           "  runner      select (quenor-select with a run record and a seed file per\n"
           "              run) or quenor (Quenor 1 with a config.txt per run); default:\n"
           "              select, unless a Quenor executable is named (quenor, --quenor)\n"
           "  algorithms  list of algorithm numbers, e.g. 1 3 4 5 (or names, see below)\n"
           "  models      list of model numbers: 1 IC, 2 LT (or names, see below)\n"
           "  J           list of targets, e.g. 10, 20, 50 or 10..100 step 10\n"
           "  sample_n    list of sample counts, for the runs that take samples (every\n"
           "              Quenor run; with select the algorithms whose estimates need them)\n"
           "  jobs        runs at a time (default: the cores, or cores / threads)\n"
           "  threads     threads per run, OMP_NUM_THREADS (default: cores / jobs)\n"
           "  timeout     seconds after which a run is stopped (default: none): SIGTERM, on\n"
           "              which quenor-select records the seeds chosen so far (the row's\n"
           "              partial column says true), then SIGKILL 5 s later\n"
           "  output      directory of the runs and results.csv\n"
           "              (default: <campaign file name without extension>-runs)\n"
           "  quenor      the Quenor executable (default: the one beside quenor-sweep)\n"
           "  nodes       runner = quenor: node count for config.txt (default: the header)\n"
           "  edges       runner = quenor: edge count for config.txt (default: the header)\n"
           "  select      the quenor-select executable (default: beside quenor-sweep)\n" +
           select_algorithms_help() +
           probabilities_help() +
           "  random_seeds   integers and ranges (default: 1)\n"
           "  deadlines   rounds T for --deadline T, and \"none\" for runs without (default:\n"
           "              none); the CSV's deadline column then names each run's\n"
           "  budgets     list of seed counts K: runs with --budget K instead of a target,\n"
           "              for the algorithms that answer a budget (J may then be left out)\n"
           "  evaluate    a sample count S: every seed set is then evaluated by\n"
           "              quenor-evaluate (beside quenor-select) with S samples, random seed\n"
           "              K + 1000003 (modulo 2^32), probability seed 1 and the run's J; the\n"
           "              CSV's evaluated_mean, _low, _high and _reached columns hold it\n"
           "  batch       asti's batch sizes, a run each; realizations: asti's realizations\n"
           "  epsilon     a run of each algorithm that takes --epsilon (ris, asti) at each\n"
           "              of these numbers (default: the algorithm's own)\n"
           "  spread_after_each  yes: the budget runs of the heuristics estimate the spread\n"
           "              after each seed with each sample_n (default no: they take their K\n"
           "              seeds without samples)\n"
           "  report      no: no report.html (default yes: quenor-report writes\n"
           "              <output>/report.html once the runs are done)\n"
           "Lists take integers and ranges a..b (optionally followed by \"step s\"),\n"
           "separated by blanks or commas. jobs x threads never exceeds the cores; each ris\n"
           "run gets --max-rr-bytes of half the memory / jobs.\n"
           "Exit status 0 when every run succeeded, 1 otherwise (the CSV is written).\n"
           "\n"
           "--progress: auto (default) shows a live line of the runs in progress on a\n"
           "terminal; lines writes one every --progress-seconds (default 5) wherever\n"
           "standard error goes, with the runs done; off shows neither. A line per\n"
           "finished run is written in every case.\n"
           "--quenor FILE: the Quenor executable, over the campaign's quenor key.\n"
           "--help, -h: this text. --version: the version.\n";
}

// The runs not reused, and why each was not, as "2 new, 1 graph changed".
std::vector<run*> runs_to_do(std::vector<run>& runs, std::string& reasons) {
    std::vector<run*> todo;
    std::map<std::string, size_t> why_not;  // runs to do, by reason
    for (run& r : runs) {
        std::string why;
        if (!try_reuse(r, why)) {
            todo.push_back(&r);
            ++why_not[why];
        }
    }
    for (const auto& [why, n] : why_not) reasons += (reasons.empty() ? "" : ", ") + std::to_string(n) + " " + why;
    return todo;
}

// The campaign file kept beside its results, for the report (not when the
// file is that copy itself), as it was read.
void keep_campaign_file(const campaign& c) {
    const fs::path kept = c.output / "campaign.txt";
    std::error_code ec;
    if (fs::equivalent(c.file, kept, ec)) return;
    write_text(kept, c.text);
}

// quenor-report on the output folder; whether it wrote the report.
bool write_report(const campaign& c) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) fail("quenor-sweep: cannot start the report: %s.\n", std::strerror(errno));
    if (pid == 0) {
        execl(c.report_bin.c_str(), "quenor-report", c.output.c_str(), (char*)nullptr);
        std::fprintf(stderr, "quenor-sweep: cannot run %s: %s\n", c.report_bin.c_str(), std::strerror(errno));
        _exit(127);
    }
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0)
        if (errno != EINTR) return false;
    if (WIFEXITED(ws) && WEXITSTATUS(ws) == 0) return true;
    std::fprintf(stderr, "quenor-sweep: the report failed (%s); results.csv is written.\n",
                 WIFEXITED(ws) ? ("exit status " + std::to_string(WEXITSTATUS(ws))).c_str() : "killed");
    return false;
}

int sweep(const campaign& c, double lines_every) {
    auto t0 = std::chrono::steady_clock::now();
    std::error_code ec;
    fs::create_directories(c.output, ec);
    if (ec) fail("quenor-sweep: cannot create %s: %s.\n", c.output.c_str(), ec.message().c_str());
    lock_output(c.output);
    keep_campaign_file(c);
    std::vector<run> runs = plan(c);
    check_inputs_spared(c, runs);
    std::string reasons;
    std::vector<run*> todo = runs_to_do(runs, reasons);
    int jobs, threads;
    share_cores(c, todo.size(), jobs, threads);
    if (todo.empty())
        std::fprintf(stderr, "quenor-sweep: %zu runs, %zu reused.\n", runs.size(), runs.size());
    else
        std::fprintf(stderr, "quenor-sweep: %zu runs, %zu reused (to run: %s); %d at a time, %d thread%s each.\n",
                     runs.size(), runs.size() - todo.size(), reasons.c_str(), jobs, threads, threads == 1 ? "" : "s");
    size_t done = runs.size() - todo.size();
    const int stopped_by = run_all(todo, c, jobs, threads, runs.size(), done, lines_every);
    fs::path csv = c.output / "results.csv";
    write_csv(csv, c, runs);
    size_t failed = 0;
    for (const run& r : runs) failed += !(r.status == 0 && r.error.empty());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "quenor-sweep: wrote %s: %zu rows, %zu failed; %.1f s wall.\n", csv.c_str(), runs.size(),
                 failed, secs);
    if (stopped_by) return 128 + stopped_by;  // the lock goes with the process
    const bool reported = !c.report || write_report(c);
    return failed || !reported ? 1 : 0;
}

int sweep_main(int argc, char** argv) {
    const char* quenor = nullptr;
    const char* file = nullptr;
    std::string progress = "auto";
    double seconds = 5.0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(usage().c_str(), stdout);
            return 0;
        } else if (std::strcmp(a, "--version") == 0) {
            std::puts("quenor-sweep " QUENOR_VERSION);
            return 0;
        } else if ((std::strcmp(a, "--quenor") == 0 || std::strcmp(a, "--progress") == 0 ||
                    std::strcmp(a, "--progress-seconds") == 0) &&
                   i + 1 >= argc) {
            fail("quenor-sweep: %s needs a value (see --help).\n", a);
        } else if (std::strcmp(a, "--quenor") == 0) {
            quenor = argv[++i];
        } else if (std::strcmp(a, "--progress") == 0) {
            progress = argv[++i];
            if (progress != "auto" && progress != "lines" && progress != "off")
                fail("quenor-sweep: --progress: %s is not auto, lines or off.\n", progress.c_str());
        } else if (std::strcmp(a, "--progress-seconds") == 0) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (*argv[i] == '\0' || *end != '\0' || !(seconds >= 0.01 && seconds <= 86400.0))
                fail("quenor-sweep: --progress-seconds: %s is not a number of seconds from 0.01 to 86400.\n", argv[i]);
        } else if (a[0] == '-') {
            fail("quenor-sweep: unknown option %s (see --help).\n", a);
        } else if (file) {
            fail("quenor-sweep: one campaign file at a time; %s is a second one (see --help).\n", a);
        } else {
            file = a;
        }
    }
    if (!file) fail("quenor-sweep: <campaign file> is missing (see --help).\n");
    return sweep(read_campaign(file, quenor), progress == "lines" ? seconds : progress == "off" ? -1.0 : 0.0);
}

}  // namespace

int main(int argc, char** argv) { return quenor::run_front_end(sweep_main, argc, argv); }
