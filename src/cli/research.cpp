#include "cli/research.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>

#include "core/errors.h"
#include "io/edge_list.h"
#include "io/graph_file.h"
#include "io/safe_output.h"
#include "models/lazy_diffusion.h"

namespace quenor {

namespace {

// The probability setting named by --probabilities for the model, or a
// rejection naming the flag.
weight_setting parse_probabilities(const std::string& model, const std::string& text, std::string& name) {
    const bool ic = model == "ic";
    name = text.empty() ? (ic ? "levels" : "indegree") : text;
    if (ic) {
        if (name == "levels") return weight_setting{edge_weights::ic_levels};
        if (name == "wc") return weight_setting{edge_weights::in_degree};
        if (name == "trivalency") return weight_setting{edge_weights::trivalency};
        if (name == "column") return weight_setting{edge_weights::column};
        if (name.rfind("uniform:", 0) == 0) {
            const std::string v = name.substr(8);
            char* end = nullptr;
            const double p = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(p > 0.0 && p <= 1.0))
                fail("--probabilities: uniform:P needs a probability P with 0 < P <= 1, not \"%s\".\n", v.c_str());
            return weight_setting{edge_weights::uniform, (float)p};
        }
        fail("--probabilities: \"%s\" is not a setting of the ic model (levels, wc, uniform:P, trivalency, "
             "column).\n",
             name.c_str());
    }
    if (name == "indegree") return weight_setting{edge_weights::in_degree};
    if (name == "column") return weight_setting{edge_weights::column};
    fail("--probabilities: \"%s\" is not a setting of the lt model (indegree, column).\n", name.c_str());
}

uint32_t file_crc32(const std::string& path, uint64_t& bytes) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    bytes = 0;
    while (in) {
        in.read(buf.data(), (std::streamsize)buf.size());
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), (uInt)got);
        bytes += (uint64_t)got;
    }
    return (uint32_t)crc;
}

std::string hex32(uint32_t v) {
    char s[9];
    std::snprintf(s, sizeof s, "%08x", v);
    return s;
}

}  // namespace

void add_research_options(CLI::App& app, research_options& o) {
    app.add_option("--graph", o.graph_path, "graph data file, or edge list (optionally gzip-compressed)")
        ->required();
    app.add_option("--format", o.format, "file format; default: detected from the content")
        ->check(CLI::IsMember({"auto", "graph", "edges"}));
    app.add_flag("--undirected", o.undirected, "edge list: every line is an undirected edge");
    app.add_option("--model", o.model, "diffusion model")->required()->check(CLI::IsMember({"ic", "lt"}));
    app.add_option("--probabilities", o.probabilities,
                   "ic: levels (default), wc, uniform:P, trivalency, column; lt: indegree (default), column");
    app.add_option("--samples", o.samples, "Monte Carlo samples")->check(CLI::Range(1, 2147483647));
    app.add_option("--random-seed", o.random_seed, "the C library stream is rand() after srand(K); lazy samples' stream is keyed by K; default 1");
    app.add_option("--threads", o.threads, "threads; default: OMP_NUM_THREADS, else every core")
        ->check(CLI::Range(0, 4096));
    app.add_option("--json", o.json_path, "write the run record (JSON) to this file, or - for standard output");
    app.set_version_flag("--version", std::string(app.get_name()) + " " QUENOR_VERSION);
}

int thread_count(const research_options& o) {
    if (o.threads > 0) return o.threads;
    const char* env = std::getenv("OMP_NUM_THREADS");
    const int v = env ? std::atoi(env) : 0;
    return v > 0 ? v : 0;
}

void parse_command_line(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        throw exit_request{code == 0 ? 0 : 1};
    }
}

research_graph load_research_graph(run_context& ctx, const research_options& o) {
    research_graph g;
    std::string name;
    weight_setting w = parse_probabilities(o.model, o.probabilities, name);
    g.probabilities = name;
    g.kind = o.model == "ic" ? diffusion_kind::independent_cascade : diffusion_kind::linear_threshold;
    const bool quenor_one = w.rule == edge_weights::ic_levels ||
                            (w.rule == edge_weights::in_degree && g.kind == diffusion_kind::linear_threshold);
    g.stream = quenor_one ? sample_stream::c_library : sample_stream::counter;

    if (o.graph_path == "-" && ctx.processes().size() > 1)
        fail("--graph: standard input reaches one process only; under several processes give a file.\n");
    std::string format = o.format;
    // Standard input can be read only once: it is taken for an edge list.
    if (format == "auto") format = o.graph_path != "-" && looks_like_graph_data_file(o.graph_path) ? "graph" : "edges";
    g.format = format;
    std::vector<uint32_t> file_order;
    std::vector<float> values;
    if (format == "graph") {
        if (o.undirected) fail("--undirected: only an edge list can be read as undirected; %s is a graph data file.\n",
                               o.graph_path.c_str());
        if (w.rule == edge_weights::column)
            fail("--probabilities column: %s is a graph data file, which has no third column.\n",
                 o.graph_path.c_str());
        // One read of the file gives the graph, its drawn values and the
        // record's checksum.
        graph_read_options opt;
        opt.crc32 = &g.file_crc32;
        opt.bytes = &g.file_bytes;
        if (const level_fn level = drawn_level(w.rule)) opt.draws = &ctx.rng, opt.level = level;
        g.graph = read_graph_data_file(ctx, o.graph_path, opt);
    } else {
        edge_list list = read_edge_list(o.graph_path, edge_list_options{o.undirected, true});
        if (w.rule == edge_weights::column && !list.has_values)
            fail("--probabilities column: %s has no third column on every edge line.\n", o.graph_path.c_str());
        g.graph = std::move(list.graph);
        g.raw_id = std::move(list.raw_id);
        file_order = std::move(list.file_order);
        if (w.rule == edge_weights::column) {
            values.reserve(list.values.size());
            for (size_t k = 0; k < list.values.size(); ++k) {
                if (!(list.values[k] >= 0.0 && list.values[k] <= 1.0))
                    fail("%s: the value %g of edge %zu is outside [0, 1].\n", o.graph_path.c_str(), list.values[k],
                         k + 1);
                values.push_back((float)list.values[k]);
            }
            w.values = &values;
        }
    }
    if (format != "graph" && o.graph_path != "-") g.file_crc32 = file_crc32(o.graph_path, g.file_bytes);

    // The nominal charges of a loaded graph, then its values.
    const graph_t& G = *g.graph;
    ctx.acct.charge(24u * (uint32_t)G.size + 12u);
    ctx.acct.charge(12u * (uint32_t)G.edges.size());
    ctx.acct.peak_check();
    if (format == "graph" && drawn_level(w.rule))
        rng_jump(ctx.rng, G.edges.size());
    else
        apply_edge_weights(ctx, *g.graph, file_order, w);
    if (g.kind == diffusion_kind::linear_threshold && w.rule == edge_weights::column) {
        double sum = 0.0;
        int v = first_vertex_over_unit_weight(G, &sum);
        if (v >= 0)
            fail("%s: the weights into vertex %llu add up to %.9g; under lt they must add up to at most 1.\n",
                 o.graph_path.c_str(), (unsigned long long)g.id_of(v), sum);
    }
    return g;
}

void check_same_graph(process_group& group, const research_graph& g, const std::string& path) {
    if (group.size() == 1) return;
    const std::vector<uint64_t> bytes = gather_values(group, g.file_bytes);
    const std::vector<uint64_t> crc = gather_values(group, g.file_crc32);
    const uint64_t shape = ((uint64_t)(uint32_t)g.graph->size << 32) ^ g.graph->edges.size();
    const std::vector<uint64_t> size = gather_values(group, shape);
    for (int r = 1; r < group.size(); ++r)
        if (bytes[(size_t)r] != bytes[0] || crc[(size_t)r] != crc[0] || size[(size_t)r] != size[0])
            fail("--graph: rank 0 read %s as %llu bytes with CRC-32 %s, rank %d its file as %llu bytes with CRC-32 "
                 "%s; every rank must read the same file.\n",
                 path.c_str(), (unsigned long long)bytes[0], hex32((uint32_t)crc[0]).c_str(), r,
                 (unsigned long long)bytes[(size_t)r], hex32((uint32_t)crc[(size_t)r]).c_str());
}

model_state research_model(const research_graph& g, const research_options& o) {
    model_state m(*g.graph, g.kind);
    if (g.stream == sample_stream::counter) use_counter_stream(m, o.random_seed);
    return m;
}

run_clock::run_clock() { getrusage(RUSAGE_SELF, &usage0); }

void run_clock::add_to(record& r) const {
    rusage now{};
    getrusage(RUSAGE_SELF, &now);
    auto secs = [](const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; };
    r["cpu_seconds"] = secs(now.ru_utime) + secs(now.ru_stime) - secs(usage0.ru_utime) - secs(usage0.ru_stime);
    r["wall_seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r["peak_rss_bytes"] = (uint64_t)now.ru_maxrss * 1024u;
}

record record_header(int argc, char** argv, const research_options& o, const research_graph& g, int threads) {
    record r;
    r["version"] = QUENOR_VERSION;
    r["command_line"] = std::vector<std::string>(argv, argv + argc);
    r["graph"] = {{"path", o.graph_path},
                  {"format", g.format},
                  {"undirected", o.undirected},
                  {"nodes", g.graph->size},
                  {"edges", g.graph->edges.size()},
                  {"bytes", g.file_bytes},
                  {"crc32", hex32(g.file_crc32)}};
    r["model"] = o.model;
    r["probabilities"] = g.probabilities;
    r["samples"] = o.samples;
    r["random_seed"] = o.random_seed;
    const std::string c_stream = "C library rand() after srand(" + std::to_string(o.random_seed) + ")";
    if (g.stream == sample_stream::counter)
        r["stream"] = "samples: Philox4x32-10 keyed by (random seed, estimate), counted by (sample, " +
                      std::string(g.kind == diffusion_kind::independent_cascade ? "edge" : "vertex") +
                      "); everything else: " + c_stream;
    else
        r["stream"] = c_stream;
    r["threads"] = threads;
    return r;
}

void write_text_file(const std::string& path, const std::string& text) {
    safe_output so;
    if (!so_open(so, path)) fail("Cannot write %s.\n", path.c_str());
    so_write(so, text);
    so_commit(so);
}

void write_record(const research_options& o, const record& r) {
    if (o.json_path.empty()) return;
    const std::string text = r.dump(2) + "\n";
    if (o.json_path == "-")
        std::fputs(text.c_str(), stdout);
    else
        write_text_file(o.json_path, text);
}

std::vector<uint64_t> file_ids(const research_graph& g, const std::vector<int>& seeds) {
    std::vector<uint64_t> ids;
    ids.reserve(seeds.size());
    for (int v : seeds) ids.push_back(g.id_of(v));
    return ids;
}

}  // namespace quenor
