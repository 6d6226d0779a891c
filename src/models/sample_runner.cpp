#include "models/sample_runner.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quenor {

namespace {

// A chunk of items pays one generator jump (some tens of microseconds) and
// one hand-over between threads; below this much work that is not worth it.
constexpr uint64_t MIN_CHUNK_COST = 1u << 20;
// Enough chunks per thread to even out items of unequal cost.
constexpr int CHUNKS_PER_THREAD = 16;

int chunk_count(const run_context& ctx, const work_plan& plan) {
    if (ctx.threads() <= 1) return 1;
    const uint64_t total = (uint64_t)plan.items * std::max<uint64_t>(plan.cost_per_item, 1);
    if (total < 2 * MIN_CHUNK_COST) return 1;
    return (int)std::min<uint64_t>({(uint64_t)plan.items, total / MIN_CHUNK_COST,
                                    (uint64_t)CHUNKS_PER_THREAD * (uint64_t)ctx.threads()});
}

}  // namespace

void run_work_items(run_context& ctx, const work_plan& plan, const std::function<void(run_context&, int)>& item) {
    const int items = plan.items;
    if (items <= 0) return;
    const int chunks = chunk_count(ctx, plan);
    if (chunks <= 1) {
        for (int k = 0; k < items; ++k) item(ctx, k);
        return;
    }
    // Chunks of consecutive items, taken in order by the workers. A chunk's
    // accounting is replayed as soon as every chunk before it has been, by
    // whichever worker completes that prefix, so logs never pile up.
    const rng_t start = ctx.rng;
    std::vector<accounting_log> logs((size_t)chunks);
    std::vector<char> done((size_t)chunks, 0);
    int next_replay = 0;
    rng_t end_state = start;
    std::mutex replay;
    ctx.parallel_for(chunks, [&](int c, int worker) {
        const int a = (int)((int64_t)items * c / chunks), b = (int)((int64_t)items * (c + 1) / chunks);
        rng_t at = start;
        rng_jump(at, (uint64_t)a * plan.draws_per_item);
        run_context task(ctx, worker, at, &logs[(size_t)c]);
        for (int k = a; k < b; ++k) item(task, k);
        std::lock_guard<std::mutex> lock(replay);
        if (b == items) end_state = task.rng;
        done[(size_t)c] = 1;
        for (; next_replay < chunks && done[(size_t)next_replay]; ++next_replay) {
            ctx.acct.replay(logs[(size_t)next_replay]);
            logs[(size_t)next_replay] = accounting_log();
        }
    });
    ctx.rng = end_state;
}

void run_items_ahead(run_context& ctx, int count, uint64_t draws_per_item, uint32_t ids_per_item,
                     std::vector<item_ahead>& out, const std::function<void(run_context&, int)>& item) {
    if (count <= 0) return;
    if (out.size() < (size_t)count) out.resize((size_t)count);
    const rng_t start = ctx.rng;
    ctx.parallel_for(count, [&](int k, int worker) {
        rng_t at = start;
        rng_jump(at, (uint64_t)k * draws_per_item);
        item_ahead& o = out[(size_t)k];
        o.log = accounting_log();
        run_context task(ctx, worker, at, &o.log);
        task.next_estimate = ctx.next_estimate + (uint32_t)k * ids_per_item;
        item(task, k);
        o.end = task.rng;
        o.end_estimate = task.next_estimate;
    });
}

void take_item(run_context& ctx, const item_ahead& done) {
    ctx.acct.replay(done.log);
    ctx.rng = done.end;
    ctx.next_estimate = done.end_estimate;
}

}  // namespace quenor
