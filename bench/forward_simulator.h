// The yardstick for lazy IC sampling: a plain forward simulator as peer
// influence-maximization codes write it. Adjacency arrays (CSR), a queue,
// one C-library rand() per scanned edge, an edge kept when that draw is below
// p·RAND_MAX; visited flags are cleared through the queue after each run.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace plain {

struct csr_graph {
    int n = 0;
    std::vector<unsigned> off;  // out-edges of u: dst[off[u] .. off[u+1])
    std::vector<int> dst;
};

// A graph data file: a header "N M", then M pairs "u v". Empty on failure.
inline csr_graph read_graph(const std::string& path) {
    csr_graph g;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return g;
    int n = 0, m = 0;
    if (std::fscanf(f, "%d%d", &n, &m) != 2 || n <= 0 || m < 0) {
        std::fclose(f);
        return g;
    }
    std::vector<int> src((size_t)m), dst((size_t)m);
    for (int i = 0; i < m; ++i)
        if (std::fscanf(f, "%d%d", &src[(size_t)i], &dst[(size_t)i]) != 2) {
            std::fclose(f);
            return g;
        }
    std::fclose(f);
    g.n = n;
    g.off.assign((size_t)n + 1, 0);
    for (int u : src) ++g.off[(size_t)u + 1];
    for (int u = 0; u < n; ++u) g.off[(size_t)u + 1] += g.off[(size_t)u];
    std::vector<unsigned> fill(g.off.begin(), g.off.end() - 1);
    g.dst.resize((size_t)m);
    for (int i = 0; i < m; ++i) g.dst[fill[(size_t)src[(size_t)i]]++] = dst[(size_t)i];
    return g;
}

class simulator {
public:
    simulator(const csr_graph& g, double p) : g_(g), limit_(p * RAND_MAX), visited_((size_t)g.n, 0), queue_((size_t)g.n) {}

    // The number of vertices one IC run from the seeds activates.
    int run(const std::vector<int>& seeds) {
        int rear = 0;
        for (int s : seeds) {
            visited_[(size_t)s] = 1;
            queue_[(size_t)rear++] = s;
        }
        for (int head = 0; head < rear; ++head) {
            const int u = queue_[(size_t)head];
            for (unsigned e = g_.off[(size_t)u]; e < g_.off[(size_t)u + 1]; ++e) {
                const int v = g_.dst[e];
                if (std::rand() < limit_ && !visited_[(size_t)v]) {
                    visited_[(size_t)v] = 1;
                    queue_[(size_t)rear++] = v;
                }
            }
        }
        for (int i = 0; i < rear; ++i) visited_[(size_t)queue_[(size_t)i]] = 0;
        return rear;
    }

private:
    const csr_graph& g_;
    double limit_;
    std::vector<char> visited_;
    std::vector<int> queue_;
};

// The `count` vertices of highest out-degree (the lowest id among equals).
inline std::vector<int> top_out_degree(const csr_graph& g, int count) {
    std::vector<int> ids((size_t)g.n);
    for (int v = 0; v < g.n; ++v) ids[(size_t)v] = v;
    auto deg = [&](int v) { return g.off[(size_t)v + 1] - g.off[(size_t)v]; };
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) { return deg(a) > deg(b); });
    ids.resize((size_t)std::min(count, g.n));
    return ids;
}

}  // namespace plain
