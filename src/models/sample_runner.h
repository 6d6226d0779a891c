// The one runner of independent work items that draw from the run's random
// stream: the samples of an estimate, algorithm 1's one-node estimates, the
// instances of algorithm 2, the samples of algorithm 7. Item k always draws
// from its own place of the stream (k · draws_per_item numbers in), so the
// results are those of running the items one after another, on any number
// of threads.
#pragma once
#include <cstdint>
#include <functional>

#include "core/run_context.h"

namespace quenor {

struct work_plan {
    int items = 0;
    uint64_t draws_per_item = 0;  // every item draws exactly this many numbers
    uint64_t cost_per_item = 0;   // rough work of one item, in draws or edges touched
};

// Calls item(task, k) for k = 0..items-1. Each task context has the
// generator at item k's place and its own accounting log; the logs are
// replayed on ctx in item order, and ctx's generator ends after the last
// item. An item writes only its own results. Small plans, one thread, or a
// call from inside a task run the items inline on ctx itself.
void run_work_items(run_context& ctx, const work_plan& plan, const std::function<void(run_context&, int)>& item);

}  // namespace quenor
