#include "models/problem.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <unordered_map>

#include "core/checksum.h"
#include "core/errors.h"
#include "core/memory.h"
#include "io/binary_store.h"
#include "io/edge_list.h"
#include "io/graph_file.h"
#include "io/graph_input.h"
#include "models/lazy_diffusion.h"

namespace quenor {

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

uint32_t graph_data::file_position(uint64_t k) const {
    if (!canonical_order) return file_order[(size_t)k];
    // Sources ascending, each run read from its end: k lies in the run of
    // the last source whose run starts at or before it.
    const uint32_t* off = graph.off.data();
    const size_t u = (size_t)(std::upper_bound(off, off + graph.size + 1, (uint32_t)k) - off) - 1;
    return off[u + 1] - 1 - ((uint32_t)k - off[u]);
}

namespace {

// f(k, p) for each edge of the file in file order, p its forward position.
template <typename F>
void for_each_file_edge(const graph_data& d, F f) {
    if (!d.canonical_order) {
        for (uint64_t k = 0; k < d.file_order.size(); ++k) f(k, d.file_order[(size_t)k]);
        return;
    }
    uint64_t k = 0;
    for (int u = 0; u < d.graph.size; ++u)
        for (uint32_t e = d.graph.off[(size_t)u + 1]; e > d.graph.off[(size_t)u]; ++k) f(k, --e);
}

// A store left mapped: the rows, ids, file order and values in place.
void open_store(run_context& ctx, const std::string& path, graph_data& d) {
    std::shared_ptr<const binary_store> s = std::make_shared<const binary_store>(ctx, path);
    d.graph = mapped_graph(s);
    if (s->raw_ids()) d.raw_id = row_array<uint64_t>::in_place(s->raw_ids(), s->n());
    if (s->order())
        d.file_order = row_array<uint32_t>::in_place(s->order(), s->m());
    else
        d.canonical_order = true;
    if (s->values()) {
        d.column = row_array<float>::in_place(s->values(), s->m());
        d.has_column = true;
    } else {
        d.column_missing = "--probabilities column: " + path + " is a graph store without values.\n";
    }
    d.file_bytes = s->file_bytes();
    d.file_crc32 = s->file_crc32();
    // Every row was read for the checks; the runs read back what they reach.
    s->release_pages();
    d.store = std::move(s);
}

// The admission of a text graph before its rows are taken: the rows, and
// its in-edges when asked for, else its in-degrees.
std::function<void(uint64_t, uint64_t, uint64_t)> admit_rows(const run_context& ctx, const std::string& path,
                                                                bool in_edges) {
    return [&ctx, path, in_edges](uint64_t n, uint64_t m, uint64_t bytes) {
        admit(ctx, bytes + (in_edges ? in_edges_bytes(n, m) : 4 * (n + 1)), "reading " + path);
    };
}

void read_graph_file(run_context& ctx, const graph_input& in, const read_request& how, std::vector<float>* drawn,
                     graph_data& d) {
    const level_fn level = how.setting ? drawn_level(how.setting->rule) : nullptr;
    // One read of the file gives the graph, its drawn values and the
    // record's checksum.
    graph_read_options opt;
    opt.before_rows = admit_rows(ctx, in.name(), how.in_edges);
    opt.crc32 = &d.file_crc32;
    opt.bytes = &d.file_bytes;
    opt.exact_end = true;  // pairs beyond the header's count are an error, not ignored
    std::vector<uint32_t> order;
    if (level && drawn)
        opt.draws = &ctx.rng, opt.level = level, opt.values = drawn;
    else if (!how.setting)
        opt.file_order = &order;  // for any setting's values, drawn later
    d.graph = std::move(*read_graph_data_file(ctx, in, opt));
    if (opt.file_order) d.file_order = std::move(order);
}

void read_edge_list_file(run_context& ctx, const graph_input& in, const problem_inputs& o, const read_request& how,
                         graph_data& d) {
    edge_list_options opt{o.undirected, true};
    opt.unit_values = how.setting && how.setting->rule == edge_weights::column;  // told at the value's line
    opt.header = header_rule::detect;  // a count line, as quenor-import drops it
    opt.tally = true;
    edge_list list = read_edge_list(in, opt);
    if (!list.note.empty()) ctx.events().warning(list.note);
    const std::string shown_name = o.graph_path == "-" ? "(standard input)" : o.graph_path;
    for (const std::string& line : edge_list_findings(list, shown_name, o.undirected, opt.header, false))
        ctx.events().warning(line);
    d.graph = std::move(*list.graph);
    d.raw_id = std::move(list.raw_id);
    if (list.has_values) {
        // By forward position; the first value outside [0, 1], in file order, is told when a run reads them.
        std::vector<float> column(list.file_order.size());
        for (size_t k = 0; k < list.values.size(); ++k) {
            const double v = list.values[k];
            if (!(v >= 0.0 && v <= 1.0) && d.column_missing.empty()) {
                char text[160];
                std::snprintf(text, sizeof text, ": the value %g of edge %zu is outside [0, 1].\n", v, k + 1);
                d.column_missing = d.path + text;
            }
            column[list.file_order[k]] = (float)v;
        }
        d.column = std::move(column);
        d.has_column = d.column_missing.empty();
    } else {
        d.column_missing = "--probabilities column: " + d.path + " has no third column on every edge line.\n";
    }
    d.file_order = std::move(list.file_order);
    if (in.buffered()) {
        d.file_bytes = in.bytes().size();
        d.file_crc32 = (uint32_t)crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(in.bytes().data()),
                                         in.bytes().size());
    } else {
        d.file_crc32 = file_crc32(o.graph_path, d.file_bytes);
    }
}

// The graph of a front end's run, from any format.
void read_named_graph(run_context& ctx, const problem_inputs& o, const read_request& how, std::vector<float>* drawn,
                      graph_data& d) {
    if (o.graph_path == "-" && ctx.processes().size() > 1)
        fail("--graph: standard input reaches one process only; under several processes give a file.\n");
    std::string format = o.format;
    if (format != "auto" && format != "graph" && format != "edges" && format != "binary")
        fail("--format: \"%s\" is not a format (auto, graph, edges, binary).\n", format.c_str());
    // A store is told by its magic, on a regular file only.
    if (format == "auto" && o.graph_path != "-" && has_store_magic(o.graph_path)) format = "binary";
    if (format == "binary") {
        // A graph store: the same graph, ids and file order as its text.
        if (o.undirected)
            fail("--undirected: %s is a graph store, whose edges are directed as converted.\n", o.graph_path.c_str());
        d.format = format;
        struct stat st;
        if (o.graph_path == "-" || (::stat(o.graph_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
            fail("%s: a graph store is read in place, from a regular file; give its path, not a pipe or standard "
                 "input.\n",
                 o.graph_path == "-" ? "(standard input)" : o.graph_path.c_str());
        open_store(ctx, o.graph_path, d);
        if (how.setting && how.setting->rule == edge_weights::column && !d.has_column)
            fail("%s", d.column_missing.c_str());
        return;
    }
    // Opened once: standard input, a pipe or a process substitution is read
    // into memory here, so that the format check and the reader see the same
    // bytes.
    const graph_input in(o.graph_path, &ctx);
    if (format == "auto") format = looks_like_graph_data_file(in) ? "graph" : "edges";
    d.format = format;
    if (format == "graph") {
        if (o.undirected)
            fail("--undirected: only an edge list can be read as undirected; %s is a graph data file.\n",
                 o.graph_path.c_str());
        d.column_missing =
            "--probabilities column: " + o.graph_path + " is a graph data file, which has no third column.\n";
        if (how.setting && how.setting->rule == edge_weights::column) fail("%s", d.column_missing.c_str());
        return read_graph_file(ctx, in, how, drawn, d);
    }
    read_edge_list_file(ctx, in, o, how, d);
}

}  // namespace

std::shared_ptr<graph_data> read_graph(run_context& ctx, const problem_inputs& inputs, const read_request& how,
                                       std::vector<float>* drawn) {
    auto d = std::make_shared<graph_data>();
    d->path = inputs.graph_path;
    d->undirected = inputs.undirected;
    if (inputs.classic) {
        // Quenor 1: a graph data file with the declared counts. Drawn values
        // are made while the edges are placed, each chunk of the file jumping
        // to its place in the run's stream.
        d->format = "graph";
        graph_read_options opt;
        const level_fn level = how.setting ? drawn_level(how.setting->rule) : nullptr;
        if (level && drawn) opt.draws = &ctx.rng, opt.level = level, opt.values = drawn;
        d->graph = std::move(
            *read_graph_data_file(ctx, inputs.graph_path, inputs.declared_nodes, inputs.declared_edges, opt));
    } else {
        try {
            read_named_graph(ctx, inputs, how, drawn, *d);
        } catch (const std::bad_alloc&) {
            // Past what admission foresaw (an address-space limit, a file
            // larger than its header said): the file and the bound, not a
            // bare "not enough memory".
            const memory_room room = room_for(ctx.max_memory);
            fail("reading %s: out of memory; %s leaves %s.\n",
                 inputs.graph_path == "-" ? "(standard input)" : inputs.graph_path.c_str(), room.bound.c_str(),
                 shown_bytes(room.bytes).c_str());
        }
    }
    if (d->graph.in_off.empty()) {
        if (how.in_edges)
            add_in_edges(ctx, d->graph);
        else
            add_in_degrees(ctx, d->graph);
    }
    return d;
}

void add_in_edges(run_context& ctx, graph_data& data) {
    if (!data.graph.has_in_edges()) add_in_edges(ctx, data.graph);
}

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

namespace {

// The setting's values over the graph: drawn (or already drawn while the
// graph was read), a column's, or a formula's; with their charges.
edge_values values_of(run_context& ctx, const graph_data& d, const weight_setting& w, std::vector<float>* drawn) {
    edge_values v;
    v.rule = w.rule;
    v.p = w.p;
    const graph_store& g = d.graph;
    if (const level_fn level = drawn_level(w.rule)) {
        if (drawn && drawn->size() == g.m()) {
            v.held = std::move(*drawn);
            rng_jump(ctx.rng, g.m());  // the stream moves on past them as if drawn here
        } else {
            if (!d.canonical_order && d.file_order.size() != g.m())
                fail("%s: the graph was read without the file order its drawn values follow.\n", d.path.c_str());
            // One draw per edge in file order.
            std::vector<float> held(g.m());
            std::vector<uint32_t> draws(4096);
            for_each_file_edge(d, [&](uint64_t k, uint32_t p) {
                if (k % draws.size() == 0) rng_fill(ctx.rng, draws.data(), std::min<uint64_t>(draws.size(), g.m() - k));
                held[p] = level(draw_to_unit(draws[k % draws.size()]));
            });
            v.held = std::move(held);
        }
    } else if (w.rule == edge_weights::column) {
        if (!d.has_column) fail("%s", d.column_missing.c_str());
        // A store's values unchecked so far: in [0, 1], told in file order.
        if (d.store) {
            uint64_t bad = UINT64_MAX;
            for (uint64_t e = 0; e < g.m() && bad == UINT64_MAX; ++e)
                if (!(d.column[e] >= 0.0f && d.column[e] <= 1.0f)) bad = e;
            if (bad != UINT64_MAX)
                for_each_file_edge(d, [&](uint64_t k, uint32_t p) {
                    if (!(d.column[p] >= 0.0f && d.column[p] <= 1.0f) && bad != UINT64_MAX) {
                        const double value = d.column[p];
                        fail("%s: the value %g of edge %llu is outside [0, 1].\n", d.path.c_str(), value,
                             (unsigned long long)(k + 1));
                    }
                });
        }
        v.held = row_array<float>::in_place(d.column.data(), d.column.size());
    } else if (w.rule == edge_weights::in_degree) {
        // The count of in-degrees the weights are made from.
        const uint32_t n = (uint32_t)g.size;
        ctx.acct.charge(4u * n);
        ctx.acct.peak_check();
        ctx.acct.credit(4u * n);
    }
    return v;
}

// f() with ctx's generator where the drawn values come from: their own
// stream srand(probability_seed) when it differs from the random seed
// (the samples' stream then stays at its start), else the run's own.
template <typename F>
auto on_values_stream(run_context& ctx, const problem_inputs& inputs, bool draws, F f) {
    if (!draws || inputs.classic || inputs.probability_seed == inputs.random_seed) return f();
    const rng_t samples = ctx.rng;
    ctx.rng = rng_seeded(inputs.probability_seed);
    auto made = f();
    ctx.rng = samples;
    return made;
}

// The nominal charges of a loaded graph, as its linked layout would make
// them (a store's too: the accounting is nominal).
void charge_loaded_graph(run_context& ctx, uint32_t nodes, uint32_t edges) {
    ctx.acct.charge(24u * nodes + 12u);
    ctx.acct.charge(12u * edges);
    ctx.acct.peak_check();
}

problem problem_on(std::shared_ptr<const graph_data> input, const diffusion_model& model) {
    problem p;
    p.graph = &input->graph;
    p.raw_id = row_array<uint64_t>::in_place(input->raw_id.data(), input->raw_id.size());
    p.format = input->format;
    p.file_bytes = input->file_bytes;
    p.file_crc32 = input->file_crc32;
    p.model = &model;
    p.input = std::move(input);
    return p;
}

problem make(run_context& ctx, std::shared_ptr<const graph_data> input, const problem_inputs& inputs,
             const model_registry& models, std::vector<float>* drawn) {
    if (inputs.classic) {
        // Quenor 1: the model number's rule on the C library stream.
        const classic_model_row row = classic_model(inputs.classic_model);
        problem p = problem_on(std::move(input), find_model(models, row.model));
        charge_loaded_graph(ctx, (uint32_t)inputs.declared_nodes, (uint32_t)inputs.declared_edges);
        edge_values v = values_of(ctx, *p.input, weight_setting{row.weights}, drawn);
        p.state.reset(new model_state(*p.graph, std::move(v), *p.model));
        return p;
    }
    const diffusion_model& model = find_model(models, inputs.model);
    check_deadline(model, inputs.deadline);
    std::string name;
    const weight_setting w = parse_probabilities(model, inputs.probabilities, name);
    problem p = problem_on(std::move(input), model);
    p.probabilities = name;
    const bool quenor_one = model_operation(model, model.keeps_c_library_stream, "stream choice")(w);
    p.stream = quenor_one ? sample_stream::c_library : sample_stream::counter;
    if (p.stream == sample_stream::counter && !model.counter_unit)
        missing_operation(model, "unit of the counter-based stream");
    p.drawn_values = drawn_level(w.rule) != nullptr;
    const graph_data& d = *p.input;
    charge_loaded_graph(ctx, (uint32_t)d.graph.size, (uint32_t)d.graph.m());
    edge_values v = on_values_stream(ctx, inputs, p.drawn_values, [&] { return values_of(ctx, d, w, drawn); });
    model_operation(model, model.check_weights, "weight check")(d.graph, v, d.path, d.raw_id.empty() ? nullptr : d.raw_id.data());
    if (model.state_bytes)
        admit(ctx, model.state_bytes(d.graph, v), "the " + std::string(model.name) + " model's state of " + d.path);
    p.state.reset(new model_state(*p.graph, std::move(v), model));
    p.state->deadline = inputs.deadline;
    if (p.stream == sample_stream::counter) use_counter_stream(*p.state, inputs.random_seed);
    return p;
}

}  // namespace

void check_deadline(const diffusion_model& model, uint32_t deadline) {
    if (deadline != NO_DEADLINE && !model.honours_deadline)
        fail("--deadline: the %s model does not honour a deadline.\n", model.name);
}

problem make_problem(run_context& ctx, std::shared_ptr<const graph_data> input, const problem_inputs& inputs,
                     const model_registry& models) {
    return make(ctx, std::move(input), inputs, models, nullptr);
}

problem load_problem(run_context& ctx, const problem_inputs& inputs, const model_registry& models) {
    // The model and setting first: a bad one is told before the graph is read.
    weight_setting w;
    if (inputs.classic) {
        w = weight_setting{classic_model(inputs.classic_model).weights};
    } else {
        std::string name;
        w = parse_probabilities(find_model(models, inputs.model), inputs.probabilities, name);
    }
    read_request how;
    how.setting = &w;
    how.in_edges = inputs.in_edges;
    std::vector<float> drawn;  // the values a graph data file draws as it is read
    std::shared_ptr<graph_data> d = on_values_stream(ctx, inputs, drawn_level(w.rule) != nullptr,
                                                     [&] { return read_graph(ctx, inputs, how, &drawn); });
    return make(ctx, std::move(d), inputs, models, &drawn);
}

namespace {

// The shortest text, 6 to 9 digits, that reads back as w.
std::string value_text(float w) {
    char value[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(value, sizeof value, "%.*g", digits, (double)w);
        if (std::strtof(value, nullptr) == w) break;
    }
    return value;
}

// The lines "u v value" of the edges in file order (by_file) or by source,
// each source's in file order, handed to out a block at a time.
void edge_value_lines(const problem& g, bool by_file, const std::function<void(const char*, size_t)>& out) {
    const graph_store& G = *g.graph;
    const edge_values& values = g.values();
    std::vector<int> source;
    if (by_file) {
        source.resize(G.m());
        for (int u = 0; u < G.size; ++u)
            for (uint32_t e = G.off[(size_t)u]; e < G.off[(size_t)u + 1]; ++e) source[e] = u;
    }
    std::unordered_map<uint32_t, std::string> written;  // by the value's bits: settings have few values
    std::string block;
    block.reserve(1 << 16);
    auto line = [&](int u, uint32_t e) {
        const float w = values.at(G, e);
        uint32_t bits;
        std::memcpy(&bits, &w, sizeof bits);
        auto it = written.find(bits);
        if (it == written.end()) it = written.emplace(bits, value_text(w)).first;
        char text[96];
        char* at = std::to_chars(text, text + 24, g.id_of(u)).ptr;
        *at++ = ' ';
        at = std::to_chars(at, at + 24, g.id_of((int)G.target[e])).ptr;
        *at++ = ' ';
        std::memcpy(at, it->second.data(), it->second.size());
        at += it->second.size();
        *at++ = '\n';
        block.append(text, (size_t)(at - text));
        if (block.size() > (1 << 16) - 128) {
            out(block.data(), block.size());
            block.clear();
        }
    };
    if (by_file)
        for_each_file_edge(*g.input, [&](uint64_t, uint32_t e) { line(source[e], e); });
    else
        for (int u = 0; u < G.size; ++u)
            for (uint32_t e = G.off[(size_t)u + 1]; e > G.off[(size_t)u]; --e) line(u, e - 1);
    if (!block.empty()) out(block.data(), block.size());
}

}  // namespace

std::string edge_values_text(const problem& g) {
    std::string text;
    // A graph data file's lines go by source; an edge list's, and a store's
    // whose values follow its file, in file order.
    const bool by_file = g.format == "edges" || (g.format == "binary" && g.values().is_held());
    edge_value_lines(g, by_file, [&](const char* b, size_t n) { text.append(b, n); });
    return text;
}

uint32_t edge_values_crc32(run_context& ctx, const problem& g) {
    // The values' bits in forward order. What a store keeps, or one value
    // for every edge, takes no pass over the edges.
    const graph_store& G = *g.graph;
    const edge_values& values = g.values();
    const binary_store* store = g.input ? g.input->store.get() : nullptr;
    uint32_t kept = 0;
    if (values.rule == edge_weights::uniform || values.rule == edge_weights::none)
        return repeated_float_crc32(values.at(G, 0), G.m());
    if (store && values.rule == edge_weights::in_degree && store->in_degree_values_crc32(kept)) return kept;
    if (store && values.is_held() && store->values() && values.held.data() == store->values()) return store->values_crc32();
    const uint32_t crc = floats_crc32(ctx, G.m(), [&](uint64_t e) { return values.at(G, e); });
    // A store's rows were read whole for it; a run reads back what it reaches.
    if (store) store->release_pages();
    return crc;
}

}  // namespace quenor
