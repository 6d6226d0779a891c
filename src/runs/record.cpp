#include "runs/record.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "io/binary_store.h"
#include "runs/build_info.h"

namespace quenor {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

run_clock::run_clock() { getrusage(RUSAGE_SELF, &usage0); }

void run_clock::add_to(record& r) const {
    rusage now{};
    getrusage(RUSAGE_SELF, &now);
    auto secs = [](const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; };
    r["cpu_seconds"] = secs(now.ru_utime) + secs(now.ru_stime) - secs(usage0.ru_utime) - secs(usage0.ru_stime);
    r["wall_seconds"] = seconds_since(wall0);
    r["peak_rss_bytes"] = (uint64_t)now.ru_maxrss * 1024u;
}

record provenance(const run_clock& clock) {
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.started);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char started[32];
    std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return {{"commit", build_commit()},
            {"build_type", build_type()},
            {"compiler", build_compiler()},
            {"host", host},
            {"started", started}};
}

record record_header(const record& command_line, const run_request& o, const problem& g, int threads,
                     uint32_t values_crc32, const run_clock& clock) {
    // A store changed under the run: its answers are of no graph.
    if (g.input && g.input->store) g.input->store->check_unchanged();
    record r;
    r["version"] = QUENOR_VERSION;
    r["provenance"] = provenance(clock);
    if (!command_line.is_null()) r["command_line"] = command_line;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(o.graph_path, ec);
    const std::string path = o.graph_path == "-" || ec ? o.graph_path : absolute.lexically_normal().string();
    r["graph"] = {{"path", path},
                  {"format", g.format},
                  {"undirected", o.undirected},
                  {"nodes", g.graph->size},
                  {"edges", g.edge_count()},
                  {"bytes", g.file_bytes},
                  {"crc32", hex32(g.file_crc32)}};
    r["model"] = o.model;
    r["probabilities"] = g.probabilities;
    r["samples"] = o.samples;
    if (o.deadline >= 0) r["deadline"] = o.deadline;  // rounds; absent: none
    r["random_seed"] = o.random_seed;
    r["probability_seed"] = o.probability_seed;
    r["probabilities_crc32"] = hex32(values_crc32);
    const std::string c_stream = "C library rand() after srand(" + std::to_string(o.random_seed) + ")";
    if (g.stream == sample_stream::counter)
        r["stream"] = "samples: Philox4x32-10 keyed by (random seed, estimate), counted by (sample, " +
                      std::string(g.model->counter_unit) + "); everything else: " + c_stream;
    else
        r["stream"] = c_stream;
    if (g.drawn_values && o.probability_seed != o.random_seed)
        r["stream"] = r["stream"].get<std::string>() + "; edge values: C library rand() after srand(" +
                      std::to_string(o.probability_seed) + ")";
    r["threads"] = threads;
    return r;
}

int listed_seed_count(const algorithm_result& r) { return r.seeds.empty() ? r.seed_count : (int)r.seeds.size(); }

bool states_guarantee(const algorithm_result& r) {
    for (const detail_field& f : r.details.fields)
        if (f.key == "certifies") return true;
    return false;
}

namespace {

record details_record(const detail_object& d) {
    record r = record::object();
    for (const detail_field& f : d.fields) switch (f.type) {
            case detail_field::kind::integer: r[f.key] = f.integer; break;
            case detail_field::kind::real: r[f.key] = f.real; break;
            case detail_field::kind::text: r[f.key] = f.text; break;
            case detail_field::kind::integers: r[f.key] = f.integers; break;
            case detail_field::kind::objects: {
                record a = record::array();
                for (const detail_object& o : f.objects) a.push_back(details_record(o));
                r[f.key] = a;
                break;
            }
        }
    return r;
}

// Whether the chosen set reaches J as far as the run knows: the algorithm's
// last estimate of the set where it makes estimates (its stopping rule may
// count a seed whose estimate did not rise as a gain of 1), else its own
// verdict.
bool set_reaches_target(const algorithm_row& row, const algorithm_result& r, int J) {
    if (!row.fills_spread_after_each || (J == 0 && r.spread_after_each.empty())) return r.target_reached;
    return r.target_reached && !r.spread_after_each.empty() && reached(J, r.spread_after_each.back());
}

// The RR sets a run holds at its end, as its details count them (ris: both
// collections, each also counted by name there): 0 for the others.
int64_t rr_sets_of(const detail_object& d) {
    for (const detail_field& f : d.fields)
        if (f.key == "rr_sets" && f.type == detail_field::kind::integer) return f.integer;
    return 0;
}

// A budget's spread: the algorithm's estimate on samples its choice did not
// read, else its last estimate (on fresh samples). Where the algorithm's own
// estimates chose the seeds, the spread is a fresh estimate added after the
// run's timings (none for an interrupted run). Where the choice read the
// estimate the algorithm reports, that one is kept as
// spread_on_selection_samples: it runs high.
void add_budget_spread(record& rec, const algorithm_row& row, const algorithm_result& r) {
    const double chosen_on = !r.spread_after_each.empty() ? (double)r.spread_after_each.back() : (double)r.set_spread;
    if (r.spread >= 0.0)
        rec["spread"] = r.spread;
    else if (!row.estimates_choose_seeds && chosen_on >= 0.0)
        rec["spread"] = chosen_on;
    if ((r.spread >= 0.0 || row.estimates_choose_seeds) && chosen_on >= 0.0) rec["spread_on_selection_samples"] = chosen_on;
}

// The algorithm's answer: the seeds by file id, the estimates after each,
// the per-sample answers, a budget's spread, the verdicts and the details.
record answer_record(record rec, const algorithm_row& row, int target, const algorithm_result& r,
                     const std::vector<uint64_t>& seeds, int budget) {
    rec["algorithm"] = row.name;
    if (budget > 0)
        rec["budget"] = budget;
    else
        rec["target"] = target;
    rec["seed_count"] = listed_seed_count(r);
    rec["seeds"] = seeds;
    if (row.fills_spread_after_each && !r.spread_after_each.empty()) {
        std::vector<double> spread(r.spread_after_each.begin(), r.spread_after_each.end());
        rec["spread_after_each"] = spread;
    }
    if (!row.per_sample_field.empty() && !r.per_sample.empty()) {
        std::vector<double> per(r.per_sample.begin(), r.per_sample.end());
        rec[row.per_sample_field] = per;
    }
    if (budget > 0) add_budget_spread(rec, row, r);
    rec["target_reached"] = set_reaches_target(row, r, target);
    rec["stopping_rule_met"] = r.target_reached;
    if (!row.details_field.empty()) rec[row.details_field] = details_record(r.details);
    return rec;
}

// The independent estimate of the chosen set, and the verdict on J it gives:
// a set reaches J only where its mean on new samples does.
void add_independent_estimate(record& rec, const spread_statistics& st, int target, event_sink& events) {
    rec["independent_estimate"] = {{"samples", st.samples},
                                   {"mean", st.mean},
                                   {"stderr", st.std_error},
                                   {"ci", {{"confidence", st.confidence}, {"low", st.ci_low}, {"high", st.ci_high}}}};
    if (!rec["target_reached"].get<bool>() || !((double)target > st.mean)) return;
    rec["target_reached"] = false;
    char text[400];
    std::snprintf(text, sizeof text,
                  "warning: the chosen set's own estimate reaches the target %d, but on %d new samples its spread is "
                  "%.2f (95%% interval %.2f to %.2f): choosing on the same samples overstates it; the record says "
                  "not reached.\n",
                  target, st.samples, st.mean, st.ci_low, st.ci_high);
    events.warning(text);
}

// The statistics quenor-evaluate gives a spread, of a list of counts; the
// interval from Student's t, as few counts as realizations often are.
void count_statistics(const std::vector<int>& counts, const std::string& prefix, record& rec) {
    const double s = (double)counts.size();
    double sum = 0.0, squares = 0.0;
    for (int c : counts) sum += c, squares += (double)c * c;
    const double mean = counts.empty() ? 0.0 : sum / s;
    const double stddev = counts.size() > 1 ? std::sqrt(std::max(0.0, (squares - sum * mean) / (s - 1.0))) : 0.0;
    const double t = counts.size() > 1 ? student_t_quantile(0.975, (int)counts.size() - 1) : 0.0;
    const double half = t * stddev / std::sqrt(std::max(s, 1.0));
    rec[prefix + "_mean"] = mean;
    rec[prefix + "_stddev"] = stddev;
    rec[prefix + "_ci"] = {{"confidence", 0.95}, {"low", mean - half}, {"high", mean + half}};
    rec[prefix + "_min"] = counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end());
    rec[prefix + "_max"] = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
}

// Moves rec[details_field]'s realizations (those finished, of a run cut
// short) to the record's top level, their seeds by file id; the run's
// seed_count is their mean, and seeds_mean, seeds_stddev, seeds_ci (0.95),
// seeds_min and seeds_max are added. Each realization has its own seeds:
// the record has no top-level seed list.
void add_adaptive_fields(record& rec, const std::string& details_field, const problem& g) {
    if (!rec.contains(details_field) || !rec[details_field].contains("realizations")) return;
    record& details = rec[details_field];
    record worlds = record::array();
    std::vector<int> counts;
    bool all = !rec.value("partial", false);
    const int target = rec.value("target", 0);
    for (const record& w : details["realizations"]) {
        const std::vector<int> seeds = w["seeds"].get<std::vector<int>>();
        const std::vector<int> reached = w["influenced_after_each_batch"].get<std::vector<int>>();
        record world = w;
        world["seeds"] = file_ids(g, seeds);
        worlds.push_back(world);
        counts.push_back((int)seeds.size());
        all = all && !reached.empty() && reached.back() >= target;
    }
    details.erase("realizations");
    rec.erase("seeds");
    rec["realizations"] = worlds;
    rec["every_realization_reached"] = all;
    count_statistics(counts, "seeds", rec);
    rec["seed_count"] = rec["seeds_mean"];
}

// The comparison as the record's "compare" object.
void add_comparison(record& rec, const adaptive_comparison& c, const problem& g) {
    record cmp = {{"algorithm", c.row->name},
                  {"seed_count", (int)c.result.seeds.size()},
                  {"seeds", file_ids(g, c.result.seeds)},
                  {"seeds_needed", c.seeds_needed}};
    std::vector<int> reached;
    for (int k : c.seeds_needed)
        if (k >= 0) reached.push_back(k);
    double sum = 0.0;
    for (int k : reached) sum += k;
    cmp["seeds_needed_mean"] = reached.empty() ? record(nullptr) : record(sum / (double)reached.size());
    cmp["realizations_not_reached"] = (int)(c.seeds_needed.size() - reached.size());
    rec["compare"] = cmp;
}

}  // namespace

record selection_record(record header, const select_request& r, const problem& g, const selection_outcome& out,
                        run_context& ctx, const run_clock& clock, event_sink& events) {
    const algorithm_row& row = *r.row;
    const algorithm_result& res = out.result;
    record rec = answer_record(std::move(header), row, r.target, res, file_ids(g, res.seeds), r.budget);
    if (res.interrupted) {
        rec["partial"] = true;
        rec["partial_reason"] = "interrupted";
        if (out.signal) rec["signal"] = out.signal == SIGINT ? "SIGINT" : "SIGTERM";
    }
    if (adaptive_algorithm(row)) add_adaptive_fields(rec, row.details_field, g);
    if (out.comparison.row && !res.interrupted) add_comparison(rec, out.comparison, g);
    clock.add_to(rec);
    // The Monte Carlo estimates' resolution near J, after the run's timings.
    const auto check_start = std::chrono::steady_clock::now();
    bool checked = false;
    // An interrupted run is wanted back at once: no check.
    if (row.needs_samples && row.fills_spread_after_each && row.fresh_sample_estimates && !res.interrupted &&
        !res.spread_after_each.empty()) {
        checked = true;
        const sample_resolution s =
            check_sample_resolution(ctx, *g.state, res.seeds, res.spread_after_each, r.common.samples, r.common.random_seed);
        rec["estimate_stderr"] = s.std_error;
        rec["gain_near_target"] = s.gap;
        rec["samples_too_low"] = s.too_low;
        if (s.too_low) events.warning(s.warning);
    }
    // Per-phase times, as peers' records give them.
    record phases = {{"loading_seconds", out.loading_seconds}, {"selection_seconds", out.selection_seconds}};
    // A budget's spread where the algorithm's estimates chose the seeds.
    if (r.budget > 0 && row.estimates_choose_seeds && res.spread < 0.0 && !res.interrupted && r.common.samples > 0) {
        checked = true;
        rec["spread"] = fresh_spread_estimate(ctx, *g.state, res.seeds, r.common.samples, r.common.random_seed).mean;
    }
    // A target's verdict where the run chose its set (or when to stop) on its
    // own samples, which overstate the set: the set on samples it never drew.
    if (r.budget == 0 && chooses_on_samples(row) && !res.interrupted && !res.seeds.empty()) {
        checked = true;
        add_independent_estimate(
            rec, fresh_spread_estimate(ctx, *g.state, res.seeds, r.common.samples, r.common.random_seed), r.target,
            events);
    }
    if (checked) phases["checking_seconds"] = seconds_since(check_start);
    rec["phases"] = phases;
    if (const int64_t sets = rr_sets_of(res.details)) rec["rr_sets"] = sets;
    rec["nominal_peak_bytes"] = (double)ctx.stats.memory_max;
    return rec;
}

const char* target_verdict(const spread_statistics& st, int target) {
    if (st.ci_low >= (double)target) return "below the interval";
    if (st.ci_high < (double)target) return "above the interval";
    return "inside the interval";
}

record evaluation_record(record rec, const std::vector<uint64_t>& seeds, const spread_statistics& st, int target,
                         const run_context& ctx, const run_clock& clock, double loading_seconds,
                         double sampling_seconds) {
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
        rec["target_verdict"] = target_verdict(st, target);
    }
    clock.add_to(rec);
    rec["phases"] = {{"loading_seconds", loading_seconds}, {"sampling_seconds", sampling_seconds}};
    rec["nominal_peak_bytes"] = (double)ctx.stats.memory_max;
    return rec;
}

record models_record(const model_registry& models) {
    record list = record::array();
    for (const diffusion_model* m : models)
        list.push_back({{"name", m->name},
                        {"description", m->description},
                        {"default_probabilities", m->default_setting ? record(m->default_setting) : record(nullptr)},
                        {"probabilities", m->settings}});
    return list;
}

record algorithms_record(const algorithm_registry& algorithms) {
    record list = record::array();
    for (const algorithm_row& row : algorithms) {
        record options = record::array();
        for (const algorithm_option& o : row.options) {
            record x = {{"name", o.name}, {"flag", o.flag}, {"help", o.help}};
            if (o.type == algorithm_option::kind::real) {
                x["type"] = "real";
                x["default"] = o.default_real;
            } else {
                x["type"] = "count";
                x["default"] = o.default_count;
            }
            if (o.checked) x["range"] = {o.min, o.max};
            options.push_back(x);
        }
        list.push_back({{"name", row.name},
                        {"number", row.number ? record(row.number) : record(nullptr)},
                        {"label", row.label},
                        {"depends_on_target", row.depends_on_target},
                        {"options", options},
                        {"answers_target", row.answers_target},
                        {"answers_budget", row.answers_budget},
                        {"needs_samples", row.needs_samples},
                        {"budget_samples_optional", row.budget_samples_optional}});
    }
    return list;
}

}  // namespace quenor
