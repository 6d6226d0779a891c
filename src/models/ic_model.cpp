// The Independent Cascade model: a sample keeps each edge with its
// probability, and the seeds' spread is their reach over the kept edges.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/draw_kernels.h"
#include "core/random.h"
#include "models/diffusion.h"
#include "models/lazy_diffusion.h"
#include "models/model.h"
#include "models/model_registry.h"
#include "models/realization.h"
#include "models/rr_sets.h"
#include "models/sample_runner.h"

namespace quenor {

namespace {

bool parse_setting(const std::string& name, weight_setting& w) {
    if (name == "levels") return w = weight_setting{edge_weights::ic_levels}, true;
    if (name == "wc") return w = weight_setting{edge_weights::in_degree}, true;
    if (name == "trivalency") return w = weight_setting{edge_weights::trivalency}, true;
    if (name == "column") return w = weight_setting{edge_weights::column}, true;
    return parse_uniform_setting(name, w);
}

// The levels are what Quenor 1's model 1 draws.
bool keeps_c_library_stream(const weight_setting& w) { return w.rule == edge_weights::ic_levels; }

// Any probabilities in [0, 1] will do; loading has checked them.
void check_weights(const graph_store&, const edge_values&, const std::string&, const uint64_t*) {}

uint64_t draws_per_sample(const graph_store& g) { return g.m(); }

void prepare(model_state& state) { prepare_live_edges(state); }

struct sample_outcome {
    int count;      // vertices reached
    uint64_t kept;  // edges the sample keeps
};

// The outcomes of the estimate a worker slot is running, by sample.
struct ic_outcomes {
    std::vector<sample_outcome> by_sample;
    std::vector<uint64_t> kept;  // lazy samples
};

void sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                    std::vector<int>& counts) {
    const std::size_t n = (std::size_t)model.graph.size, m = model.graph.m();
    const int samples = std::max(sample_n, 0);
    std::vector<sample_outcome>& out = ctx.scratch<ic_outcomes>().by_sample;
    if (out.size() < (std::size_t)samples) out.resize((std::size_t)samples);
    counts.resize((std::size_t)samples);
    const draw_isa path = best_draw_isa();
    run_work_items(ctx, work_plan{samples, m, n + m, {results_in(out)}}, [&](run_context& task, int k) {
        sample_outcome& o = out[(std::size_t)k];
        o.count = ic_sample_reach(task, model, seeds, path, &o.kept);
        // Into the chunk's log: replayed in order while later chunks still run.
        account_ic_iteration(task.acct, (uint32_t)n, o.kept);
    });
    for (int k = 0; k < samples; ++k) counts[(std::size_t)k] = out[(std::size_t)k].count;
}

void lazy_sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                         std::vector<int>& counts) {
    const sample_stream_key s = next_sample_stream(ctx, model);
    const std::size_t n = (std::size_t)model.graph.size, m = model.graph.m();
    const int samples = std::max(sample_n, 0);
    counts.resize((std::size_t)samples);
    std::vector<uint64_t>& kept = ctx.scratch<ic_outcomes>().kept;
    if (kept.size() < (std::size_t)samples) kept.resize((std::size_t)samples);
    // Nothing is drawn from the run's generator; n + m bounds a sample's work.
    const work_plan plan{samples, 0, n + m, {results_in(counts), results_in(kept)}};
    // Each worker slot's scratch, looked up once rather than per sample.
    std::vector<lazy_workspace*> by_worker((std::size_t)std::max(ctx.threads(), ctx.worker() + 1), nullptr);
    run_work_items(ctx, plan, [&](run_context& task, int k) {
        lazy_workspace*& ws = by_worker[(std::size_t)task.worker()];
        if (!ws) ws = &lazy_scratch(task);
        counts[(std::size_t)k] = lazy_ic_reach(*ws, model, s, (uint32_t)k, seeds, &kept[(std::size_t)k]);
    });
    // A lazy sample holds no sampled graph: the estimate is accounted as one
    // iteration over the largest, the sample that examined and kept the most
    // edges.
    if (samples > 0)
        account_ic_iteration(ctx.acct, (uint32_t)n, *std::max_element(kept.begin(), kept.begin() + samples));
}

// A draw keeps an edge when below its limit; a limit of 2^31 keeps it always.
constexpr uint32_t CERTAIN = 2147483648u;

// 1 / ln(1 - p) for the keep limit `lim`: a jump over the edges of one
// probability is floor(ln U * scale) for U uniform in (0, 1].
double jump_scale_of(uint32_t lim) {
    if (lim == 0 || lim >= CERTAIN) return 0.0;
    return 1.0 / std::log1p(-(double)lim / 2147483648.0);
}

// Degrees up to this get a table of the count of kept in-edges, where it
// has at most KEPT_COUNTS entries (a mean count of about 20 at most).
constexpr std::size_t KEPT_DEGREES = 4096, KEPT_COUNTS = 48;
// kept_head[4d .. 4d + 3]: the first four thresholds of degree d's row,
// or UNTABLED first for a degree that jumps or keeps every edge; a row
// whose last is NO_DRAW gives its count whatever the draw, and the search
// takes none for it (in-degree 0, a keep limit of 0, one certain in-edge):
// the commonest of those degrees cost no branch of their own. Both are
// above every 31-bit draw.
constexpr uint32_t UNTABLED = UINT32_MAX, NO_DRAW = CERTAIN + 1;

// The kept-count tables (reverse_graph::kept_at) of in-degrees 1 .. most,
// a vertex of in-degree d keeping each edge with keep_of(d) / 2^31.
template <typename KeepOf>
void kept_count_tables(std::size_t most, KeepOf keep_of, reverse_graph& rev) {
    most = std::min(most, KEPT_DEGREES);
    rev.kept_at.assign(most + 2, 0);
    rev.kept_head.assign(4 * (most + 1), UNTABLED);
    const uint32_t none_kept[4] = {CERTAIN, CERTAIN, CERTAIN, NO_DRAW}, one_kept[4] = {0, CERTAIN, CERTAIN, NO_DRAW};
    std::copy(none_kept, none_kept + 4, rev.kept_head.begin());
    rev.kept_cdf.clear();
    std::vector<uint32_t> row;
    for (std::size_t d = 1; d <= most; ++d) {
        rev.kept_at[d] = (uint32_t)rev.kept_cdf.size();
        rev.kept_at[d + 1] = rev.kept_at[d];
        const uint32_t lim = keep_of(d);
        if (lim == 0 || (lim >= CERTAIN && d == 1))
            std::copy(lim ? one_kept : none_kept, (lim ? one_kept : none_kept) + 4, rev.kept_head.begin() + 4 * (std::ptrdiff_t)d);
        if (lim == 0 || lim >= CERTAIN) continue;  // no draw at all
        const double p = (double)lim / 2147483648.0;
        double pmf = std::pow(1.0 - p, (double)d), cdf = 0.0;
        row.clear();
        // Up to the count whose tail is below 2^-33 (or all d).
        for (std::size_t k = 0; k < d && row.size() < KEPT_COUNTS; ++k) {
            cdf += pmf;
            if (cdf >= 1.0 - 0x1p-33) break;
            row.push_back((uint32_t)std::min(cdf * 2147483648.0, 2147483647.0));
            pmf *= (double)(d - k) / (double)(k + 1) * p / (1.0 - p);
        }
        if (row.size() == KEPT_COUNTS || pmf == 0.0) continue;  // too many counts: jumps
        row.resize((row.size() + 3) / 4 * 4 + (row.empty() ? 4 : 0), 2147483648u);
        rev.kept_cdf.insert(rev.kept_cdf.end(), row.begin(), row.end());
        rev.kept_at[d + 1] = (uint32_t)rev.kept_cdf.size();
        std::copy(row.begin(), row.begin() + 4, rev.kept_head.begin() + 4 * (std::ptrdiff_t)d);
    }
}

std::size_t most_in_degree(const reverse_graph& rev, std::size_t n) {
    uint32_t most = 0;
    for (std::size_t v = 0; v < n; ++v) most = std::max(most, rev.off[v + 1] - rev.off[v]);
    return most;
}

// The jump scale of each in-degree whose keep limit is tabled.
void degree_scales(run_context& ctx, const model_state& model, reverse_graph& rev) {
    const std::vector<uint32_t>& keep = model.keep.by_degree;
    rev.by_degree_keep = keep.data();
    rev.by_degree_scale.assign(keep.size(), 0.0);
    const int parts = (int)std::min<std::size_t>((std::size_t)ctx.threads(), keep.size() / 4096 + 1);
    ctx.parallel_for(parts, [&](int k, int) {
        for (std::size_t d = keep.size() * (std::size_t)k / (std::size_t)parts;
             d < keep.size() * (std::size_t)(k + 1) / (std::size_t)parts; ++d)
            if (keep[d]) rev.by_degree_scale[d] = jump_scale_of(keep[d]);
    });
    if (!keep.empty()) kept_count_tables(keep.size() - 1, [&](std::size_t d) { return keep[d]; }, rev);
}

// Limits of their own: each vertex's in-edges ordered by falling keep limit
// (sources in forward order among equals), so that the search can jump over
// runs of equal probability and thin the rest.
void sorted_in_edges(run_context& ctx, const model_state& model, reverse_graph& rev) {
    const std::size_t n = (std::size_t)model.graph.size, m = model.graph.m();
    const std::vector<uint32_t> edge_of = in_edge_positions(ctx, model.graph);
    const uint32_t* keep = model.keep.per_edge.data();
    rev.live.resize(m);
    rev.jump_scale.assign(n, 0.0);
    const int parts = (int)std::min<std::size_t>((std::size_t)ctx.threads() * 4, n / 4096 + 1);
    // Parts of about equal edge counts: in-degrees can be very uneven.
    std::vector<std::size_t> first((std::size_t)parts + 1, n);
    for (int k = 0; k < parts; ++k)
        first[(std::size_t)k] = (std::size_t)(std::lower_bound(rev.off, rev.off + n,
                                                               (uint32_t)((uint64_t)m * (uint64_t)k / (uint64_t)parts)) -
                                              rev.off);
    ctx.parallel_for(parts, [&](int k, int) {
        for (std::size_t v = first[(std::size_t)k]; v < first[(std::size_t)k + 1]; ++v) {
            const uint32_t a = rev.off[v], b = rev.off[v + 1];
            bool sorted = true;
            for (uint32_t e = a; e < b; ++e) {
                rev.live[e] = live_in_edge{rev.src[e], keep[edge_of[e]]};
                if (e > a && rev.live[e].keep > rev.live[e - 1].keep) sorted = false;
            }
            if (!sorted)
                std::stable_sort(rev.live.begin() + a, rev.live.begin() + b,
                                 [](const live_in_edge& x, const live_in_edge& y) { return x.keep > y.keep; });
            if (b > a) rev.jump_scale[v] = jump_scale_of(rev.live[a].keep);
        }
    });
}

// What the search reads: the state's keep limits, by the form they take.
void reverse_values(run_context& ctx, const model_state& model, reverse_graph& rev) {
    using form = edge_param<uint32_t>::form;
    switch (model.keep.kind) {
    case form::per_edge: return sorted_in_edges(ctx, model, rev);
    case form::by_in_degree: return degree_scales(ctx, model, rev);
    default:
        rev.same_keep = model.keep.same;
        rev.same_scale = jump_scale_of(rev.same_keep);
        kept_count_tables(most_in_degree(rev, (std::size_t)model.graph.size), [&](std::size_t) { return rev.same_keep; },
                          rev);
    }
}

// The keep limit and jump scale of a vertex by its in-degree: the same for
// every vertex, or the table's.
struct same_keep {
    uint32_t keep;
    double scale;
    void operator()(uint64_t, uint32_t& lim, double& sc) const { lim = keep, sc = scale; }
};
struct keep_by_degree {
    const uint32_t* keep;
    const double* scale;
    void operator()(uint64_t d, uint32_t& lim, double& sc) const { lim = keep[d], sc = scale[d]; }
};

// The search below over rows where all of a vertex's in-edges share one
// keep limit: a jump lands on an edge that is kept, with no draw of its own,
// so the draws and the set are those of the sorted rows.
template <typename KeepOf, typename Stream>
void search_one_limit_rows(const uint32_t* off, const uint32_t* src, uint32_t rounds, KeepOf keep_of, Stream& s,
                           rr_marks& sc, std::vector<int>& out, std::size_t start) {
    const uint8_t gen = sc.gen;
    uint8_t* seen = sc.seen.data();
    search_depth depth(rounds, start);
    for (std::size_t q = start; q < out.size() && depth.searches(q, out.size()); ++q) {
        const std::size_t v = (std::size_t)out[q];
        uint64_t e = off[v];
        const uint64_t end = off[v + 1];
        if (e == end) continue;
        uint32_t lim;
        double scale;
        keep_of(end - e, lim, scale);
        if (lim >= CERTAIN) {
            for (; e < end; ++e) {
                const uint32_t u = src[e];
                if (seen[u] != gen) seen[u] = gen, out.push_back((int)u);
            }
            continue;
        }
        if (lim == 0) continue;
        for (;;) {
            const double jump = std::floor(std::log(((double)s.next() + 1.0) * (1.0 / 2147483648.0)) * scale);
            if (jump >= (double)(end - e)) break;
            e += (uint64_t)jump;
            const uint32_t u = src[e];
            if (seen[u] != gen) seen[u] = gen, out.push_back((int)u);
            if (++e >= end) break;
        }
    }
}

// The in-edges of a reached vertex, each kept with its probability, at the
// cost of about one draw per kept edge: over edges by falling probability, a
// geometric jump at the probability q of the next edge lands on edge i, which
// is kept with p_i / q (surely when p_i = q, with no draw when its source is
// already in the set); each edge is thus kept with p_i, independently.
template <typename Stream, typename Out>
void search_per_edge_limits(const reverse_graph& rev, Stream& s, rr_marks& sc, Out& out, std::size_t start) {
    const uint8_t gen = sc.gen;
    uint8_t* seen = sc.seen.data();
    const live_in_edge* in = rev.live.data();
    search_depth depth(rev.rounds, start);
    for (std::size_t q = start; q < out.size() && depth.searches(q, out.size()); ++q) {
        const int v = out[q];
        uint32_t e = rev.off[(std::size_t)v];
        const uint32_t end = rev.off[(std::size_t)v + 1];
        double scale = rev.jump_scale[(std::size_t)v];
        while (e < end) {
            const uint32_t lim = in[e].keep;
            if (lim >= CERTAIN) {
                for (; e < end && in[e].keep >= CERTAIN; ++e) {
                    const int u = (int)in[e].src;
                    if (seen[u] != gen) seen[u] = gen, out.push_back(u);
                }
                if (e < end) scale = jump_scale_of(in[e].keep);
                continue;
            }
            if (lim == 0) break;
            // Jumps at probability lim until an edge of a lower one is passed.
            for (;;) {
                const double jump = std::floor(std::log(((double)s.next() + 1.0) * (1.0 / 2147483648.0)) * scale);
                if (jump >= (double)(end - e)) {
                    e = end;
                    break;
                }
                e += (uint32_t)jump;
                const uint32_t k = in[e].keep;
                const int u = (int)in[e].src;
                if (seen[u] != gen && (k == lim || (uint64_t)s.next() * lim < ((uint64_t)k << 31))) {
                    seen[u] = gen;
                    out.push_back(u);
                }
                if (++e >= end) break;
                if (in[e].keep != lim) {
                    scale = jump_scale_of(in[e].keep);
                    break;
                }
            }
        }
    }
}

void rr_search(const reverse_graph& rev, item_stream& s, rr_marks& sc, std::vector<int>& out, std::size_t start) {
    if (!rev.live.empty()) return search_per_edge_limits(rev, s, sc, out, start);
    if (rev.by_degree_keep)
        return search_one_limit_rows(rev.off, rev.src, rev.rounds,
                                     keep_by_degree{rev.by_degree_keep, rev.by_degree_scale.data()}, s, sc, out, start);
    search_one_limit_rows(rev.off, rev.src, rev.rounds, same_keep{rev.same_keep, rev.same_scale}, s, sc, out, start);
}

// Where a search over counted rows stands: its stream and the end of its set.
struct counted_search {
    light_stream s;
    std::size_t end;
};

// Written whether new or not, kept when new: no branch to mispredict
// (the buffer has room for one more than every vertex).
inline void take(int* ids, std::size_t& end, uint8_t* seen, uint8_t gen, uint32_t u) {
    ids[end] = (int)u;
    end += seen[u] != gen;
    seen[u] = gen;
}

// The rarer rows of the search below, out of its loop so that the loop
// keeps its values in registers: k of the d in-edges from e, k at least
// two and below d, drawn as distinct positions by rejection (y: the first
// position's draw).
[[gnu::noinline]] counted_search take_distinct(counted_search at, uint32_t k, uint32_t y, uint32_t e, uint32_t d,
                                                const uint32_t* src, int* ids, uint8_t* seen, uint8_t gen) {
    uint32_t picked[KEPT_COUNTS];
    for (uint32_t j = 0; j < k;) {
        const uint32_t pos = (uint32_t)(((uint64_t)y * d) >> 32);
        y = (uint32_t)(at.s.next64() >> 32);
        bool again = false;
        for (uint32_t i = 0; i < j; ++i) again |= picked[i] == pos;
        if (again) continue;
        picked[j++] = pos;
        take(ids, at.end, seen, gen, src[e + pos]);
    }
    return at;
}

// A row with no table: every edge kept, or geometric jumps at the keep
// limit's scale.
template <typename KeepOf>
[[gnu::noinline]] counted_search untabled_row(counted_search at, KeepOf keep_of, uint32_t e, uint32_t d,
                                               const uint32_t* src, int* ids, uint8_t* seen, uint8_t gen) {
    uint32_t lim;
    double scale;
    keep_of(d, lim, scale);
    if (lim == 0) return at;
    if (lim >= CERTAIN) {
        for (uint32_t i = 0; i < d; ++i) take(ids, at.end, seen, gen, src[e + i]);
        return at;
    }
    for (uint64_t i = e, stop = (uint64_t)e + d;;) {
        const double jump = std::floor(std::log(((double)at.s.next() + 1.0) * (1.0 / 2147483648.0)) * scale);
        if (jump >= (double)(stop - i)) break;
        i += (uint64_t)jump;
        take(ids, at.end, seen, gen, src[i]);
        if (++i >= stop) break;
    }
    return at;
}

// The search over rows of one keep limit with the kept-count tables: a
// vertex of a tabled degree d draws its count K of kept in-edges, then K
// distinct of them uniformly (the kept edges of independent coin flips of
// one probability are such a set); other degrees jump as above. With a
// deadline the queue's waves are counted (Deep), else not at all.
template <bool Deep, typename KeepOf>
void search_counted_rows(const reverse_graph& rev, KeepOf keep_of, light_stream& stream, rr_marks& sc,
                         set_buffer& out, std::size_t start) {
    // The stream's state in a register: a mark's byte store might alias it.
    light_stream s = stream;
    const uint32_t* off = rev.off;
    const uint32_t* src = rev.src;
    const uint32_t* at = rev.kept_at.data();
    const uint32_t* head = rev.kept_head.data();
    const uint32_t* cdf = rev.kept_cdf.data();
    const std::size_t tabled = rev.kept_at.empty() ? 0 : rev.kept_at.size() - 1;
    uint8_t* seen = sc.seen.data();
    const uint8_t gen = sc.gen;
    int* ids = out.ids;
    std::size_t end = out.end;
    search_depth depth(rev.rounds, start);
    for (std::size_t q = start; q < end; ++q) {
        if (Deep && !depth.searches(q, end)) break;
        const std::size_t v = (std::size_t)ids[q];
        const uint32_t e = off[v], d = off[v + 1] - e;
        const uint32_t* c = head + 4 * (std::size_t)d;
        if (d >= tabled || c[0] == UNTABLED) {  // jumps, or every edge kept
            if (d == 0) continue;
            const counted_search now = untabled_row(counted_search{s, end}, keep_of, e, d, src, ids, seen, gen);
            s = now.s, end = now.end;
            continue;
        }
        const uint64_t r = s.next64_if(c[3] != NO_DRAW);
        const uint32_t x = (uint32_t)r >> 1;
        uint32_t k = (x >= c[0]) + (x >= c[1]) + (x >= c[2]) + (x >= c[3]);
        const uint32_t y = (uint32_t)(r >> 32);  // the first position's draw
        if (k == 0) continue;
        if (k == 1) {
            take(ids, end, seen, gen, src[e + (uint32_t)(((uint64_t)y * d) >> 32)]);
            continue;
        }
        if (k == 4)
            for (const uint32_t counts = at[d + 1] - at[d]; k < counts && x >= cdf[at[d] + k];) ++k;
        if (k >= d) {
            for (uint32_t i = 0; i < d; ++i) take(ids, end, seen, gen, src[e + i]);
            continue;
        }
        const counted_search now = take_distinct(counted_search{s, end}, k, y, e, d, src, ids, seen, gen);
        s = now.s, end = now.end;
    }
    out.end = end;
    stream = s;
}

template <typename KeepOf>
void search_counted_rows(const reverse_graph& rev, KeepOf keep_of, light_stream& s, rr_marks& sc, set_buffer& out,
                         std::size_t start) {
    if (rev.rounds == NO_DEADLINE)
        search_counted_rows<false>(rev, keep_of, s, sc, out, start);
    else
        search_counted_rows<true>(rev, keep_of, s, sc, out, start);
}

// The residual graph's influenced users are marked seen: no search enters
// them, and the other edges keep their probabilities.
std::size_t residual_rr_search(const reverse_graph& rev, const residual_mask&, light_stream& s, rr_marks& marks,
                               int* ids, std::size_t start, std::size_t end) {
    set_buffer out{ids, end};
    if (!rev.live.empty())
        search_per_edge_limits(rev, s, marks, out, start);
    else if (rev.by_degree_keep)
        search_counted_rows(rev, keep_by_degree{rev.by_degree_keep, rev.by_degree_scale.data()}, s, marks, out, start);
    else
        search_counted_rows(rev, same_keep{rev.same_keep, rev.same_scale}, s, marks, out, start);
    return out.end;
}

// The live edges of sample k, as a sampled graph with its charges.
void draw_instance(run_context& ctx, const model_state& model, const sample_stream_key& stream, uint32_t k,
                   model_instance& out) {
    if (lazy_sampling(model))
        draw_live_edge_graph_lazy(ctx, model, stream, k, out.sample);
    else
        draw_live_edge_graph(ctx, model.graph, model.keep, out.sample);
    out.graph = &out.sample;
    out.by_threshold = false;
    out.thresholds = nullptr;
}

void release_instance(run_context& ctx, model_instance& inst) { graph_credit(ctx.acct, inst.sample); }

// Edge e is live when its number in snapshot k is below its keep limit.
void draw_snapshot(const model_state& m, const sample_stream_key& key, uint32_t k, live_snapshot& s) {
    const graph_store& g = m.graph;
    s.off.assign((size_t)g.size + 1, 0);
    s.target.clear();
    with_param(g, m.keep, [&](auto keep) {
        r123::Philox4x32::ctr_type block{};
        for (int v = 0; v < g.size; ++v) {
            for (uint32_t e = g.off[(size_t)v]; e < g.off[(size_t)v + 1]; ++e) {
                if ((e & 3u) == 0 || e == g.off[(size_t)v]) block = key.block(k, e >> 2);
                if (block.v[e & 3u] < keep(e)) s.target.push_back(g.target[e]);
            }
            s.off[(size_t)v + 1] = (uint32_t)s.target.size();
        }
    });
}

// Edge e of a realization is live when its draw is below its keep limit;
// the deadline's last round passes nothing on.
std::size_t spread_in_realization(const model_state& model, realization_state& world, std::vector<int>& fresh,
                                  std::size_t from) {
    const graph_store& g = model.graph;
    return with_param(g, model.keep, [&](auto keep) {
        uint32_t rounds = model.deadline;
        for (std::size_t q = from, wave_end = from; q < fresh.size(); ++q) {
            if (q == wave_end) {
                if (rounds-- == 0) return q;
                wave_end = fresh.size();
            }
            const int u = fresh[q];
            for (uint32_t e = g.off[(std::size_t)u]; e < g.off[(std::size_t)u + 1]; ++e) {
                const int v = (int)g.target[e];
                if (!world.influenced_now(v) && world.draw(e) < keep(e)) world.activate(v, fresh);
            }
        }
        return fresh.size();
    });
}

// A keep limit per held value, or one per vertex for the in-degree's.
uint64_t state_bytes(const graph_store& g, const edge_values& v) {
    return v.is_held() ? 4 * g.m() : v.rule == edge_weights::in_degree ? 4 * (uint64_t)g.size : 0;
}

// Limits of their own: sources and limits side by side, the jump scales,
// and the in-edges' forward positions while they are made.
uint64_t reverse_bytes(const model_state& s) {
    const uint64_t n = (uint64_t)s.graph.size, m = s.graph.m();
    return s.keep.kind == edge_param<uint32_t>::form::per_edge ? 12 * m + 8 * n : 0;
}

// A lazy sample's marks; an exact one's keep bits too.
uint64_t sample_scratch_bytes(const model_state& s, int threads) {
    return (uint64_t)threads * ((uint64_t)s.graph.size + (lazy_sampling(s) ? 0 : s.graph.m() / 8));
}

const diffusion_model MODEL = {
    "ic",
    "Independent Cascade: a sample keeps each edge with its probability",
    "levels",
    "levels, wc, uniform:P, trivalency, column",
    "levels (default), wc, uniform:P, trivalency, column",
    parse_setting,
    keeps_c_library_stream,
    check_weights,
    "edge",
    prepare,
    draws_per_sample,
    sample_spreads,
    lazy_sample_spreads,
    reverse_values,
    rr_search,
    residual_rr_search,
    true,  // instances are independent and report nothing
    draw_instance,
    release_instance,
    spread_in_realization,
    state_bytes,
    reverse_bytes,
    sample_scratch_bytes,
    draw_snapshot,
    true,  // every operation honours the state's deadline
};

}  // namespace

const diffusion_model& ic_model() { return MODEL; }

}  // namespace quenor
