#include "io/graph_generator.h"

#include <Random123/philox.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "io/safe_output.h"

namespace quenor {

namespace {

constexpr uint64_t BLOCK = 1u << 18;  // edges per parallel item

// One edge's draws: four 32-bit words per Philox call.
class edge_draws {
public:
    edge_draws(const r123::Philox4x32::key_type& key, uint64_t k) : key_(key), k_(k) {}
    uint32_t next() {
        if (used_ == 4) {
            r123::Philox4x32 gen;
            r123::Philox4x32::ctr_type c = {{(uint32_t)k_, (uint32_t)(k_ >> 32), call_++, 0u}};
            buf_ = gen(c, key_);
            used_ = 0;
        }
        return buf_.v[used_++];
    }
    double unit() {  // in [0, 1), 53 bits
        const uint64_t hi = next(), lo = next();
        return (double)((hi << 21) ^ (lo >> 11)) * (1.0 / 9007199254740992.0);
    }

private:
    r123::Philox4x32::key_type key_;
    uint64_t k_;
    uint32_t call_ = 0;
    r123::Philox4x32::ctr_type buf_{};
    int used_ = 4;
};

struct edge_source {
    generator_options opt;
    r123::Philox4x32::key_type key{};
    uint32_t ta = 0, tab = 0, tabc = 0;  // R-MAT thresholds on a 32-bit draw
    double cl_alpha = 0, cl_top = 0;     // Chung–Lu: 1 - 1/(exponent-1) and (n+1)^that - 1

    explicit edge_source(const generator_options& o) : opt(o) {
        key = {{(uint32_t)o.seed, (uint32_t)(o.seed >> 32) ^ (0x9e3779b9u * (1u + (uint32_t)o.kind))}};
        auto th = [](double p) { return p >= 1.0 ? UINT32_MAX : (uint32_t)std::floor(p * 4294967296.0); };
        ta = th(o.a), tab = th(o.a + o.b), tabc = th(o.a + o.b + o.c);
        const double n1 = std::ldexp(1.0, o.log2_nodes) + 1.0;
        cl_alpha = 1.0 - 1.0 / (o.exponent - 1.0);
        cl_top = cl_alpha == 0.0 ? std::log(n1) : std::pow(n1, cl_alpha) - 1.0;
    }
    uint32_t chung_lu_vertex(edge_draws& d) const {
        // Inverse of the continuous law x^(-1/(exponent-1)) on [1, n+1).
        const double r = d.unit();
        const double x = cl_alpha == 0.0 ? std::exp(r * cl_top) : std::pow(1.0 + r * cl_top, 1.0 / cl_alpha);
        const uint64_t n = 1ull << opt.log2_nodes;
        const uint64_t i = x < 1.0 ? 0 : (uint64_t)x - 1;
        return (uint32_t)std::min(i, n - 1);
    }
    void edge(uint64_t k, uint32_t& u, uint32_t& v) const {
        edge_draws d(key, k);
        const uint32_t mask = (uint32_t)((1ull << opt.log2_nodes) - 1);
        switch (opt.kind) {
        case generator_kind::rmat:
            u = v = 0;
            for (int l = 0; l < opt.log2_nodes; ++l) {
                const uint32_t r = d.next();
                const uint32_t bu = r >= tab, bv = (r >= ta && r < tab) || r >= tabc;
                u = (u << 1) | bu, v = (v << 1) | bv;
            }
            return;
        case generator_kind::er:
            u = d.next() & mask, v = d.next() & mask;
            return;
        case generator_kind::chung_lu:
            u = chung_lu_vertex(d), v = chung_lu_vertex(d);
            return;
        }
    }
};

void check_options(const generator_options& o) {
    if (o.log2_nodes < 1 || o.log2_nodes > 31) fail("--log2-nodes: %d is not in 1..31.\n", o.log2_nodes);
    if (o.edges == 0 || o.edges > (1ull << 36)) fail("--edges: %llu is not in 1..2^36.\n", (unsigned long long)o.edges);
    if (o.kind == generator_kind::rmat &&
        !(o.a >= 0 && o.b >= 0 && o.c >= 0 && o.a + o.b + o.c <= 1.0 + 1e-12))
        fail("--a, --b, --c: %g, %g, %g are no R-MAT probabilities (each >= 0, a + b + c <= 1).\n", o.a, o.b, o.c);
    if (o.kind == generator_kind::chung_lu && !(o.exponent > 1.0 && std::isfinite(o.exponent)))
        fail("--exponent: %g is not above 1.\n", o.exponent);
}

}  // namespace

uint64_t generation_bytes(const generator_options& o, bool store) {
    const uint64_t n = 1ull << std::min(o.log2_nodes, 40), m = o.edges;
    const uint64_t rows = 8 * (n + 1) + 4 * m;
    return rows + (store ? rows : 8 * n);
}

void check_fits_graph_text(const generator_options& o) {
    check_options(o);
    if (o.edges > (uint64_t)INT32_MAX)
        fail("--edges: %llu edges are more than a graph data file holds (at most %d); write the store with "
             "--binary.\n",
             (unsigned long long)o.edges, INT32_MAX);
    if (o.log2_nodes > 30)
        fail("--log2-nodes: 2^%d vertices are more than a graph data file holds (at most %d); write the store with "
             "--binary.\n",
             o.log2_nodes, INT32_MAX);
}

namespace {

template <typename F>
void for_blocks(run_context& ctx, uint64_t m, F f) {
    const uint64_t blocks = (m + BLOCK - 1) / BLOCK;
    ctx.parallel_for((int)blocks, [&](int b, int) {
        const uint64_t lo = (uint64_t)b * BLOCK;
        f(lo, std::min(m, lo + BLOCK));
    });
}

}  // namespace

void generated_edge(const generator_options& opt, uint64_t k, uint32_t& u, uint32_t& v) {
    check_options(opt);
    edge_source(opt).edge(k, u, v);
}

store_parts generate_graph(run_context& ctx, const generator_options& opt) {
    check_options(opt);
    const edge_source src(opt);
    const uint64_t n = 1ull << opt.log2_nodes, m = opt.edges;
    store_parts p;
    p.n = n;
    p.from_graph_file = true;
    // Pass 1: out-degrees.
    p.fwd_off.assign(n + 1, 0);
    uint64_t* deg = p.fwd_off.data() + 1;
    for_blocks(ctx, m, [&](uint64_t lo, uint64_t hi) {
        for (uint64_t k = lo; k < hi; ++k) {
            uint32_t u = 0, v = 0;
            src.edge(k, u, v);
            __atomic_fetch_add(&deg[u], 1, __ATOMIC_RELAXED);
        }
    });
    for (uint64_t u = 0; u < n; ++u) p.fwd_off[u + 1] += p.fwd_off[u];
    // Pass 2: targets into their runs (in any order), then each run sorted,
    // which makes the rows independent of the threads.
    p.fwd_ids.resize(m);
    {
        std::vector<uint64_t> fill(p.fwd_off.begin(), p.fwd_off.end() - 1);
        for_blocks(ctx, m, [&](uint64_t lo, uint64_t hi) {
            for (uint64_t k = lo; k < hi; ++k) {
                uint32_t u = 0, v = 0;
                src.edge(k, u, v);
                p.fwd_ids[__atomic_fetch_add(&fill[u], 1, __ATOMIC_RELAXED)] = v;
            }
        });
    }
    const uint64_t chunk = 1u << 12;
    ctx.parallel_for((int)((n + chunk - 1) / chunk), [&](int c, int) {
        const uint64_t lo = (uint64_t)c * chunk, hi = std::min(n, lo + chunk);
        for (uint64_t u = lo; u < hi; ++u)
            std::sort(p.fwd_ids.begin() + (ptrdiff_t)p.fwd_off[u], p.fwd_ids.begin() + (ptrdiff_t)p.fwd_off[u + 1]);
    });
    return p;
}

void write_graph_text(run_context& ctx, const std::string& path, const store_parts& p) {
    if (p.n > (uint64_t)INT32_MAX || p.fwd_ids.size() > (uint64_t)INT32_MAX)
        fail("%s: a graph data file holds fewer than 2^31 vertices and edges.\n", path.c_str());
    safe_output so;
    if (!so_open(so, path)) fail("%s: cannot write the graph.\n", path.c_str());
    bool ok = std::fprintf(so.f, "%llu %zu\n", (unsigned long long)p.n, p.fwd_ids.size()) > 0;
    // Rounds of chunks formatted in parallel, written in order.
    const uint64_t chunk = 1u << 14, n = p.n;
    const uint64_t chunks = (n + chunk - 1) / chunk;
    const uint64_t round = 64;
    std::vector<std::string> buf(round);
    for (uint64_t r0 = 0; r0 < chunks; r0 += round) {
        const uint64_t cnt = std::min(round, chunks - r0);
        ctx.parallel_for((int)cnt, [&](int i, int) {
            std::string& s = buf[(size_t)i];
            s.clear();
            char line[32];
            const uint64_t lo = (r0 + (uint64_t)i) * chunk, hi = std::min(n, lo + chunk);
            for (uint64_t u = lo; u < hi; ++u) {
                // The source's digits once per run.
                char us[16];
                int ul = 0;
                for (uint64_t x = u;; x /= 10) {
                    us[ul++] = (char)('0' + x % 10);
                    if (x < 10) break;
                }
                for (uint64_t e = p.fwd_off[u + 1]; e > p.fwd_off[u];) {
                    uint32_t v = p.fwd_ids[--e];
                    int len = 0;
                    for (int j = ul - 1; j >= 0; --j) line[len++] = us[j];
                    line[len++] = ' ';
                    char vs[16];
                    int vl = 0;
                    do {
                        vs[vl++] = (char)('0' + v % 10);
                        v /= 10;
                    } while (v);
                    while (vl) line[len++] = vs[--vl];
                    line[len++] = '\n';
                    s.append(line, (size_t)len);
                }
            }
        });
        for (uint64_t i = 0; i < cnt; ++i) ok = ok && std::fwrite(buf[i].data(), 1, buf[i].size(), so.f) == buf[i].size();
    }
    if (!ok) fail("%s: cannot write the graph (%s).\n", path.c_str(), std::strerror(errno));
    so_commit(so);
}

}  // namespace quenor
