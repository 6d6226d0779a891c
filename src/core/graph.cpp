/*
 * Creates edgeless graphs and credits the nominal bytes of graphs and seed lists.
 */
#include "core/graph.h"

#include "core/accounting.h"

namespace quenor {

graph_store* empty_graph(int n) {
    graph_store* g = new graph_store();
    g->size = n;
    // All n + 1 offsets are 0, so every vertex owns an empty run.
    g->off.assign((size_t)n + 1, 0);
    return g;
}

void graph_credit(accounting& acct, const graph_store& g) {
    // Credited record by record, because each subtraction rounds.
    acct.credit_repeat(12, (uint64_t)g.size + edge_records(&g));
    acct.credit(12u * (uint32_t)g.size + 12u);
}

void credit_seed_list(accounting& acct, size_t seeds) {
    acct.credit_repeat(8, seeds);
    acct.credit(16);
}

void release_seeds(accounting& acct, seed_list* seeds) {
    credit_seed_list(acct, seeds->ids.size());
    delete seeds;
}

}  // namespace quenor
