// What every selection algorithm is given: the model state of the loaded
// graph, the target J, the number of Monte Carlo samples per estimate and
// the values of the algorithm's own options.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/coverage_stages.h"
#include "algorithms/result.h"
#include "core/graph.h"
#include "core/run_context.h"
#include "models/model.h"

namespace quenor {

// The parsed values of an algorithm's own options, by option name. An
// option not set reads as the caller's default.
class option_values {
public:
    void set(const std::string& name, double v);
    void set(const std::string& name, uint64_t v);
    bool has(const std::string& name) const { return at(name) != nullptr; }
    double real(const std::string& name, double otherwise) const;
    uint64_t count(const std::string& name, uint64_t otherwise) const;

private:
    struct value {
        std::string name;
        double real;
        uint64_t count;
    };
    const value* at(const std::string& name) const;
    std::vector<value> values_;
};

struct selection_problem {
    const model_state& model;
    int J;
    int sample_n;
    uint32_t random_seed = 1;  // key of the counter-based streams an algorithm draws itself
    option_values options = {};
};

typedef algorithm_result (*selection_fn)(run_context& ctx, const selection_problem& p);

// The spread estimate a selection calls after each change of its seed set.
using spread_estimator = std::function<float(run_context& ctx, const seed_list& seeds)>;

// The Monte Carlo estimate of the problem's model with its sample count.
spread_estimator monte_carlo_estimate(const selection_problem& p);

// Whether a selection that stops once J is no longer above its influence
// stopped for that reason.
inline bool reached(int J, float influence) { return !((double)J > (double)influence); }

// The budget K of a run in budget mode (the option "budget"), else 0.
int budget_of(const selection_problem& p);

// When a selection that adds one seed at a time ends: in target mode once J
// is no longer above its running count (Quenor's own test, exactly), in
// budget mode once it holds K seeds, and in either mode once the run is
// cancelled, when the seeds chosen by then are its answer. One rule for
// every loop, so that a budget or an interruption means the same in each.
// It also shows the loop's progress: the count against J, or the seeds
// against K.
class seed_loop {
public:
    seed_loop(run_context& ctx, const selection_problem& p);
    ~seed_loop();
    seed_loop(const seed_loop&) = delete;
    seed_loop& operator=(const seed_loop&) = delete;

    bool budget_mode() const { return budget_ > 0; }
    // Whether the loop goes on with `chosen` seeds and the running count.
    bool go_on(int chosen, float count);
    // After each seed: the progress line.
    void took(int chosen, float count);
    // Runs the loop; a cancel thrown from inside an estimate ends it with
    // the seeds taken before that estimate.
    template <typename Body>
    void run(Body body) {
        try {
            body();
        } catch (const run_cancelled&) {
            interrupted_ = true;
        }
    }
    bool interrupted() const { return interrupted_; }
    // The verdict and the seed count in r: the stopping test met (J reached,
    // or the budget filled) and whether the loop was cut short.
    void finish(algorithm_result& r, int chosen, float count) const;

private:
    run_context& ctx_;
    int J_;
    int budget_;
    bool interrupted_ = false;
    uint64_t shown_ = 0;
};

// The seeds of a fixed order, next() giving each (-1 when none is left):
// each linked first in the list (charged 8) and followed by an estimate of
// the whole list, until the loop's rule stops; the stages of the target's
// fifths are told as estimates pass them. In budget mode without samples
// the K seeds are taken with no estimate at all. The one loop of every
// selection that takes nodes in an order of its own (the heuristics).
template <typename Next>
void take_in_order(run_context& ctx, const selection_problem& p, seed_list& seeds, const spread_estimator& estimate,
                   algorithm_result& r, Next next) {
    int portion_n = 1;
    float inf_cnt = 0.0f;
    seed_loop loop(ctx, p);
    const bool estimates = !loop.budget_mode() || p.sample_n > 0;
    loop.run([&] {
        while (loop.go_on((int)r.seeds.size(), inf_cnt)) {
            const int v = next();
            if (v < 0) break;
            seeds.ids.insert(seeds.ids.begin(), v);
            ctx.acct.charge(8);
            r.seeds.push_back(v);
            if (!estimates) {
                loop.took((int)r.seeds.size(), inf_cnt);
                continue;
            }
            inf_cnt = estimate(ctx, seeds);
            r.spread_after_each.push_back(inf_cnt);
            if (!loop.budget_mode()) announce_coverage_stages(ctx, p.J, inf_cnt, portion_n);
            loop.took((int)r.seeds.size(), inf_cnt);
        }
    });
    loop.finish(r, (int)r.seeds.size(), inf_cnt);
}

}  // namespace quenor
