// Fuzzes the text readers a research front end uses on any --graph: the
// format check (graph data file or edge list) and the edge-list reader,
// through the one opened input. The first byte chooses the reading (header
// rule, undirected, values kept); the rest is the file. A list that is read
// must hold what its lines said: ids in order of first appearance, rows that
// cover the edges, one file position for each edge.
#include <algorithm>
#include <vector>

#include "core/run_context.h"
#include "fuzz_common.h"
#include "io/edge_list.h"
#include "io/graph_input.h"

using namespace quenor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t how = data[0];
    fuzz_write("g.txt", data + 1, size - 1);
    edge_list_options opt;
    opt.header = how % 3 == 0 ? header_rule::edge : how % 3 == 1 ? header_rule::skip : header_rule::detect;
    opt.undirected = (how >> 2) & 1;
    opt.values = (how >> 3) & 1;
    opt.unit_values = (how >> 4) & 1;
    opt.tally = (how >> 5) & 1;
    try {
        const graph_input in("g.txt");
        (void)looks_like_graph_data_file(in);
        const edge_list el = read_edge_list(in, opt);
        const graph_store& g = *el.graph;
        FUZZ_CHECK(g.size > 0 && g.edge_n > 0);
        FUZZ_CHECK(el.raw_id.size() == (size_t)g.size);
        FUZZ_CHECK(g.off.size() == (size_t)g.size + 1 && g.off[0] == 0 && g.off[(size_t)g.size] == (uint32_t)g.edge_n);
        for (int v = 0; v < g.size; ++v) FUZZ_CHECK(g.off[(size_t)v] <= g.off[(size_t)v + 1]);
        for (uint32_t t : g.target) FUZZ_CHECK(t < (uint32_t)g.size);
        // The file order is a permutation of the edge positions.
        FUZZ_CHECK(el.file_order.size() == g.m());
        std::vector<bool> seen(g.m(), false);
        for (uint32_t p : el.file_order) {
            FUZZ_CHECK(p < g.m() && !seen[p]);
            seen[p] = true;
        }
        if (el.has_values) FUZZ_CHECK(el.values.size() == g.m());
        // Distinct raw ids.
        std::vector<uint64_t> ids = el.raw_id;
        std::sort(ids.begin(), ids.end());
        FUZZ_CHECK(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    } catch (const error& e) {
        fuzz_rejection(e);
    }
    fuzz_clear_dir();
    return 0;
}
