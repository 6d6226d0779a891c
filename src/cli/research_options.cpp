#include "cli/research_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "models/model_registry.h"
#include "runs/record.h"

namespace quenor {

CLI::Validator finite_in_range(double lo, double hi) {
    const std::string range = real_range_text(lo, hi);
    return CLI::Validator(
        [lo, hi, range](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(v) || v < lo || v > hi)
                return "Value " + text + " is not a finite number in " + range;
            return std::string();
        },
        "FLOAT in " + range);
}

CLI::Validator whole_count() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            errno = 0;
            char* end = nullptr;
            if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
                std::strtoull(text.c_str(), &end, 10);
                if (errno != ERANGE) return std::string();
            }
            return count_refusal(text);
        },
        "UINT");
}

CLI::Range in_range(const count_range& r) { return CLI::Range(r.low, r.high); }

void add_research_options(CLI::App& app, run_request& r, research_outputs& o) {
    app.add_option("--graph", r.graph_path, "graph data file, or edge list (optionally gzip-compressed)")
        ->required();
    app.add_option("--format", r.format, "file format; default: detected from the content")
        ->check(CLI::IsMember({"auto", "graph", "edges"}));
    app.add_flag("--undirected", r.undirected, "edge list: every line is an undirected edge");
    std::vector<std::string> models;
    std::string settings;
    for (const diffusion_model* m : *r.models) {
        models.push_back(m->name);
        settings += (settings.empty() ? "" : "; ") + std::string(m->name) + ": " + m->settings_help;
    }
    // The model is checked with the request, as every front end's.
    std::string names;
    for (const std::string& m : models) names += (names.empty() ? "" : ", ") + m;
    app.add_option("--model", r.model, "diffusion model (" + names + ")")->required();
    app.add_option("--probabilities", r.probabilities, settings);
    app.add_option("--samples", r.samples, "Monte Carlo samples")->check(in_range(SAMPLES_RANGE));
    app.add_option("--deadline", r.deadline,
                   "count a node only when it becomes active within T rounds of the seeds (round 0); default: none")
        ->check(in_range(DEADLINE_RANGE));
    app.add_option("--random-seed", r.random_seed, "the C library stream is rand() after srand(K); lazy samples' stream is keyed by K; default 1");
    app.add_option("--probability-seed", r.probability_seed,
                   "the levels and trivalency values are drawn after srand(W); W = K: on the samples' one stream, "
                   "as Quenor 1 draws them; default 1");
    app.add_option("--export-probabilities", o.export_probabilities,
                   "write every edge with its value as an edge list \"u v value\" that --probabilities column reads "
                   "back");
    app.add_option("--threads", r.threads, "threads; default: OMP_NUM_THREADS, else every core")
        ->check(in_range(THREADS_RANGE));
    app.add_option("--max-memory", "the most the run may hold, in bytes with K, M, G or T; a run that would need more "
                                   "stops at once, naming what it needs; default: the memory the system has available")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                uint64_t b = 0;
                return parse_bytes(text, b) ? std::string() : "Value " + text + " is not a byte count (digits with K, M, G or T)";
            },
            "BYTES"))
        ->each([&r](const std::string& text) { parse_bytes(text, r.max_memory); });
    app.add_option("--json", o.json_path, "write the run record (JSON) to this file, or - for standard output");
    app.add_option("--progress", o.progress,
                   "progress of long phases on standard error: auto (a live line on a terminal, else none), lines "
                   "(a line every --progress-seconds with the phase and how far it is, for logs) or off; default auto")
        ->check(CLI::IsMember({"auto", "lines", "off"}));
    app.add_option("--progress-seconds", o.progress_seconds, "seconds between progress lines; default 5")
        ->check(finite_in_range(0.01, 86400.0));
    app.add_flag("--list-models", "list the diffusion models, one name a line (with --json: their probability "
                                  "settings too), and exit");
    app.set_version_flag("--version", std::string(app.get_name()) + " " QUENOR_VERSION);
}

bool listing_asked(int argc, char** argv, const char* flag, bool& json) {
    int at = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) at = i;
    if (!at) return false;
    json = false;
    for (int k = 1; k < argc; ++k)
        if (k != at) {
            if (std::strcmp(argv[k], "--json") != 0) fail("%s: takes no option but --json, not %s.\n", flag, argv[k]);
            json = true;
        }
    return true;
}

int list_models(const model_registry& models, bool json) {
    if (json) {
        std::printf("%s\n", models_record(models).dump(2).c_str());
        return 0;
    }
    for (const diffusion_model* m : models) std::printf("%s\n", m->name);
    return 0;
}

progress_form progress_form_of(const research_outputs& out) {
    if (out.progress == "lines") return progress_form::lines;
    if (out.progress == "off") return progress_form::off;
    return progress_form::live;
}

void parse_command_line(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        throw exit_request{code == 0 ? 0 : 1};
    }
}

}  // namespace quenor
