#include "algorithms/ris.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "algorithms/coverage_greedy.h"
#include "core/errors.h"
#include "models/rr_sets.h"

namespace quenor {

namespace {

// Where a pass over the sets finds the seeds: a bit per node marks them,
// so that the pass reads n/8 bytes of marks (mapping a page of them where
// it reads one first), not 4n of ranks; a seed's rank + 1 is kept by node.
struct seed_marks {
    explicit seed_marks(int n) : rank(n), n_(n) {}
    node_scratch rank;
    scratch_buffer<uint64_t> marked;
    uint64_t* bits() { return marked.fit((size_t)n_ / 64 + 1, true); }

private:
    int n_;
};

// covered[k]: the sets of R that hold one of the first k seeds, for k up to
// seeds.size(). Each set counts at its earliest seed, tallied per chunk of
// sets on the run's threads. The marks are set at the seeds while the
// tally runs.
std::vector<uint64_t> prefix_coverage(run_context& ctx, const rr_collection& R, const std::vector<int>& seeds,
                                      seed_marks& marks) {
    uint32_t* rank = marks.rank.get();
    uint64_t* marked = marks.bits();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const size_t v = (size_t)seeds[i];
        rank[v] = (uint32_t)i + 1;
        marked[v >> 6] |= uint64_t{1} << (v & 63);
    }
    const uint64_t sets = R.count();
    const int chunks = (int)std::min<uint64_t>(sets / 4096 + 1, (uint64_t)4 * ctx.threads());
    std::vector<std::vector<uint64_t>> tally((size_t)chunks, std::vector<uint64_t>(seeds.size() + 1, 0));
    ctx.parallel_for(chunks, [&](int c, int) {
        std::vector<uint64_t>& t = tally[(size_t)c];
        for (uint64_t s = sets * (uint64_t)c / (uint64_t)chunks; s < sets * (uint64_t)(c + 1) / (uint64_t)chunks; ++s) {
            uint32_t first = UINT32_MAX;
            for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k) {
                const size_t v = (size_t)R.ids[k];
                if (marked[v >> 6] >> (v & 63) & 1) first = std::min(first, rank[v] - 1);
            }
            if (first != UINT32_MAX) ++t[first + 1];
        }
    });
    for (int v : seeds) {
        rank[(size_t)v] = 0;
        marked[(size_t)v >> 6] = 0;
    }
    std::vector<uint64_t> covered(seeds.size() + 1, 0);
    for (size_t k = 1; k <= seeds.size(); ++k) {
        covered[k] = covered[k - 1];
        for (const auto& t : tally) covered[k] += t[k];
    }
    return covered;
}

// Budget mode draws its sets on the light stream, which costs a few
// multiplications a draw and one draw for the count of a vertex's kept
// in-edges; seed minimization keeps Philox, so that its records stay those
// of earlier builds.
rr_stream stream_of(const ris_options& o) { return o.budget > 0 ? rr_stream::light : rr_stream::philox; }

// Grows a collection to `theta` sets, checking before each step that both
// collections would still fit in the cap.
void grow(run_context& ctx, const model_state& model, const reverse_graph& rev, const ris_options& o,
          uint32_t collection, uint64_t theta, rr_collection& R, const rr_collection& other, uint64_t other_theta,
          uint64_t cap) {
    // The bytes both would take at their sizes, from what R's sets take so far.
    auto check_cap = [&] {
        const double per_set = (double)R.bytes() / (double)R.count();
        const double other_bytes = other.count() ? (double)other.bytes() * std::max(1.0, (double)other_theta / (double)other.count())
                                                 : per_set * (double)other_theta;
        const double need = other_bytes + per_set * (double)theta;
        if (need > (double)cap)
            fail("ris: %llu RR sets would take about %.0f bytes, more than --max-rr-bytes %llu; "
                 "raise it, or the epsilon, or lower the target.\n",
                 (unsigned long long)theta, need, (unsigned long long)cap);
    };
    while (R.count() < theta) {
        const uint64_t have = R.count();
        if (have > 0) check_cap();
        // A first step small enough to measure the sets by.
        const uint64_t step = have == 0 ? std::min<uint64_t>(theta, 1024) : theta - have;
        generate_rr_sets(ctx, model, rev, o.random_seed, collection, have, have + step, R, stream_of(o));
        if (have == 0) check_cap();
    }
}

// The collections of a run and the greedy over the first.
struct collections {
    explicit collections(int n) : marks(n), greedy(n) {}
    seed_marks marks;  // for the checks' passes
    rr_collection select, check;
    coverage_greedy greedy;         // over `select` as it is
    std::vector<int> order;         // the greedy's nodes so far
    std::vector<uint64_t> covered;  // covered[k]: by the first k of order, in `select`
    bool exhausted = false;         // no node covers another set of `select`

    void reset_greedy(run_context& ctx, coverage_greedy::gains kept) {
        greedy.start_grown(select, kept, &ctx);  // `select` only ever grows
        order.clear();
        covered.assign(1, 0);
        exhausted = false;
    }
    // Extends the greedy to `k` nodes (fewer when exhausted).
    void extend_to(size_t k) {
        while (order.size() < k && !exhausted) {
            const int v = greedy.next();
            if (v < 0) {
                exhausted = true;
                break;
            }
            order.push_back(v);
            covered.push_back(greedy.covered());
        }
    }
    uint64_t bytes() const { return select.bytes() + check.bytes(); }
};

// Grows both collections to a round's sizes, the new sets one progress
// phase named by the round (from 1).
void grow_round(run_context& ctx, const model_state& model, const reverse_graph& rev, const ris_options& o,
                size_t round, uint64_t theta1, uint64_t theta2, collections& c, uint64_t cap) {
    const uint64_t fresh = (theta1 - std::min(theta1, c.select.count())) + (theta2 - std::min(theta2, c.check.count()));
    const std::string label = "RR sets, round " + std::to_string(round + 1);
    const progress_phase phase(ctx.events(), label.c_str(), fresh);
    grow(ctx, model, rev, o, 0, theta1, c.select, c.check, theta2, cap);
    grow(ctx, model, rev, o, 1, theta2, c.check, c.select, theta1, cap);
}

// The failure share of the check at sizes theta0·2^i1 and theta0·2^i2 of the
// collections, i2 >= i1: delta·2^-(i1+1)·2^-(i2-i1+1), which adds up to
// delta over every such pair.
double check_delta(double delta, int i1, int i2) { return std::ldexp(delta, -(i1 + 1) - (i2 - i1 + 1)); }

// A check stops the greedy as too loose to certify the target once the
// seeds' estimate on it passes (1 + LOOSE·epsilon)·target.
constexpr double LOOSE = 0.5;
// A passing round whose selection estimate exceeds the check's by more than
// OVERFIT·epsilon grows the selection's collection, up to MAX_OVERFIT_SETS
// times the sets at which seeds of spread (1 + epsilon)·J would certify J.
constexpr double OVERFIT = 1.0;
constexpr double MAX_OVERFIT_SETS = 64.0;
// Budget mode sizes each collection for what it is for. The greedy
// overfits its own sets: they hold a roughly constant count of sets more
// than the seeds' share of them (a few a seed, whatever the sets), so the
// overfit, its estimate over the check's less one, falls as 1/sets. The
// seeds' spread stops rising much once that is down to
// BUDGET_OVERFIT·epsilon (bench/budget_mode.sh: NetHEPT and
// soc-Slashdot0902 under wc, K = 10 to 100, then evaluate within 1-3% of
// the seeds of 4 times the sets). The count is read only on rounds of two
// collections of one size, since the check's own noise, which stays while
// only the selection's sets grow, would pass for overfit there. The
// check's standard error should be within CHECK_PRECISION of its estimate,
// which is the record's spread. Each round jumps toward both sizes, at
// most BUDGET_JUMP times the sets at once, and further where its coverages
// would not certify there; at most BUDGET_GROWTH rounds follow the first
// that certifies.
constexpr double BUDGET_OVERFIT = 0.5;
constexpr double CHECK_PRECISION = 0.025;
constexpr double BUDGET_JUMP = 8.0;
constexpr int BUDGET_GROWTH = 3;
// The most doublings of a collection in one round.
constexpr int MAX_JUMP = 3;

// The smallest grid index above `from` at which coverage fraction f of the
// check's sets certifies `target` with the failure share of (i1, index).
int index_certifying(double f, double target, int from, int i1, uint64_t theta0, int n, double delta) {
    for (int i = from + 1; i < from + 40; ++i) {
        const uint64_t theta = theta0 << i;
        if (f * (double)theta >= (double)certifying_coverage(target, theta, n, check_delta(delta, i1, i))) return i;
    }
    return from + 1;
}

// Appends the lowest nodes not in `order` until it holds k, each covering
// no more sets.
void fill_lowest(std::vector<int>& order, std::vector<uint64_t>& covered, size_t k) {
    std::vector<int> taken(order);
    std::sort(taken.begin(), taken.end());
    auto t = taken.begin();
    for (int v = 0; order.size() < k; ++v) {
        while (t != taken.end() && *t < v) ++t;
        if (t != taken.end() && *t == v) continue;
        order.push_back(v);
        covered.push_back(covered.back());
    }
}

void fill_result(algorithm_result& r, const std::vector<int>& order, const std::vector<uint64_t>& covered, size_t k,
                 uint64_t theta, int n) {
    r.seeds.assign(order.begin(), order.begin() + (std::ptrdiff_t)k);
    r.seed_count = (int)k;
    r.spread_after_each.clear();
    for (size_t i = 1; i <= k; ++i) r.spread_after_each.push_back((float)((double)n * (double)covered[i] / (double)theta));
}

ris_result minimize_seeds(run_context& ctx, const selection_problem& p, const ris_options& o, const reverse_graph& rev,
                          double delta, uint64_t cap) {
    const int n = p.model.graph.size;
    const double J = (double)p.J, eps = o.epsilon;
    const bool relaxed = o.target_slack > 0.0;
    const double target = relaxed ? (1.0 - o.target_slack) * J : J;  // what the lower bound must reach
    ris_result out;
    if (J > (double)n) {  // no seed set spreads that far
        out.result.target_reached = false;
        return out;
    }
    // The first round's sets: as many as let a seed set of spread 2J or so
    // certify J, so that one that passes J by far (a hub) needs no more.
    const uint64_t theta0 = o.initial_theta ? o.initial_theta
                                            : std::max<uint64_t>(1024, (uint64_t)std::ceil(2.0 * std::log(4.0 / delta) * n / target));
    // Past the sets at which any seed set of spread (1 + eps)·J certifies J
    // whp, many times over, no sample size would change the answer much.
    const double theta_enough = 2.0 * std::log(4.0 / delta) * (1.0 + eps) * n / (eps * eps * target);
    collections c(n);
    struct kept_pass {
        ris_round round;
        algorithm_result result;
        double lower_bound;
    };
    std::unique_ptr<kept_pass> best;  // the pass of fewest seeds so far
    int i1 = 0, i2 = 0;
    bool fresh = true;
    for (;;) {
        const uint64_t theta1 = theta0 << i1, theta2 = theta0 << i2;
        const bool grew = c.select.count() < theta1;
        grow_round(ctx, p.model, rev, o, out.rounds.size(), theta1, theta2, c, cap);
        if (grew || fresh) c.reset_greedy(ctx, coverage_greedy::gains::untracked);
        fresh = false;
        const double d = check_delta(delta, i1, i2);
        auto est1 = [&](size_t k) { return (double)n * (double)c.covered[k] / (double)theta1; };
        // The exact binomial test: k seeds pass when they cover `need` sets
        // of the check (every node seeded spreads to all n, surely).
        const uint64_t need = certifying_coverage(target, theta2, n, d);
        auto passes = [&](size_t k, uint64_t covered) { return k == (size_t)n || covered >= need; };
        auto bound = [&](size_t k, uint64_t covered) {
            return k == (size_t)n ? (double)n
                                  : spread_lower_bound_exact(covered, theta2, n, d, passes(k, covered) ? target : 0.0);
        };
        // Scans the greedy's prefixes against the check, extending the greedy
        // while neither outcome is decided.
        enum { passed, loose, exhausted } outcome = exhausted;
        size_t k = 0;
        std::vector<uint64_t> cov2;
        for (size_t want = std::max<size_t>(16, c.order.size());; want *= 2) {
            c.extend_to(want);
            cov2 = prefix_coverage(ctx, c.check, c.order, c.marks);
            bool decided = false;
            for (k = 1; k < cov2.size() && !decided; ++k) {
                const bool pass = passes(k, cov2[k]);
                const double e2 = (double)n * (double)cov2[k] / (double)theta2;
                if (relaxed) {
                    // The old rule: the seeds where the selection's estimate reaches J.
                    if (est1(k) >= J) outcome = pass ? passed : loose, decided = true;
                } else if (pass) {
                    outcome = passed, decided = true;
                } else if (e2 >= (1.0 + LOOSE * eps) * target) {
                    outcome = loose, decided = true;
                }
            }
            if (decided) {
                --k;
                break;
            }
            if (c.exhausted) {
                k = c.order.size();
                outcome = exhausted;
                break;
            }
        }
        const double lb = k ? bound(k, cov2[k]) : 0.0;
        const double e2 = k ? (double)n * (double)cov2[k] / (double)theta2 : 0.0;
        out.rounds.push_back(ris_round{theta1, theta2, c.bytes(), (int)k, k ? est1(k) : 0.0, e2, lb, 0.0, d});
        out.lower_bound = lb;
        fill_result(out.result, c.order, c.covered, k, theta1, n);
        out.result.target_reached = outcome == passed;
        if (outcome == passed && (!best || (int)k <= best->round.seeds))
            best.reset(new kept_pass{out.rounds.back(), out.result, lb});
        // A pass of several seeds where the greedy overfits its collection
        // by more than epsilon (its estimate that far above the check's) is
        // taken again on twice the selection's sets: the seeds of a better
        // order are fewer, and every check has its own share of delta.
        const bool overfit = !relaxed && k > 1 && est1(k) > (1.0 + OVERFIT * eps) * e2;
        if (outcome == passed && !(overfit && (double)theta1 < theta_enough * MAX_OVERFIT_SETS)) break;
        if ((double)(theta0 << std::min(i1, i2)) > 64.0 * theta_enough) break;  // beyond any use: not reached
        if (outcome == loose) {
            // Jump toward the sets at which the coverage seen would certify
            // the target, at most MAX_JUMP doublings at once: a coverage seen
            // on few sets is rough, and the seeds of more sets often pass
            // the target by more. The selection's collection follows when
            // its estimate runs ahead of the check's (the greedy overfits it).
            const double f = std::max(e2, relaxed ? J : (1.0 + LOOSE * eps) * target) / (double)n;
            const int next = std::min(index_certifying(f, target, i2, i1, theta0, n, delta), i2 + MAX_JUMP);
            if (relaxed || est1(k) > (1.0 + eps / 2.0) * e2) i1 = std::max(i1 + 1, next);
            i2 = std::max(next, i1);
        } else {
            ++i1, i2 = std::max(i2, i1);
        }
    }
    // A second take that ends with more seeds, or none, gives way to the
    // best pass, whose round is then repeated last.
    if (best && (!out.result.target_reached || out.result.seed_count > best->round.seeds)) {
        out.rounds.push_back(best->round);
        out.result = best->result;
        out.lower_bound = best->lower_bound;
    }
    out.selection_rr_sets = c.select.count();
    out.check_rr_sets = c.check.count();
    return out;
}

// The selection's sets at which the greedy would overfit them by
// BUDGET_OVERFIT·epsilon, from a round of collections of one size: the
// count of its sets the seeds cover beyond their share of the check's
// (that count and one of its errors where the check tells it only
// roughly), 0 where that tells nothing (past the sizes the count holds
// at, or a check that covers nothing).
double overfit_sets(uint64_t theta1, uint64_t theta2, uint64_t covered1, uint64_t covered2, double eps) {
    if (theta1 != theta2 || covered2 == 0 || covered1 > 2 * covered2) return 0.0;
    const double q2 = (double)covered2 / (double)theta2;
    const double excess = (double)covered1 - (double)covered2, error = std::sqrt((double)covered2 * (1.0 - q2));
    return (excess < 2.0 * error ? excess + error : excess) / (BUDGET_OVERFIT * eps * q2);
}

// The check's sets at which its standard error is CHECK_PRECISION of its
// estimate (all it may take where it covers nothing yet).
double precise_sets(uint64_t theta2, uint64_t covered2) {
    if (covered2 == 0) return INFINITY;
    const double q2 = (double)covered2 / (double)theta2;
    return (1.0 - q2) / (q2 * CHECK_PRECISION * CHECK_PRECISION);
}

// A collection's next size toward `want`: as now where that is within
// SIZE_SLACK of it (a round for a few more sets costs a greedy), else
// SIZE_SLACK beyond it, at most BUDGET_JUMP times now.
constexpr double SIZE_SLACK = 1.15;
uint64_t toward(uint64_t theta, double want) {
    if (want <= SIZE_SLACK * (double)theta) return theta;
    return (uint64_t)std::ceil(std::min(SIZE_SLACK * want, BUDGET_JUMP * (double)theta));
}

// OPIM-C (Tang, Tang, Xiao, Yuan, SIGMOD 2018) for a budget of K seeds,
// with the samples spent where they buy spread: each round sizes the
// selection's sets by the greedy's overfit and the check's by its
// precision (see BUDGET_OVERFIT). Each round's bounds keep their share of
// delta: the rounds are no more than OPIM-C plans.
ris_result maximize_influence(run_context& ctx, const selection_problem& p, const ris_options& o,
                              const reverse_graph& rev, double delta, uint64_t cap) {
    const int n = p.model.graph.size;
    const int K = std::min(o.budget, n);
    const double eps = o.epsilon, e1 = 1.0 - std::exp(-1.0);
    const double log_binom = log_gamma(n + 1.0) - log_gamma(K + 1.0) - log_gamma(n - K + 1.0);
    const double a6 = std::log(6.0 / delta);
    const double root = e1 * std::sqrt(a6) + std::sqrt(e1 * (log_binom + a6));
    const double theta_max = 2.0 * n * root * root / (eps * eps * K);
    const uint64_t theta0 = o.initial_theta ? o.initial_theta : std::max<uint64_t>(256, (uint64_t)std::ceil(theta_max * eps * eps * K / n));
    const int rounds = std::max(1, (int)std::ceil(std::log2(theta_max / (double)theta0))) + 1;
    const double d = delta / (3.0 * rounds);  // each bound of each round
    ris_result out;
    collections c(n);
    uint64_t theta1 = theta0, theta2 = theta0;
    int after_certified = -1;  // rounds since the first that certified
    double select_sets = 0.0, last_overfit_sets = 0.0;  // the selection's size for the spread, and the last round's
    for (int i = 0; i < rounds; ++i) {
        grow_round(ctx, p.model, rev, o, out.rounds.size(), theta1, theta2, c, cap);
        c.reset_greedy(ctx, coverage_greedy::gains::tracked);
        const uint64_t best = pick_with_upper_bound(c.greedy, K, c.order, c.covered);
        // Once no node covers another set, the lowest nodes not chosen fill the budget.
        fill_lowest(c.order, c.covered, (size_t)K);
        const size_t k = c.order.size();
        const std::vector<uint64_t> cov2 = prefix_coverage(ctx, c.check, c.order, c.marks);
        const double lb = spread_lower_bound(cov2[k], theta2, n, d);
        const double ub = std::min((double)n, spread_upper_bound((double)best, theta1, n, d));
        const double e1_k = (double)n * (double)c.covered[k] / (double)theta1, e2_k = (double)n * (double)cov2[k] / (double)theta2;
        out.rounds.push_back(ris_round{theta1, theta2, c.bytes(), (int)k, e1_k, e2_k, lb, ub, 2.0 * d});
        out.lower_bound = lb;
        out.upper_bound = ub;
        fill_result(out.result, c.order, c.covered, k, theta1, n);
        out.result.target_reached = ub > 0 && lb / ub >= e1 - eps;
        if ((double)theta1 >= theta_max) break;
        if (out.result.target_reached) ++after_certified;
        if (after_certified == BUDGET_GROWTH) break;
        // The selection's size from the last two rounds of equal sizes (the larger: each is rough).
        const double overfit_now = overfit_sets(theta1, theta2, c.covered[k], cov2[k], eps);
        if (overfit_now > 0) select_sets = std::max(overfit_now, last_overfit_sets), last_overfit_sets = overfit_now;
        uint64_t want1 = toward(theta1, select_sets), want2 = toward(theta2, precise_sets(theta2, cov2[k]));
        if (out.result.target_reached && want1 == theta1 && want2 == theta2) break;
        if (!out.result.target_reached) {
            // Both grow by the doublings (at most BUDGET_JUMP times the
            // sets) at which this round would certify: the check's share
            // as now, the greedy's bound as far above its coverage, and
            // that coverage as far above the check's as the overfit,
            // falling as 1/sets, leaves it.
            const double q2 = (double)cov2[k] / (double)theta2;
            const double overfit = q2 > 0 ? (double)c.covered[k] / ((double)theta1 * q2) - 1.0 : 0.0;
            const double slack = c.covered[k] ? (double)best / (double)c.covered[k] : 1.0;
            auto certifies = [&](uint64_t t1, uint64_t t2) {
                const double lb2 = spread_lower_bound((uint64_t)(q2 * (double)t2), t2, n, d);
                const double best2 = slack * q2 * (1.0 + overfit * (double)theta1 / (double)t1) * (double)t1;
                return lb2 >= (e1 - eps) * std::min((double)n, spread_upper_bound(best2, t1, n, d));
            };
            for (uint64_t f = 2; !certifies(want1, want2) && (double)f <= BUDGET_JUMP; f *= 2)
                want1 = std::max(want1, theta1 * f), want2 = std::max(want2, theta2 * f);
        }
        theta1 = std::min(want1, (uint64_t)std::ceil(theta_max));
        theta2 = std::min(want2, (uint64_t)std::ceil(theta_max));
    }
    out.selection_rr_sets = c.select.count();
    out.check_rr_sets = c.check.count();
    if (!out.rounds.empty()) out.result.spread = out.rounds.back().check_estimate;
    return out;
}

}  // namespace

uint64_t default_rr_bytes_cap() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (uint64_t)pages * (uint64_t)size / 2 : (uint64_t)1 << 32;
}

double log_gamma(double x) {
    int sign = 0;
    return lgamma_r(x, &sign);
}

double spread_lower_bound_log(double covered, double theta, double n, double a) {
    const double root = std::sqrt(covered + 2.0 * a / 9.0) - std::sqrt(a / 2.0);
    const double lb = (root * root - a / 18.0) * n / theta;
    return std::max(lb, 0.0);
}

double spread_upper_bound_log(double covered, double theta, double n, double a) {
    const double root = std::sqrt(covered + a / 2.0) + std::sqrt(a / 2.0);
    return root * root * n / theta;
}

double spread_lower_bound(uint64_t covered, uint64_t theta, int n, double delta) {
    return spread_lower_bound_log((double)covered, (double)theta, (double)n, std::log(1.0 / delta));
}

namespace {

// The continued fraction of the incomplete beta function I_x(a, b), by the
// modified Lentz method; it converges fast for x < (a + 1) / (a + b + 2).
double beta_fraction(double a, double b, double x) {
    const double tiny = 1e-300;
    auto guard = [&](double v) { return std::fabs(v) < tiny ? tiny : v; };
    double c = 1.0, d = 1.0 / guard(1.0 - (a + b) * x / (a + 1.0)), h = d;
    for (int m = 1; m < 1000000; ++m) {
        const double m2 = 2.0 * m;
        double step = m * (b - m) * x / ((a - 1.0 + m2) * (a + m2));
        d = 1.0 / guard(1.0 + step * d);
        c = guard(1.0 + step / c);
        h *= d * c;
        step = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1.0 + m2));
        d = 1.0 / guard(1.0 + step * d);
        c = guard(1.0 + step / c);
        h *= d * c;
        if (std::fabs(d * c - 1.0) < 1e-15) break;
    }
    return h;
}

// I_x(a, b), the regularized incomplete beta function.
double incomplete_beta(double a, double b, double x) {
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    const double front =
        std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
    return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

// A tail computed as at most delta·(1 - TAIL_MARGIN) counts as at most
// delta: room for the rounding of the fraction and of the log-gamma terms,
// whose difference loses about 1e-16 of their size (1e-6 at 10^10 sets).
constexpr double TAIL_MARGIN = 1e-4;

}  // namespace

double binomial_tail(uint64_t k, uint64_t trials, double p) {
    if (k == 0) return 1.0;
    if (k > trials || p <= 0.0) return 0.0;
    if (p >= 1.0) return 1.0;
    return std::min(1.0, std::max(0.0, incomplete_beta((double)k, (double)(trials - k + 1), p)));
}

uint64_t certifying_coverage(double spread, uint64_t theta, int n, double delta) {
    const double p = spread / (double)n;
    if (p >= 1.0) return theta + 1;
    const double limit = delta * (1.0 - TAIL_MARGIN);
    // The tail falls as the count rises: the least count at which it is at most the limit.
    uint64_t lo = (uint64_t)std::floor(p * (double)theta), hi = theta + 1;  // tail(lo) > limit >= tail(hi)
    if (binomial_tail(lo, theta, p) <= limit) lo = 0;  // a delta near 1: the tail at 0 is 1
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        (binomial_tail(mid, theta, p) <= limit ? hi : lo) = mid;
    }
    return hi;
}

double spread_lower_bound_exact(uint64_t covered, uint64_t theta, int n, double delta, double known) {
    if (covered == 0 || theta == 0) return 0.0;
    const double limit = delta * (1.0 - TAIL_MARGIN);
    // tail(lo) <= limit < tail(hi): the tail at `covered` rises with p.
    double lo = std::max(0.0, known / (double)n), hi = (double)covered / (double)theta;
    if (binomial_tail(covered, theta, hi) <= limit) lo = hi, hi = 1.0;  // a delta near 1: above the estimate
    for (int i = 0; i < 60 && hi - lo > 1e-12 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        (binomial_tail(covered, theta, mid) <= limit ? lo : hi) = mid;
    }
    return lo * (double)n;
}

double spread_upper_bound(double covered, uint64_t theta, int n, double delta) {
    return spread_upper_bound_log(covered, (double)theta, (double)n, std::log(1.0 / delta));
}

ris_result seed_minimization_ris(run_context& ctx, const selection_problem& p, const ris_options& o) {
    const int n = p.model.graph.size;
    if (n == 0) return ris_result{};
    const double delta = o.delta > 0.0 ? o.delta : 1.0 / n;
    const uint64_t cap = o.max_rr_bytes ? o.max_rr_bytes : default_rr_bytes_cap();
    const reverse_graph& rev = p.model.reverse(ctx);
    return o.budget > 0 ? maximize_influence(ctx, p, o, rev, delta, cap) : minimize_seeds(ctx, p, o, rev, delta, cap);
}

ris_options ris_options_of(const selection_problem& p) {
    ris_options o;
    o.epsilon = p.options.real("epsilon", o.epsilon);
    o.delta = p.options.real("delta", o.delta);
    o.target_slack = p.options.real("target-slack", o.target_slack);
    o.max_rr_bytes = p.options.count("max-rr-bytes", o.max_rr_bytes);
    o.budget = (int)std::min<uint64_t>(p.options.count("budget", 0), (uint64_t)INT32_MAX);
    o.random_seed = p.random_seed;
    return o;
}

algorithm_result run_ris(run_context& ctx, const selection_problem& p) {
    const ris_options o = ris_options_of(p);
    ris_result ris = seed_minimization_ris(ctx, p, o);
    std::vector<detail_object> rounds;
    for (const ris_round& x : ris.rounds) {
        detail_object round;
        round.add_integer("theta", (int64_t)x.theta)
            .add_integer("check_theta", (int64_t)x.check_theta)
            .add_integer("rr_bytes", (int64_t)x.rr_bytes)
            .add_integer("seeds", x.seeds)
            .add_real("estimate", x.estimate)
            .add_real("check_estimate", x.check_estimate)
            .add_real("lower_bound", x.lower_bound);
        if (o.budget > 0) round.add_real("upper_bound", x.upper_bound);
        round.add_real("delta", x.delta);
        rounds.push_back(std::move(round));
    }
    algorithm_result r = std::move(ris.result);
    r.details.add_real("epsilon", o.epsilon)
        .add_real("delta", o.delta > 0 ? o.delta : 1.0 / p.model.graph.size)
        .add_text("certifies", o.budget > 0 ? "(1 - 1/e - epsilon) of the optimum"
                               : o.target_slack > 0 ? "(1 - target_slack)·J" : "J");
    if (o.target_slack > 0) r.details.add_real("target_slack", o.target_slack);
    if (o.budget > 0) r.details.add_integer("budget", o.budget);
    r.details.add_objects("rounds", std::move(rounds))
        .add_integer("rr_sets", (int64_t)(ris.selection_rr_sets + ris.check_rr_sets))
        .add_integer("selection_rr_sets", (int64_t)ris.selection_rr_sets)
        .add_integer("check_rr_sets", (int64_t)ris.check_rr_sets)
        .add_integer("rr_bytes", ris.rounds.empty() ? 0 : (int64_t)ris.rounds.back().rr_bytes)
        .add_real("lower_bound", ris.lower_bound);
    if (o.budget > 0)
        r.details.add_real("upper_bound", ris.upper_bound)
            .add_real("approximation", ris.upper_bound > 0 ? ris.lower_bound / ris.upper_bound : 0.0);
    r.details.add_text("stream", stream_of(o) == rr_stream::light
                                     ? "SplitMix64 from a hash of (random seed, collection, RR set); each n sets rooted at every vertex once, in a keyed order"
                                     : "Philox4x32-10 keyed by (random seed, collection), counted by RR set");
    return r;
}

namespace {

// Each worker's search marks, and in budget mode its buffer of one set (the
// RR sets themselves are bounded by --max-rr-bytes).
uint64_t ris_bytes(const selection_problem& p, int threads) {
    const uint64_t n = (uint64_t)p.model.graph.size;
    return (uint64_t)threads * (n + (p.options.count("budget", 0) > 0 ? sizeof(int) * (n + 1) : 0));
}

}  // namespace

algorithm_row ris_row() {
    // Reverse influence sampling is no algorithm of Quenor's config.txt.
    algorithm_row ris = make_row("ris", 0, "", "RIS", run_ris);
    const ris_options d;
    ris.options = {
        real_option("epsilon",
                    "sizes the RR sets: the check's slack is about E·J (budget mode: the guarantee is (1 - 1/e - E) of "
                    "the optimum); default 0.1",
                    d.epsilon, 1e-6, 0.999999),
        real_option("delta", "the guarantee fails with probability at most D; default 1/n", d.delta, 1e-300, 0.999999),
        real_option("target-slack",
                    "certify (1 - S)·J only, with the seeds where the estimate reaches J; default 0: J itself",
                    d.target_slack, 0.0, 0.999999),
        count_option("max-rr-bytes", "the most the RR sets may take; default half the memory", d.max_rr_bytes)};
    ris.answers_budget = true;
    ris.needs_samples = false;
    ris.searches_in_reverse = true;
    ris.fills_spread_after_each = true;
    ris.estimates_choose_seeds = true;  // spread_after_each: the selection's sets (its result's spread: the check's)
    ris.details_field = "ris";
    ris.memory_need = ris_bytes;
    return ris;
}

}  // namespace quenor
