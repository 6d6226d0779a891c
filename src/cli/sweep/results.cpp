#include "cli/sweep/results.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/sweep/files.h"

namespace fs = std::filesystem;

namespace quenor::sweep {

namespace {

// "%i\n" exactly.
bool parse_seeds(const std::string& s, std::string& seeds) {
    if (s.size() < 2 || s.back() != '\n') return false;
    std::string v = s.substr(0, s.size() - 1);
    long long x;
    if (!parse_ll(v, x)) return false;
    seeds = v;
    return true;
}

bool parse_float_line(const std::string& s, size_t& pos, std::string& out) {
    size_t nl = s.find('\n', pos);
    if (nl == std::string::npos || nl == pos) return false;
    std::string v = s.substr(pos, nl - pos);
    char* end;
    std::strtod(v.c_str(), &end);
    if (*end != '\0' || std::isspace((unsigned char)v[0])) return false;
    out = v;
    pos = nl + 1;
    return true;
}

std::string number_text(const nlohmann::json& v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v.get<double>());
    return b;
}

// quenor-evaluate's evaluate.json: the mean, its interval and, for a target
// run, whether the mean reaches J.
bool read_evaluation(run& r) {
    std::string text;
    nlohmann::json rec;
    if (read_text(r.dir / "evaluate.json", text)) rec = nlohmann::json::parse(text, nullptr, false);
    const bool ok = !rec.is_discarded() && rec.is_object() && rec.contains("mean") && rec["mean"].is_number() &&
                    rec.contains("ci") && rec["ci"].is_object() && rec["ci"].value("low", nlohmann::json()).is_number() &&
                    rec["ci"].value("high", nlohmann::json()).is_number() &&
                    (r.J == 0 || (rec.contains("target_reached") && rec["target_reached"].is_boolean()));
    if (!ok) {
        r.error = "evaluate.json is incomplete";
        return false;
    }
    r.evaluated_mean = number_text(rec["mean"]);
    r.evaluated_low = number_text(rec["ci"]["low"]);
    r.evaluated_high = number_text(rec["ci"]["high"]);
    r.evaluated_reached = r.J == 0 ? "" : rec["target_reached"].get<bool>() ? "true" : "false";
    return true;
}

// quenor-select's record.json and seeds.txt (where the run writes one), and the evaluation where the
// run has one and `evaluated`.
bool read_record(run& r, bool evaluated = true) {
    std::string text;
    nlohmann::json rec;
    if (read_text(r.dir / "record.json", text)) rec = nlohmann::json::parse(text, nullptr, false);
    if (rec.is_discarded() || !rec.is_object() || !rec.contains("seed_count") ||
        (!r.seeds_file.empty() && !fs::exists(r.dir / "seeds.txt"))) {
        r.error = "record.json or seeds.txt is incomplete";
        return false;
    }
    char b[64];
    r.seeds = std::to_string(rec["seed_count"].get<long long>());
    std::snprintf(b, sizeof b, "%f", rec.value("cpu_seconds", 0.0));
    r.cpu = b;
    std::snprintf(b, sizeof b, "%f", rec.value("nominal_peak_bytes", 0.0));
    r.memory = b;
    r.spread.clear();
    r.partial = rec.value("partial", false);
    if (rec.contains("spread") && rec["spread"].is_number()) {
        std::snprintf(b, sizeof b, "%.6g", rec["spread"].get<double>());
        r.spread = b;
    } else if (rec.contains("spread_after_each") && !rec["spread_after_each"].empty()) {
        std::snprintf(b, sizeof b, "%.6g", rec["spread_after_each"].back().get<double>());
        r.spread = b;
    }
    r.target_reached = rec.value("target_reached", false) ? "true" : "false";
    if (rec.contains("seeds_mean") && rec.contains("seeds_ci")) {  // adaptive: the mean over the realizations
        std::snprintf(b, sizeof b, "%.6g", rec["seeds_mean"].get<double>());
        r.seeds = b;
        std::snprintf(b, sizeof b, "%.6g", rec["seeds_ci"].value("low", 0.0));
        r.seeds_low = b;
        std::snprintf(b, sizeof b, "%.6g", rec["seeds_ci"].value("high", 0.0));
        r.seeds_high = b;
    }
    // A record without a seed set (full coverage counts seeds per sample) has
    // nothing to evaluate.
    const bool has_set = rec.contains("seeds") && rec["seeds"].is_array() && !rec["seeds"].empty();
    return !evaluated || r.evaluate_args.empty() || !has_set || read_evaluation(r);
}

std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string wall_field(const run& r) {
    char wall[32];
    std::snprintf(wall, sizeof wall, "%.3f", r.wall);
    return wall;
}

std::string select_row(const run& r, bool adaptive_columns, bool epsilon_column, bool deadline_column) {
    const std::string graph = csv_field(r.graph->path.filename().string());
    const bool ok = r.status == 0 && r.error.empty();
    return graph + "," + r.alg_name + "," + r.model_name + "," + csv_field(r.probabilities) + "," +
           std::to_string(r.random_seed) + "," + (r.budget > 0 ? "" : std::to_string(r.J)) + "," +
           (r.sample_n > 0 ? std::to_string(r.sample_n) : "") + "," +
           r.seeds + "," + r.spread + "," + (ok && r.budget == 0 ? r.target_reached : "") + "," + (ok || r.partial ? csv_field(r.seeds_file) : "") +
           "," + r.cpu + "," + r.memory + "," + wall_field(r) + "," + std::to_string(r.status) + "," +
           csv_field(r.error) + "," + (r.budget > 0 ? std::to_string(r.budget) : "") + "," +
           (ok ? r.evaluated_mean + "," + r.evaluated_low + "," + r.evaluated_high + "," + r.evaluated_reached
               : std::string(",,,")) +
           "," + (r.partial ? "true" : "") +
           (adaptive_columns ? "," + (r.batch > 0 ? std::to_string(r.batch) : std::string()) + "," + r.seeds_low +
                                   "," + r.seeds_high
                             : std::string()) +
           (epsilon_column ? "," + r.epsilon : std::string()) +
           (deadline_column ? "," + (r.deadline >= 0 ? std::to_string(r.deadline) : std::string()) : std::string()) +
           "\n";
}

std::string quenor_row(const run& r) {
    const std::string graph = csv_field(r.graph->path.filename().string());
    return graph + "," + std::to_string(r.alg) + "," + std::to_string(r.model) + "," + std::to_string(r.J) + "," +
           std::to_string(r.sample_n) + "," + r.seeds + "," + r.cpu + "," + r.memory + "," + wall_field(r) + "," +
           std::to_string(r.status) + "," + csv_field(r.error) + "\n";
}

}  // namespace

bool read_partial_results(run& r) {
    if (r.args.empty()) return false;
    const run before = r;
    if (read_record(r, false) && r.partial) return true;
    r = before;
    return false;
}

bool read_results(run& r) {
    if (!r.args.empty()) return read_record(r);
    std::string q, st;
    if (!read_text(r.dir / "quenor.txt", q) || !parse_seeds(q, r.seeds)) {
        r.seeds.clear();
        r.error = "quenor.txt holds no seed count";
        return false;
    }
    size_t pos = 0;
    if (!read_text(r.dir / "statistic.txt", st) || !parse_float_line(st, pos, r.cpu) ||
        !parse_float_line(st, pos, r.memory) || pos != st.size()) {
        r.seeds.clear(), r.cpu.clear(), r.memory.clear();
        r.error = "statistic.txt is incomplete";
        return false;
    }
    return true;
}

void write_csv(const fs::path& p, const campaign& c, const std::vector<run>& runs) {
    std::string s = c.select ? "graph,algorithm,model,probabilities,random_seed,J,sample_n,seeds,spread,"
                               "target_reached,seeds_file,cpu_seconds,peak_memory,wall_seconds,status,error,budget,"
                               "evaluated_mean,evaluated_low,evaluated_high,evaluated_reached,partial"
                             : "graph,algorithm,model,J,sample_n,seeds,cpu_seconds,peak_memory,wall_seconds,status,"
                               "error\n";
    // Adaptive algorithms add their batch and the interval of their mean
    // seeds; a campaign of epsilons adds them last.
    bool adaptive_columns = false;
    for (const run& r : runs) adaptive_columns |= r.adaptive;
    const bool epsilon_column = !c.epsilons.empty();
    if (c.select)
        s += std::string(adaptive_columns ? ",batch,seeds_low,seeds_high" : "") + (epsilon_column ? ",epsilon" : "") +
             (c.deadline_column ? ",deadline" : "") + "\n";
    for (const run& r : runs)
        s += c.select ? select_row(r, adaptive_columns, epsilon_column, c.deadline_column) : quenor_row(r);
    write_text(p, s);
}

}  // namespace quenor::sweep
