#include "core/graph.h"

#include "core/accounting.h"

namespace quenor {

graph_store* empty_graph(int n) {
    graph_store* g = new graph_store();
    g->size = n;
    g->off.assign((size_t)n + 1, 0);
    return g;
}

void graph_credit(accounting& acct, const graph_store& g) {
    acct.credit_repeat(12, (uint64_t)g.size + edge_records(&g));
    acct.credit(12u * (uint32_t)g.size + 12u);
}

s_list_t* s_list_new() { return new s_list_t(); }

void s_list_push_back(s_list_t* l, int id) {
    l->ids.push_back(id);
    ++l->size;
}

void s_list_push_front(s_list_t* l, int id) {
    l->ids.insert(l->ids.begin(), id);
    ++l->size;
}

void s_list_pop_back(s_list_t* l) {
    l->ids.pop_back();
    --l->size;
}

void release_seed_list(accounting& acct, s_list_t* s_list_v) {
    acct.credit_repeat(8, s_list_v->ids.size());
    acct.credit(16);
    delete s_list_v;
}

}  // namespace quenor
