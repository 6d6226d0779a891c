#include "algorithms/asti.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "algorithms/coverage_greedy.h"
#include "algorithms/ris.h"
#include "core/errors.h"
#include "core/scratch.h"
#include "models/realization.h"
#include "models/rr_sets.h"

namespace quenor {

namespace {

// The RR sets of realization r draw from collection SAMPLING_COLLECTION | r,
// apart from ris's collections and the realizations' own.
constexpr uint32_t SAMPLING_COLLECTION = 0x80000000u;

// The stream item of set `index` of collection `which` (0: selection,
// 1: check) of batch `batch`.
uint64_t set_item(uint32_t batch, uint32_t which, uint64_t index) {
    return ((uint64_t)batch << 33) | ((uint64_t)which << 32) | index;
}

// Changes to the identity map of [0, n), by open addressing in one array:
// as large as the changes, whatever n is.
class int_changes {
public:
    bool empty() const { return used_ == 0; }
    int at(int i) const {
        if (used_ == 0) return i;
        for (size_t k = slot_of(i);; k = (k + 1) & mask_)
            if (keys_[k] == EMPTY) return i;
            else if (keys_[k] == i) return values_[k];
    }
    void set(int i, int v) {
        if (2 * (used_ + 1) > keys_.size()) grow();
        size_t k = slot_of(i);
        for (; keys_[k] != EMPTY && keys_[k] != i; k = (k + 1) & mask_) {
        }
        if (keys_[k] == EMPTY) keys_[k] = i, ++used_;
        values_[k] = v;
    }
    void clear() {
        std::fill(keys_.begin(), keys_.end(), EMPTY);
        used_ = 0;
    }

private:
    static constexpr int EMPTY = -1;
    size_t slot_of(int i) const { return ((uint32_t)i * 2654435761u) & mask_; }
    void grow() {
        std::vector<int> keys(std::max<size_t>(64, 2 * keys_.size()), EMPTY), values(keys.size());
        keys.swap(keys_);
        values.swap(values_);
        mask_ = keys_.size() - 1;
        used_ = 0;
        for (size_t k = 0; k < keys.size(); ++k)
            if (keys[k] != EMPTY) set(keys[k], values[k]);
    }
    std::vector<int> keys_, values_;
    size_t mask_ = 0, used_ = 0;
};

// The residual users as an urn drawn from uniformly: a permutation of them,
// a removal moving the last into the removed user's place, held as the
// identity with the places removals changed (two a removal), so that its
// memory follows the removals rather than the graph.
class residual_urn {
public:
    void reset(int n) {
        size_ = n;
        node_at_.clear();
        place_of_.clear();
    }
    int size() const { return size_; }
    int node(int i) const { return node_at_.at(i); }
    int place(int v) const { return place_of_.at(v); }  // -1 once removed
    // Removes v (still residual).
    void remove(int v) {
        const int i = place(v), last = node(size_ - 1);
        node_at_.set(i, last);
        place_of_.set(last, i);
        place_of_.set(v, -1);
        --size_;
    }

private:
    int size_ = 0;
    int_changes node_at_, place_of_;
};

// The residual graph as a mask over the loaded one: the residual users in a
// compact list (the roots' urn) and, for each thread that samples, the
// marks its searches read, in which a removed user is permanently seen, so
// that no search enters it; the model's residual search reads the rest of
// the mask.
class residual_graph {
public:
    residual_graph(const model_state& model, const reverse_graph& rev, int samplers)
        : model_(model), rev_(rev), marks_((size_t)std::max(samplers, 1)) {}

    // Everyone residual.
    void reset() {
        const int n = model_.graph.size;
        urn_.reset(n);
        for (rr_marks& m : marks_) m.seen.assign((size_t)n, 0), m.gen = 1;
        removed_.reset(model_);
    }
    void remove(int v, bool passed_on = true) {
        if (urn_.place(v) < 0) return;
        urn_.remove(v);
        for (rr_marks& m : marks_) m.seen[(size_t)v] = 1;
        removed_.remove(model_, v, passed_on);
    }
    int size() const { return urn_.size(); }
    int samplers() const { return (int)marks_.size(); }
    // f(v) for every residual user, in the urn's order.
    template <typename F>
    void for_each_node(F f) const {
        for (int i = 0; i < urn_.size(); ++i) f(urn_.node(i));
    }

    // One multi-root RR set into `set` (room for every vertex and one more), drawn with
    // sampler k's marks: `roots` users drawn uniformly among the residual
    // ones and every residual user that reaches one of them. Returns its size.
    size_t sample(light_stream& s, int roots, int* set, int k) {
        rr_marks& marks = marks_[(size_t)k];
        uint8_t* seen = marks.seen.data();
        const residual_mask mask = removed_.mask();
        const uint64_t n = (uint64_t)model_.graph.size, left = (uint64_t)urn_.size();
        // While most users are residual a draw among all of them is redrawn
        // at a removed one: cheaper than the urn's lookup, as uniform.
        const bool among_all = 2 * left >= n;
        size_t end = 0;
        for (int j = 0; j < roots; ++j) {
            int v;
            if (among_all)
                do v = (int)((unsigned __int128)s.next64() * n >> 64);
                while (mask.removed[v]);
            else
                v = urn_.node((int)((unsigned __int128)s.next64() * left >> 64));
            if (seen[v] == 1) continue;
            seen[v] = 1;
            set[end++] = v;
        }
        end = model_.diffusion.residual_rr_search(rev_, mask, s, marks, set, 0, end);
        for (size_t q = 0; q < end; ++q) seen[set[q]] = 0;
        return end;
    }

private:
    const model_state& model_;
    const reverse_graph& rev_;
    residual_urn urn_;
    std::vector<rr_marks> marks_;  // gen 1: seen[v] == 1 removed or in the set being drawn
    residual_weights removed_;
};

// How many sets of a collection hold each node, kept as the sets are drawn
// instead of the sets themselves: one seed a batch needs no more. The
// coverage greedy in its place would store and index every set for one
// pick (on NetHEPT at J = 1%: as long or a little longer, three times the
// peak memory).
struct node_tally {
    scratch_buffer<uint32_t> count;  // by node, 0 outside a batch
    std::vector<int> touched;
    uint64_t sets = 0;

    void start(int n) {
        count.fit((size_t)std::max(n, 1), true);
        for (int v : touched) count[(size_t)v] = 0;
        touched.clear();
        sets = 0;
    }
    void add(const int* set, size_t size) {
        for (size_t i = 0; i < size; ++i)
            if (count[(size_t)set[i]]++ == 0) touched.push_back(set[i]);
        ++sets;
    }
    // Adds another tally's counts and empties it.
    void take(node_tally& other) {
        for (int v : other.touched) {
            uint32_t& c = other.count[(size_t)v];
            if (count[(size_t)v] == 0) touched.push_back(v);
            count[(size_t)v] += c;
            c = 0;
        }
        other.touched.clear();
        sets += other.sets;
        other.sets = 0;
    }
    // The node in the most sets, the lowest among equals.
    int best() const {
        int best = -1;
        uint32_t most = 0;
        for (int v : touched) {
            const uint32_t c = count[(size_t)v];
            if (c > most || (c == most && v < best)) best = v, most = c;
        }
        return best;
    }
};

// One sampling thread's buffers.
struct sampler_buffers {
    node_tally tally;
    std::vector<int> set;  // room for every vertex and one more
};

// One worker's state: the world it observes, the residual graph, the RR sets.
struct asti_workspace {
    asti_workspace(const model_state& model, const reverse_graph& rev, int samplers)
        : n(model.graph.size), world(model), residual(model, rev, samplers), buffers((size_t)std::max(samplers, 1)),
          greedy(model.graph.size) {}
    int n;
    realization_observer world;
    residual_graph residual;
    std::vector<sampler_buffers> buffers;  // by sampler
    rr_collection select, check;
    coverage_greedy greedy;
    std::vector<uint64_t> covered_after;  // the greedy's coverage after each pick
    node_tally select_tally, check_tally;  // one seed a batch
    scratch_buffer<char> in_batch;
    std::vector<int> fresh;
};

// Appends the residual users of most out-edges (the lowest first among
// equals) not in `seeds` until it holds `want`.
void fill_by_degree(const model_state& model, const residual_graph& residual, size_t want, std::vector<int>& seeds) {
    if (seeds.size() >= want) return;
    const graph_store& g = model.graph;
    auto degree = [&](int v) { return g.off[(size_t)v + 1] - g.off[(size_t)v]; };
    auto before = [&](int x, int y) { return degree(x) != degree(y) ? degree(x) > degree(y) : x < y; };
    // The best `take` of one scan, in a heap whose top is the worst kept.
    const size_t take = want - seeds.size();
    std::vector<int> best;
    best.reserve(take + 1);
    residual.for_each_node([&](int v) {
        if (std::find(seeds.begin(), seeds.end(), v) != seeds.end()) return;
        if (best.size() == take && !before(v, best.front())) return;
        best.push_back(v);
        std::push_heap(best.begin(), best.end(), before);
        if (best.size() > take) std::pop_heap(best.begin(), best.end(), before), best.pop_back();
    });
    std::sort(best.begin(), best.end(), before);
    seeds.insert(seeds.end(), best.begin(), best.end());
}

// Where a batch's sets come from: the realization's collection, the batch,
// the roots a set and which of the batch's collections (0: selection,
// 1: check).
struct set_source {
    uint32_t seed, collection, batch, which;
    int roots;
};

// The cancel flag is polled every this many sets: well under 0.1 s of work
// even where one set covers most of a large graph.
constexpr uint64_t POLL_SETS = 16;

// Sets [first, last) of `src` on sampler k, each handed to put(ids, size)
// in index order.
template <typename Put>
void draw_sets(run_context& ctx, asti_workspace& w, const set_source& src, uint64_t first, uint64_t last, int k,
               Put put) {
    std::vector<int>& set = w.buffers[(size_t)k].set;
    if (set.size() <= (size_t)w.n) set.resize((size_t)w.n + 1);
    for (uint64_t i = first; i < last; ++i) {
        if ((i - first) % POLL_SETS == POLL_SETS - 1) ctx.check_cancelled();
        light_stream s(src.seed, src.collection, set_item(src.batch, src.which, i));
        put(set.data(), w.residual.sample(s, src.roots, set.data(), k));
    }
}

// Spans of sets for the samplers, one a sampler: none under SPAN_SETS
// sets, whose drawing (a millisecond or so on NetHEPT) outweighs a wake-up
// of the threads and the merge of their counts.
constexpr uint64_t SPAN_SETS = 512;
int spans_for(const asti_workspace& w, uint64_t sets) {
    return (int)std::min<uint64_t>((uint64_t)w.residual.samplers(), std::max<uint64_t>(1, sets / SPAN_SETS));
}

// Grows a tally to theta sets, on the workspace's samplers.
void grow(run_context& ctx, asti_workspace& w, node_tally& T, uint64_t theta, const set_source& src) {
    if (T.sets >= theta) return;
    const uint64_t first = T.sets, count = theta - first;
    const int spans = spans_for(w, count);
    if (spans <= 1 || w.residual.samplers() <= 1) {
        draw_sets(ctx, w, src, first, theta, 0, [&](const int* set, size_t size) { T.add(set, size); });
        return;
    }
    ctx.parallel_for(spans, [&](int c, int worker) {
        node_tally& mine = w.buffers[(size_t)worker].tally;
        mine.count.fit((size_t)std::max(w.n, 1), true);
        draw_sets(ctx, w, src, first + count * (uint64_t)c / (uint64_t)spans,
                  first + count * (uint64_t)(c + 1) / (uint64_t)spans, worker,
                  [&](const int* set, size_t size) { mine.add(set, size); });
    });
    for (sampler_buffers& b : w.buffers) T.take(b.tally);
}

// Grows a collection to theta sets, on the workspace's samplers, refusing
// to hold more than `cap` bytes in the batch's collections.
void grow(run_context& ctx, asti_workspace& w, rr_collection& R, uint64_t theta, const set_source& src,
          uint64_t held_elsewhere, uint64_t cap) {
    if (R.count() >= theta) return;
    if (R.count() > 0) {
        const double need = (double)held_elsewhere + (double)R.bytes() / (double)R.count() * (double)theta;
        if (need > (double)cap)
            fail("asti: batch %u would hold about %.0f bytes of RR sets, more than its share %llu of --max-rr-bytes; "
                 "raise it, or the epsilon, or lower the target.\n",
                 src.batch + 1, need, (unsigned long long)cap);
    }
    const uint64_t first = R.count(), count = theta - first;
    const int spans = spans_for(w, count);
    auto put_in = [](rr_collection& into) {
        return [&into](const int* set, size_t size) {
            into.ids.insert(into.ids.end(), set, set + size);
            into.off.push_back(into.ids.size());
        };
    };
    if (spans <= 1 || w.residual.samplers() <= 1) {
        draw_sets(ctx, w, src, first, theta, 0, put_in(R));
        return;
    }
    std::vector<rr_collection> parts((size_t)spans);
    ctx.parallel_for(spans, [&](int c, int worker) {
        draw_sets(ctx, w, src, first + count * (uint64_t)c / (uint64_t)spans,
                  first + count * (uint64_t)(c + 1) / (uint64_t)spans, worker, put_in(parts[(size_t)c]));
    });
    for (const rr_collection& part : parts) {
        const uint64_t base = R.ids.size();
        R.ids.insert(R.ids.end(), part.ids.begin(), part.ids.end());
        for (uint64_t i = 1; i < part.off.size(); ++i) R.off.push_back(base + part.off[i]);
    }
}

// Greedy coverage of up to b nodes of the selection's sets into `seeds`;
// returns OPIM-C's upper bound of the optimum's coverage.
uint64_t greedy_batch(asti_workspace& w, int b, std::vector<int>& seeds) {
    seeds.clear();
    w.covered_after.clear();
    w.greedy.start(w.select, coverage_greedy::gains::tracked);
    return pick_with_upper_bound(w.greedy, b, seeds, w.covered_after);
}

void clear(rr_collection& R) {
    R.ids.clear();
    R.off.assign(1, 0);
}

// About the fewest hits at which the lower bound (failure e^-a_low) reaches
// `ratio` of the upper bound (e^-a_up) of the same count.
double hits_needed(double a_low, double a_up, double ratio) {
    double lo = 1.0, hi = 1e15;
    while (hi / lo > 1.001) {
        const double mid = std::sqrt(lo * hi);
        const bool passes = spread_lower_bound_log(mid, 1.0, 1.0, a_low) >= ratio * spread_upper_bound_log(mid, 1.0, 1.0, a_up);
        (passes ? hi : lo) = mid;
    }
    return hi;
}

// The sample grows by this factor a round: doubling overshoots the size
// that passes by 1.44 on average, this by 1.12, for a few more checks.
constexpr double GROWTH = 1.25;
// A round is skipped, its sets drawn only with the next one checked, where
// the last check's hits, scaled to the round's sets, fall short of the
// fewest that could pass, or, for one seed a batch (within 4 times the
// last check's sets), where its counts so scaled would miss the ratio by
// SKIP_BELOW. The check would most likely fail, and skipping one only makes
// the bounds' union over the rounds looser than it needs to be; the sets of
// the rounds skipped are drawn at once, on every sampler, and a batch of
// several seeds runs its greedy less often. (A greedy's upper bound falls
// towards its coverage as the sets grow, so scaled counts would skip rounds
// that pass: on NetHEPT at J = 10%, B = 4, 30% more sets.)
constexpr double SKIP_BELOW = 0.95;

// The batch for shortfall eta on the residual graph, TRIM's sampling with
// the cheaper of two stopping rules: one collection whose greedy choice is
// bounded below with a union bound over every possible batch, or greedy
// coverage on one collection with the bound on another, independent one.
// The sets grow by GROWTH a round until the ratio holds. Returns the RR
// sets it drew.
uint64_t choose_batch(run_context& ctx, asti_workspace& w, const model_state& model, int eta, const asti_options& o,
                      double delta, uint64_t cap, uint32_t collection, uint32_t batch, std::vector<int>& seeds) {
    const int b = o.batch;
    const int ni = w.residual.size();
    seeds.clear();
    if (eta <= b) {  // any eta residual users influence themselves
        fill_by_degree(model, w.residual, (size_t)eta, seeds);
        return 0;
    }
    const int roots = (int)(((int64_t)ni + eta - 1) / eta);
    const double rho = b == 1 ? 1.0 : 1.0 - std::pow(1.0 - 1.0 / b, b);
    const double log_binom = log_gamma(ni + 1.0) - log_gamma(b + 1.0) - log_gamma(ni - b + 1.0);
    // Any b users meet a set whenever one of them is a root.
    const double opt_low = (double)eta * -std::expm1((double)roots * std::log1p(-(double)b / ni));
    const double e = rho * o.epsilon;
    const double a6 = std::log(6.0 / delta);
    const double root = rho * std::sqrt(a6) + std::sqrt(rho * (log_binom + a6));
    const double theta_max = 2.0 * eta * root * root / (e * e * opt_low);
    const double theta0 = std::max(1.0, std::ceil(2.0 * root * root));
    const int rounds = std::max(1, (int)std::ceil(std::log(theta_max / theta0) / std::log(GROWTH))) + 1;
    // Each round's bounds fail with at most delta / (3 rounds) each.
    const double a = std::log(3.0 * rounds / delta);
    const double ratio = rho * (1.0 - o.epsilon);
    const double single_hits = hits_needed(a + log_binom, a, ratio), double_hits = hits_needed(a, a, ratio);
    const bool single = single_hits <= 2.0 * double_hits;
    const double a_low = single ? a + log_binom : a, needed = single ? single_hits : double_hits;
    const int n = model.graph.size;
    clear(w.select);
    clear(w.check);
    w.select_tally.start(n);
    w.check_tally.start(n);
    w.in_batch.fit((size_t)std::max(n, 1), true);
    const set_source select_src{o.random_seed, collection, batch, 0, roots}, check_src{o.random_seed, collection, batch, 1, roots};
    uint64_t last_theta = 0, last_hit = 0, last_upper = 0;  // of the last check
    const double skip_span = b == 1 ? 4.0 : 0.0;  // by the ratio: one seed a batch only
    for (int i = 0;; ++i) {
        const uint64_t theta = (uint64_t)std::ceil(theta0 * std::pow(GROWTH, i));
        const bool last = (double)theta >= theta_max || i + 1 >= rounds;
        if (!last && last_theta > 0) {
            const double f = (double)theta / (double)last_theta;
            const double ub = std::min((double)eta, spread_upper_bound_log(f * (double)last_upper, (double)theta, eta, a));
            if (f * (double)last_hit < SKIP_BELOW * needed ||
                (f < skip_span && spread_lower_bound_log(f * (double)last_hit, (double)theta, eta, a_low) < SKIP_BELOW * ratio * ub))
                continue;
        }
        uint64_t upper = 0, hit = 0;
        if (b == 1) {  // counts per node suffice: the best node's are the bound and the check
            grow(ctx, w, w.select_tally, theta, select_src);
            if (!single) grow(ctx, w, w.check_tally, theta, check_src);
            const int v = w.select_tally.best();
            seeds.assign(1, v);
            upper = w.select_tally.count[(size_t)v];
            hit = single ? upper : w.check_tally.count[(size_t)v];
        } else {
            grow(ctx, w, w.select, theta, select_src, single ? 0 : w.check.bytes(), cap);
            if (!single) grow(ctx, w, w.check, theta, check_src, w.select.bytes(), cap);
            upper = greedy_batch(w, b, seeds);
            if (single) {
                hit = w.covered_after.empty() ? 0 : w.covered_after.back();
            } else {
                for (int v : seeds) w.in_batch[(size_t)v] = 1;
                for (uint64_t s = 0; s < w.check.count(); ++s)
                    for (uint64_t k = w.check.off[s]; k < w.check.off[s + 1]; ++k)
                        if (w.in_batch[(size_t)w.check.ids[k]]) {
                            ++hit;
                            break;
                        }
                for (int v : seeds) w.in_batch[(size_t)v] = 0;
            }
        }
        last_theta = theta, last_hit = hit, last_upper = upper;
        const double lb = spread_lower_bound_log((double)hit, (double)theta, eta, a_low);
        const double ub = std::min((double)eta, spread_upper_bound_log((double)upper, (double)theta, eta, a));
        if (lb >= ratio * ub || last) break;
    }
    // Every set covered by fewer than b: the rest by degree.
    if (seeds.size() < (size_t)b) fill_by_degree(model, w.residual, (size_t)b, seeds);
    return b == 1 ? w.select_tally.sets + w.check_tally.sets : w.select.count() + w.check.count();
}

void run_realization(run_context& ctx, asti_workspace& w, const model_state& model, int J, const asti_options& o,
                     double delta, uint64_t cap, uint32_t r, asti_realization& out) {
    const auto t0 = std::chrono::steady_clock::now();
    w.world.start(o.random_seed, r);
    w.residual.reset();
    out = asti_realization{};
    std::vector<int> batch;
    for (uint32_t k = 0; w.world.influenced_count() < J; ++k) {
        const int eta = J - w.world.influenced_count();
        out.rr_sets += choose_batch(ctx, w, model, eta, o, delta, cap, SAMPLING_COLLECTION | r, k, batch);
        w.fresh.clear();
        std::size_t passed_on = 0;
        w.world.observe(batch.data(), batch.size(), w.fresh, &passed_on);
        for (std::size_t i = 0; i < w.fresh.size(); ++i) w.residual.remove(w.fresh[i], i < passed_on);
        for (int v : batch) out.seeds.push_back(v), out.batch_of_each.push_back((int)k);
        out.influenced_after_each_batch.push_back(w.world.influenced_count());
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.finished = true;
}

// A realization as integers: whether it finished, seeds, then batches, then
// the counts, each after its length, the sets and the seconds' bits.
void pack(const asti_realization& x, std::vector<int64_t>& out) {
    out.push_back(x.finished);
    out.push_back((int64_t)x.seeds.size());
    for (size_t i = 0; i < x.seeds.size(); ++i) out.push_back(x.seeds[i]), out.push_back(x.batch_of_each[i]);
    out.push_back((int64_t)x.influenced_after_each_batch.size());
    for (int c : x.influenced_after_each_batch) out.push_back(c);
    out.push_back((int64_t)x.rr_sets);
    int64_t bits = 0;
    std::memcpy(&bits, &x.seconds, sizeof bits);
    out.push_back(bits);
}

const int64_t* unpack(const int64_t* p, asti_realization& x) {
    x.finished = *p++ != 0;
    const int64_t seeds = *p++;
    for (int64_t i = 0; i < seeds; ++i) x.seeds.push_back((int)*p++), x.batch_of_each.push_back((int)*p++);
    const int64_t batches = *p++;
    for (int64_t i = 0; i < batches; ++i) x.influenced_after_each_batch.push_back((int)*p++);
    x.rr_sets = (uint64_t)*p++;
    std::memcpy(&x.seconds, p++, sizeof x.seconds);
    return p;
}

// Runs body(r, worker) for r in 0 .. R-1, this process's block of them on its
// threads (one after another when `serial`, the body then spreading its own
// work), and gathers every block's packed results on every process. A
// cancel ends the block early; returns whether one came, on any process
// once gathered.
template <typename Body, typename Pack, typename Unpack>
bool over_realizations(run_context& ctx, uint32_t R, bool serial, Body body, Pack pack_one, Unpack unpack_one) {
    process_group& group = ctx.processes();
    const int ranks = group.size(), rank = group.rank();
    const uint64_t lo = block_begin(R, rank, ranks), hi = block_begin(R, rank + 1, ranks);
    bool cancelled = false;
    try {
        if (serial)
            for (uint64_t r = lo; r < hi; ++r) {
                ctx.check_cancelled();
                body((uint32_t)r, ctx.worker());
            }
        else
            ctx.parallel_for((int)(hi - lo), [&](int i, int worker) { body((uint32_t)(lo + (uint64_t)i), worker); });
    } catch (const run_cancelled&) {
        cancelled = true;
    }
    if (ranks == 1) return cancelled;
    std::vector<int64_t> mine{cancelled};
    for (uint64_t r = lo; r < hi; ++r) pack_one((uint32_t)r, mine);
    std::vector<char> bytes(mine.size() * sizeof(int64_t));
    std::memcpy(bytes.data(), mine.data(), bytes.size());
    std::vector<uint64_t> offsets;
    const std::vector<char> all = gather_bytes(group, bytes, offsets);
    for (int k = 0; k < ranks; ++k) {
        std::vector<int64_t> theirs((offsets[(size_t)k + 1] - offsets[(size_t)k]) / sizeof(int64_t));
        if (!theirs.empty()) std::memcpy(theirs.data(), all.data() + offsets[(size_t)k], theirs.size() * sizeof(int64_t));
        const int64_t* p = theirs.data();
        cancelled = cancelled || *p++ != 0;
        if (k == rank) continue;
        for (uint64_t r = block_begin(R, k, ranks); r < block_begin(R, k + 1, ranks); ++r) p = unpack_one((uint32_t)r, p);
    }
    return cancelled;
}

}  // namespace

void residual_rr_sets(const model_state& model, const std::vector<int>& removed, int roots, uint32_t seed,
                      uint32_t collection, uint64_t sets, rr_collection& out) {
    const reverse_graph rev = make_reverse_graph(model);
    residual_graph residual(model, rev, 1);
    residual.reset();
    for (int v : removed) residual.remove(v);
    std::vector<int> set((size_t)model.graph.size + 1);
    for (uint64_t i = 0; i < sets; ++i) {
        light_stream s(seed, collection, i);
        const size_t size = residual.sample(s, roots, set.data(), 0);
        out.ids.insert(out.ids.end(), set.begin(), set.begin() + (std::ptrdiff_t)size);
        out.off.push_back(out.ids.size());
    }
}

asti_result adaptive_seed_minimization(run_context& ctx, const selection_problem& p, const asti_options& o) {
    const int n = p.model.graph.size;
    if (p.J > n) fail("--target: %d is more users than the graph's %d.\n", p.J, n);
    model_operation(p.model.diffusion, p.model.diffusion.residual_rr_search, "reverse reachable sets of a residual graph");
    asti_result out;
    out.target = p.J;
    out.realizations.resize(o.realizations);
    if (n == 0 || p.J <= 0) {
        for (asti_realization& x : out.realizations) x.finished = true;
        return out;
    }
    const double delta = o.delta > 0.0 ? o.delta : 1.0 / n;
    const reverse_graph& rev = p.model.reverse(ctx);
    // Realizations on threads of their own while there are as many as
    // threads; else one at a time, each sampling on every thread.
    const int ranks = ctx.processes().size();
    const uint64_t here = block_begin(o.realizations, ctx.processes().rank() + 1, ranks) -
                          block_begin(o.realizations, ctx.processes().rank(), ranks);
    const bool serial = ctx.threads() > 1 && here < (uint64_t)ctx.threads();
    const int workers = serial ? 1 : std::min<int>(ctx.threads(), (int)std::max<uint64_t>(here, 1));
    const uint64_t cap = (o.max_rr_bytes ? o.max_rr_bytes : default_rr_bytes_cap()) / (uint64_t)workers;
    std::vector<std::unique_ptr<asti_workspace>> by_worker((size_t)std::max(ctx.threads(), ctx.worker() + 1));
    // This process's share of the realizations.
    const progress_phase phase(ctx.events(), "realizations", here);
    out.interrupted = over_realizations(
        ctx, o.realizations, serial,
        [&](uint32_t r, int worker) {
            std::unique_ptr<asti_workspace>& w = by_worker[(size_t)worker];
            if (!w) w.reset(new asti_workspace(p.model, rev, serial ? ctx.threads() : 1));
            try {
                run_realization(ctx, *w, p.model, p.J, o, delta, cap, r, out.realizations[r]);
            } catch (const run_cancelled&) {
                out.realizations[r] = asti_realization{};
                throw;
            }
            ctx.events().progress_step(1);
        },
        [&](uint32_t r, std::vector<int64_t>& packed) { pack(out.realizations[r], packed); },
        [&](uint32_t r, const int64_t* q) { return unpack(q, out.realizations[r]); });
    return out;
}

asti_options asti_options_of(const selection_problem& p) {
    asti_options o;
    const uint64_t batch = p.options.count("batch", (uint64_t)o.batch);
    if (batch < 1 || batch > (uint64_t)INT32_MAX) fail("--batch: %llu is no batch size; give 1 or more.\n", (unsigned long long)batch);
    const uint64_t realizations = p.options.count("realizations", o.realizations);
    if (realizations < 1 || realizations > MAX_REALIZATIONS)
        fail("--realizations: %llu is not between 1 and %u.\n", (unsigned long long)realizations, MAX_REALIZATIONS);
    o.batch = (int)batch;
    o.realizations = (uint32_t)realizations;
    o.epsilon = p.options.real("epsilon", o.epsilon);
    o.delta = p.options.real("delta", o.delta);
    o.max_rr_bytes = p.options.count("max-rr-bytes", o.max_rr_bytes);
    o.random_seed = p.random_seed;
    return o;
}

algorithm_result run_asti(run_context& ctx, const selection_problem& p) {
    const asti_options o = asti_options_of(p);
    const asti_result a = adaptive_seed_minimization(ctx, p, o);
    algorithm_result r;
    std::vector<detail_object> worlds;
    uint64_t sets = 0;
    bool all = !a.interrupted && !a.realizations.empty();
    for (uint32_t i = 0; i < a.realizations.size(); ++i) {
        const asti_realization& x = a.realizations[i];
        if (!x.finished) continue;
        detail_object w;
        w.add_integer("realization", i)
            .add_integers("seeds", std::vector<int64_t>(x.seeds.begin(), x.seeds.end()))
            .add_integers("batch_of_each", std::vector<int64_t>(x.batch_of_each.begin(), x.batch_of_each.end()))
            .add_integers("influenced_after_each_batch", std::vector<int64_t>(x.influenced_after_each_batch.begin(),
                                                                              x.influenced_after_each_batch.end()))
            .add_integer("rr_sets", (int64_t)x.rr_sets)
            .add_real("selection_seconds", x.seconds);
        worlds.push_back(std::move(w));
        sets += x.rr_sets;
        all = all && !x.influenced_after_each_batch.empty() && x.influenced_after_each_batch.back() >= p.J;
    }
    // Each realization has its own seeds: they are in the details alone.
    r.seed_count = 0;
    r.target_reached = all;
    r.interrupted = a.interrupted;
    const int n = p.model.graph.size;
    r.details.add_integer("batch", o.batch)
        .add_integer("realization_count", o.realizations)
        .add_real("epsilon", o.epsilon)
        .add_real("delta", o.delta > 0 ? o.delta : (n ? 1.0 / n : 0.0))
        .add_text("realization_form", live_edge_realizations(p.model) ? "live-edge samples" : "thresholds")
        .add_text("stream", "realizations: Philox4x32-10 keyed by (random seed, realization); RR sets: SplitMix64 "
                            "from a hash of (random seed, realization, batch and set)")
        .add_integer("rr_sets_drawn", (int64_t)sets)
        .add_objects("realizations", std::move(worlds));
    return r;
}

std::vector<int> seeds_needed_per_realization(run_context& ctx, const model_state& model,
                                              const std::vector<int>& order, int J, uint32_t realizations,
                                              uint32_t seed) {
    std::vector<int> needed(realizations, -1);
    std::vector<std::unique_ptr<realization_observer>> by_worker((size_t)std::max(ctx.threads(), ctx.worker() + 1));
    std::vector<std::vector<int>> fresh(by_worker.size());
    // A cancel leaves the rest at -1; the caller knows the run was cancelled.
    over_realizations(
        ctx, realizations, false,
        [&](uint32_t r, int worker) {
            std::unique_ptr<realization_observer>& w = by_worker[(size_t)worker];
            if (!w) w.reset(new realization_observer(model));
            w->start(seed, r);
            for (size_t i = 0; i < order.size() && w->influenced_count() < J; ++i) {
                fresh[(size_t)worker].clear();
                w->observe(&order[i], 1, fresh[(size_t)worker]);
                if (w->influenced_count() >= J) needed[r] = (int)i + 1;
            }
            if (J <= 0) needed[r] = 0;
        },
        [&](uint32_t r, std::vector<int64_t>& packed) { packed.push_back(needed[r]); },
        [&](uint32_t r, const int64_t* q) {
            needed[r] = (int)*q;
            return q + 1;
        });
    return needed;
}

namespace {

// Each worker running a realization: the world it observes, the residual
// graph's urn, removed marks (and a threshold model's weights), the counts
// of a batch's sets; and each sampler's search marks, counts and set
// buffer (one a worker when realizations run side by side, one a thread
// when fewer run one at a time).
uint64_t asti_bytes(const selection_problem& p, int threads) {
    const uint64_t realizations = std::max<uint64_t>(p.options.count("realizations", asti_options{}.realizations), 1);
    const uint64_t n = (uint64_t)p.model.graph.size, worker = (p.model.live_edges() ? 11 : 20) * n, sampler = 9 * n;
    if (threads > 1 && realizations < (uint64_t)threads) return worker + (uint64_t)threads * sampler;
    return std::min<uint64_t>((uint64_t)threads, realizations) * (worker + sampler);
}

const algorithm_option& option_named(const algorithm_row& row, const char* name) {
    if (const algorithm_option* o = find_option(row, name)) return *o;
    fail("The algorithm %s has no option %s.\n", row.name.c_str(), name);
}

}  // namespace

algorithm_row asti_row() {
    // Adaptive seed minimization: batches chosen after observing the last
    // ones in each of --realizations worlds.
    algorithm_row asti = make_row("asti", 0, "", "ASTI (adaptive)", run_asti);
    const asti_options a;
    const algorithm_row ris = ris_row();
    algorithm_option epsilon = option_named(ris, "epsilon");
    epsilon.help = "each batch's truncated spread is within (1 - (1 - 1/b)^b)(1 - E) of the best on its RR sets; "
                   "default 0.5";
    epsilon.default_real = a.epsilon;
    algorithm_option delta = option_named(ris, "delta");
    delta.help = "each batch's bounds fail with probability at most D; default 1/n";
    asti.options = {count_option("batch", "seeds per batch; default 1", (uint64_t)a.batch),
                    count_option("realizations", "the worlds the policy runs in, each a realization of the model; "
                                                 "default 100",
                                 a.realizations),
                    epsilon, delta, option_named(ris, "max-rr-bytes")};
    asti.needs_samples = false;
    asti.searches_in_reverse = true;
    asti.details_field = "asti";
    asti.memory_need = asti_bytes;
    return asti;
}

}  // namespace quenor
