// The one runner of independent work items that draw from the run's random
// stream: the samples of an estimate, algorithm 1's one-node estimates, the
// instances of algorithm 2, the samples of algorithm 7. Item k always draws
// from its own place of the stream (k · draws_per_item numbers in), so the
// results are those of running the items one after another, on any number
// of threads and of processes.
#pragma once
#include <climits>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "core/run_context.h"

namespace quenor {

// An array with one element per item, which item k alone writes: element k
// is `bytes` bytes at base + k · bytes.
struct item_results {
    void* base = nullptr;
    uint32_t bytes = 0;
};

template <typename T>
item_results results_in(T* array) {
    static_assert(std::is_trivially_copyable<T>::value, "item results are copied as bytes");
    return item_results{array, (uint32_t)sizeof(T)};
}
template <typename T>
item_results results_in(std::vector<T>& array) {
    return results_in(array.data());
}

struct work_plan {
    int items = 0;
    uint64_t draws_per_item = 0;  // every item draws exactly this many numbers
    uint64_t cost_per_item = 0;   // rough work of one item, in draws or edges touched
    // Everything the items write. A plan that names it may be split over the
    // run's processes; one that does not runs whole on every process.
    item_results results[2] = {};
    // The most threads to run items at once: items whose scratch is large
    // run on fewer, so that it is held only so many times over.
    int most_workers = INT_MAX;
};

// Calls item(task, k) for k = 0..items-1. Each task context has the
// generator at item k's place and its own accounting log; the logs are
// replayed on ctx in item order, and ctx's generator ends after the last
// item. An item writes only its own results. Small plans, one thread, or a
// call from inside a task run the items inline on ctx itself. Over several
// processes, a plan that names its results is cut into pieces dealt
// round-robin to them, and every piece's results and log reach every
// process.
void run_work_items(run_context& ctx, const work_plan& plan, const std::function<void(run_context&, int)>& item);

// One item run ahead of its turn: its accounting entries and the generator
// after it, for the caller to take or drop.
struct item_ahead {
    accounting_log log;
    rng_t end;
    uint32_t end_estimate = 0;  // the run's next estimate id after the item
};

// Runs items 0..count-1 on the threads, item k from k · draws_per_item
// numbers past ctx's generator and k · ids_per_item estimate ids past ctx's
// next one, each into out[k], leaving ctx unchanged.
// Taking items 0..j-1 in order (take_item) gives what running them one after
// another on ctx gives; the rest may be dropped.
void run_items_ahead(run_context& ctx, int count, uint64_t draws_per_item, uint32_t ids_per_item,
                     std::vector<item_ahead>& out, const std::function<void(run_context&, int)>& item);
void take_item(run_context& ctx, const item_ahead& done);

}  // namespace quenor
