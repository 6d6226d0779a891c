#include "models/problem.h"

#include <zlib.h>

#include <fstream>

#include "core/errors.h"
#include "io/binary_store.h"
#include "io/edge_list.h"
#include "io/graph_file.h"
#include "models/lazy_diffusion.h"
#include "models/load_graph.h"

namespace quenor {

namespace {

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

// The graph of a front end's run, from either format, with its values.
void load_named_graph(run_context& ctx, const problem_spec& o, weight_setting w, problem& g) {
    if (o.graph_path == "-" && ctx.processes().size() > 1)
        fail("--graph: standard input reaches one process only; under several processes give a file.\n");
    std::string format = o.format;
    if (format != "auto" && format != "graph" && format != "edges" && format != "binary")
        fail("--format: \"%s\" is not a format (auto, graph, edges, binary).\n", format.c_str());
    if (format == "auto" && o.graph_path != "-" && has_store_magic(o.graph_path)) format = "binary";
    // Standard input can be read only once: it is taken for an edge list.
    if (format == "auto") format = o.graph_path != "-" && looks_like_graph_data_file(o.graph_path) ? "graph" : "edges";
    g.format = format;
    std::vector<uint32_t> file_order;
    std::vector<float> values;
    if (format == "binary") {
        // A graph store: the same graph, ids and file order as its text.
        if (o.undirected) fail("--undirected: %s is a graph store, whose edges are directed as converted.\n",
                               o.graph_path.c_str());
        // The file order only where values follow it.
        const bool by_file = drawn_level(w.rule) || w.rule == edge_weights::column;
        store_read s = read_binary_store(ctx, o.graph_path, by_file, w.rule == edge_weights::column);
        if (w.rule == edge_weights::column && !s.has_values)
            fail("--probabilities column: %s is a graph store without values.\n", o.graph_path.c_str());
        for (size_t k = 0; w.rule == edge_weights::column && k < s.values.size(); ++k)
            if (!(s.values[k] >= 0.0f && s.values[k] <= 1.0f))
                fail("%s: the value %g of edge %zu is outside [0, 1].\n", o.graph_path.c_str(), s.values[k], k + 1);
        g.graph = std::move(s.graph), g.raw_id = std::move(s.raw_id), file_order = std::move(s.file_order);
        values = std::move(s.values), g.file_bytes = s.bytes, g.file_crc32 = s.crc32;
        if (w.rule == edge_weights::column) w.values = &values;
    } else if (format == "graph") {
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
    if (format == "edges" && o.graph_path != "-") g.file_crc32 = file_crc32(o.graph_path, g.file_bytes);

    // The nominal charges of a loaded graph, then its values.
    const graph_store& G = *g.graph;
    ctx.acct.charge(24u * (uint32_t)G.size + 12u);
    ctx.acct.charge(12u * (uint32_t)G.edges.size());
    ctx.acct.peak_check();
    if (format == "graph" && drawn_level(w.rule))
        rng_jump(ctx.rng, G.edges.size());
    else
        apply_edge_weights(ctx, *g.graph, file_order, w);
    model_operation(*g.model, g.model->check_weights, "weight check")(G, w, o.graph_path, g.raw_id);
}

}  // namespace

const diffusion_model& find_model(const model_registry& models, const std::string& model) {
    const diffusion_model* m = models.find(model);
    if (!m) fail("--model: \"%s\" is not a model (%s).\n", model.c_str(), models.names(", ").c_str());
    return *m;
}

weight_setting parse_probabilities(const diffusion_model& model, const std::string& text, std::string& name) {
    if (text.empty() && !model.default_setting) missing_operation(model, "default probability setting");
    name = text.empty() ? model.default_setting : text;
    weight_setting w;
    if (model_operation(model, model.parse_setting, "probability settings")(name, w)) return w;
    fail("--probabilities: \"%s\" is not a setting of the %s model (%s).\n", name.c_str(), model.name,
         model.settings);
}

problem load_problem(run_context& ctx, const problem_spec& spec, const model_registry& models) {
    problem g;
    if (spec.classic_model != 0) {
        // Quenor 1: the model number's rule on a graph data file with the
        // declared counts, on the C library stream.
        const classic_model_row row = classic_model(spec.classic_model);
        g.model = &find_model(models, row.model);
        g.format = "graph";
        config_t cfg{};
        cfg.g_file = spec.graph_path;
        cfg.node_n = spec.declared_nodes;
        cfg.edge_n = spec.declared_edges;
        g.graph = load_config_graph(ctx, cfg, weight_setting{row.weights});
        g.state.reset(new model_state(*g.graph, *g.model));
        return g;
    }
    g.model = &find_model(models, spec.model);
    std::string name;
    const weight_setting w = parse_probabilities(*g.model, spec.probabilities, name);
    g.probabilities = name;
    const bool quenor_one = model_operation(*g.model, g.model->keeps_c_library_stream, "stream choice")(w);
    g.stream = quenor_one ? sample_stream::c_library : sample_stream::counter;
    if (g.stream == sample_stream::counter && !g.model->counter_unit)
        missing_operation(*g.model, "unit of the counter-based stream");
    load_named_graph(ctx, spec, w, g);
    g.state.reset(new model_state(*g.graph, *g.model));
    if (g.stream == sample_stream::counter) use_counter_stream(*g.state, spec.random_seed);
    return g;
}

}  // namespace quenor
