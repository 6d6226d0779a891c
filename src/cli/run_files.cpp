#include "cli/research_run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/errors.h"
#include "io/safe_output.h"
#include "models/evaluation.h"

namespace quenor {

std::string hex32(uint32_t v) {
    char s[9];
    std::snprintf(s, sizeof s, "%08x", v);
    return s;
}

int thread_count(const research_options& o) {
    if (o.threads > 0) return o.threads;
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

problem_inputs research_problem(const research_options& o) {
    problem_inputs s;
    s.graph_path = o.graph_path;
    s.format = o.format;
    s.undirected = o.undirected;
    s.model = o.model;
    s.probabilities = o.probabilities;
    s.random_seed = o.random_seed;
    s.probability_seed = o.probability_seed;
    // The values' export reads the forward edges.
    s.forward_graph = o.forward_graph || !o.export_probabilities.empty();
    return s;
}

research_graph load_research_graph(run_context& ctx, const research_options& o) {
    // Standard input is read once by the loader, which counts and checks
    // its bytes as it does a file's.
    return load_problem(ctx, research_problem(o), *o.models);
}

void check_same_graph(process_group& group, const research_graph& g, const std::string& path) {
    if (group.size() == 1) return;
    const std::vector<uint64_t> bytes = gather_values(group, g.file_bytes);
    const std::vector<uint64_t> crc = gather_values(group, g.file_crc32);
    const uint64_t shape = ((uint64_t)(uint32_t)g.graph->size << 32) ^ g.edge_count();
    const std::vector<uint64_t> size = gather_values(group, shape);
    for (int r = 1; r < group.size(); ++r)
        if (bytes[(size_t)r] != bytes[0] || crc[(size_t)r] != crc[0] || size[(size_t)r] != size[0])
            fail("--graph: rank 0 read %s as %llu bytes with CRC-32 %s, rank %d its file as %llu bytes with CRC-32 "
                 "%s; every rank must read the same file.\n",
                 path.c_str(), (unsigned long long)bytes[0], hex32((uint32_t)crc[0]).c_str(), r,
                 (unsigned long long)bytes[(size_t)r], hex32((uint32_t)crc[(size_t)r]).c_str());
}

model_state research_model(const research_graph& g, const research_options&) {
    // The loader made the state on the graph's stream, keyed by the options'
    // random seed.
    return *g.state;
}

void check_run_files(const char* program, const research_options& o, std::vector<run_file> more) {
    std::vector<run_file> files = {{"--graph", o.graph_path, false}};
    if (!o.json_path.empty() && o.json_path != "-") files.push_back({"--json", o.json_path, true});
    if (!o.export_probabilities.empty())
        files.push_back({"--export-probabilities", o.export_probabilities, true});
    for (run_file& f : more)
        if (!f.path.empty() && f.path != "-") files.push_back(std::move(f));
    check_distinct_files(program, files);
}

void run_outputs::open(const std::string& key, const std::string& path) {
    if (path.empty()) return;
    safe_output* file = nullptr;
    if (path != "-") try {
            file = &files_.add(path);
        } catch (const error& e) {
            fail("%s: %s: %s", program_, key.c_str(), e.what());
        }
    outputs_.push_back(output{key, file, std::string()});
}

void run_outputs::set(const std::string& key, const std::string& text) {
    for (output& o : outputs_)
        if (o.key == key) o.text = text;
}

void run_outputs::commit() {
    for (const output& o : outputs_)
        if (!o.file) std::fputs(o.text.c_str(), stdout);
    check_standard_output(program_);
    for (output& o : outputs_)
        if (o.file) so_write(*o.file, o.text);
    try {
        files_.commit();
    } catch (const error& e) {
        fail("%s: %s", program_, e.what());
    }
}

void check_target_within_graph(int J, const research_graph& g) {
    if (J > g.graph->size)
        fail("--target: %d is above the %d nodes of the graph; no seed set reaches it.\n", J, g.graph->size);
}

edge_values export_edge_values(const research_graph& g, const research_options& o, bool write) {
    if (write && !o.export_probabilities.empty()) write_text_file(o.export_probabilities, edge_values_text(g));
    return edge_values{edge_values_crc32(g)};
}

sample_resolution check_sample_resolution(const run_context& ctx, const model_state& model,
                                          const std::vector<int>& seeds, const std::vector<float>& spread_after_each,
                                          int samples, uint32_t random_seed) {
    sample_resolution s;
    if (seeds.empty() || spread_after_each.size() != seeds.size() || samples < 1) return s;
    run_context check(ctx.threads());
    check.rng = rng_seeded(random_seed ^ 0x9e3779b9u);
    check.next_estimate = ctx.next_estimate;  // past every estimate of the run
    seed_list set;
    set.ids = seeds;
    const spread_statistics st = evaluate_seed_set(check, model, set, std::min(samples, 1000), 0.95);
    s.std_error = st.stddev / std::sqrt((double)samples);
    const size_t k = spread_after_each.size(), q = std::max<size_t>(1, k / 4);
    const double before = k > q ? (double)spread_after_each[k - 1 - q] : 0.0;
    s.gap = std::max(1.0, ((double)spread_after_each[k - 1] - before) / (double)q);
    s.too_low = 2.0 * s.std_error > s.gap;
    if (s.too_low) {
        const double ratio = 2.0 * s.std_error / s.gap;
        s.samples_needed = (uint64_t)std::ceil((double)samples * ratio * ratio);
        char text[400];
        std::snprintf(text, sizeof text,
                      "warning: --samples: with %d samples an estimate of the chosen set has standard error %.2f, more than "
                      "half the mean gain of %.2f of the last seeds: near the target the estimates rank "
                      "candidates by their noise (about %llu samples would resolve it).\n",
                      samples, s.std_error, s.gap, (unsigned long long)s.samples_needed);
        s.warning = text;
    }
    return s;
}

void write_text_file(const std::string& path, const std::string& text) {
    safe_output so;
    if (!so_open(so, path)) fail("Cannot write %s.\n", path.c_str());
    so_write(so, text);
    so_commit(so);
}

std::vector<uint64_t> file_ids(const research_graph& g, const std::vector<int>& seeds) {
    std::vector<uint64_t> ids;
    ids.reserve(seeds.size());
    for (int v : seeds) ids.push_back(g.id_of(v));
    return ids;
}

}  // namespace quenor
