#include "cli/import_binary.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "core/errors.h"
#include "core/run_context.h"
#include "io/binary_store.h"
#include "io/edge_list.h"
#include "io/graph_file.h"
#include "io/output_paths.h"
#include "io/safe_output.h"
#include "io/store_convert.h"

namespace quenor {

namespace {

const char USAGE[] =
    "Usage: quenor-import --binary [--undirected] [--header skip|edge] <input> <graph store>\n"
    "                     <id map file>\n"
    "\n"
    "Reads the input as --graph reads it (a graph data file, or an edge list whose\n"
    "ids are numbered in order of first appearance; plain or gzip) and writes the\n"
    "binary graph store, which --graph then opens with the same vertices, edges,\n"
    "edge order and values (a third column is kept), and the tab-separated id map.\n"
    "\n"
    "  --undirected  every line is an undirected edge: u v and v u\n"
    "  --header skip the first edge line is a header, whatever it holds\n"
    "  --header edge the first edge line is an edge (the default, as --graph reads)\n"
    "  --threads T   worker threads (0, the default: every core)\n"
    "  --block-bytes B  bytes of input parsed at a time (default 64 MiB): an edge\n"
    "                list is read twice in such blocks, so that memory stays near\n"
    "                the store's size\n";

// The id map's lines "v<TAB>raw id", formatted in blocks on ctx's threads a
// wave at a time (the memory of one wave) and written in order.
void write_id_map(run_context& ctx, const store_parts& parts, safe_output& out) {
    const uint64_t block = 1u << 18, n = parts.n;
    const int wave = std::max(1, ctx.threads() * 2);
    std::vector<std::string> text((size_t)wave);
    for (uint64_t first = 0; first < n; first += block * (uint64_t)wave) {
        ctx.parallel_for(wave, [&](int i, int) {
            std::string& t = text[(size_t)i];
            t.clear();
            const uint64_t b = std::min(n, first + block * (uint64_t)i), e = std::min(n, b + block);
            t.reserve((size_t)(e - b) * 24);
            char line[48];
            for (uint64_t v = b; v < e; ++v) {
                char* at = std::to_chars(line, line + 20, v).ptr;
                *at++ = '\t';
                at = std::to_chars(at, at + 20, parts.raw_ids.empty() ? v : parts.raw_ids[v]).ptr;
                *at++ = '\n';
                t.append(line, (size_t)(at - line));
            }
        });
        for (const std::string& t : text) so_write(out, t);
    }
}

}  // namespace

int import_binary(int argc, char** argv) {
    bool undirected = false;
    header_rule header = header_rule::edge;
    std::vector<const char*> files;
    int threads = 0;
    convert_options conv;
    auto count = [&](const char* flag, const char* v) {
        char* end = nullptr;
        const unsigned long long x = std::strtoull(v, &end, 10);
        if (!*v || *end || v[0] == '-') fail("quenor-import: %s takes a non-negative integer, not \"%s\".\n", flag, v);
        return (uint64_t)x;
    };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--binary") == 0) continue;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if ((std::strcmp(a, "--threads") == 0 || std::strcmp(a, "--block-bytes") == 0) && i + 1 < argc) {
            const uint64_t x = count(a, argv[++i]);
            if (a[2] == 't') threads = (int)std::min<uint64_t>(x, 4096);
            else conv.block_bytes = x;
        } else if (std::strcmp(a, "--undirected") == 0) {
            undirected = true;
        } else if (std::strcmp(a, "--header") == 0 || std::strncmp(a, "--header=", 9) == 0) {
            const char* v = a[8] == '=' ? a + 9 : i + 1 < argc ? argv[++i] : "";
            if (std::strcmp(v, "skip") == 0) header = header_rule::skip;
            else if (std::strcmp(v, "edge") == 0) header = header_rule::edge;
            else fail("quenor-import: --binary takes --header skip or edge, not \"%s\".\n", v);
        } else if (a[0] == '-' && a[1] != '\0') {
            fail("quenor-import: unknown option %s (see --binary --help).\n", a);
        } else {
            files.push_back(a);
        }
    }
    check_file_arguments("quenor-import", files, {"<input>", "<graph store>", "<id map file>"}, "--binary --help");
    const std::string in = files[0], store = files[1], map = files[2];
    check_distinct_files("quenor-import", {{"the input", in, false}, {"the graph store", store, true},
                                           {"the id map", map, true}});

    run_context ctx(threads);
    conv.undirected = undirected;
    store_parts parts;
    try {
        if (!undirected && header == header_rule::edge && in != "-" && looks_like_graph_data_file(in)) {
            std::vector<uint32_t> order;
            graph_read_options opt;
            opt.file_order = &order;
            const std::unique_ptr<graph_store> g = read_graph_data_file(ctx, in, opt);
            parts = parts_from_graph(*g, order);
            parts.from_graph_file = true;
        } else if (header == header_rule::edge && convert_edge_list(ctx, in, conv, &parts)) {
            // Streamed in two passes.
        } else {
            edge_list_options how;
            how.undirected = undirected;
            how.header = header;
            edge_list el = read_edge_list(in, how);
            parts = parts_from_graph(*el.graph, el.file_order);
            if (el.has_values) {
                parts.values.resize(el.values.size());
                for (size_t k = 0; k < el.values.size(); ++k) parts.values[el.file_order[k]] = (float)el.values[k];
            }
            // Ids that are already the vertices need no map in the store.
            bool identity = true;
            for (size_t v = 0; identity && v < el.raw_id.size(); ++v) identity = el.raw_id[v] == v;
            if (!identity) parts.raw_ids = std::move(el.raw_id);
        }
    } catch (const error& e) {
        fail("quenor-import: %s", e.what());
    }
    // The store and the map replace their targets together, once both are
    // written in full, and the counts shown.
    try {
        output_set outs;
        safe_output& store_out = outs.add(store);
        safe_output& map_out = outs.add(map);
        write_binary_store(ctx, store_out, parts);
        so_write(map_out, "new_id\traw_id\n");
        write_id_map(ctx, parts, map_out);
        std::printf("nodes %" PRIu64 "\nedges %zu\n", parts.n, parts.fwd_ids.size());
        check_standard_output("quenor-import");
        outs.commit();
    } catch (const error& e) {
        const char* text = e.what();
        if (std::strncmp(text, "quenor-import: ", 15) == 0) throw;
        fail("quenor-import: %s", text);
    }
    return 0;
}

}  // namespace quenor
