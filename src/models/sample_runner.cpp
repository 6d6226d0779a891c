#include "models/sample_runner.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quenor {

namespace {

using item_fn = std::function<void(run_context&, int)>;

// A chunk of items pays one generator jump (some tens of microseconds) and
// one hand-over between threads; below this much work that is not worth it.
constexpr uint64_t MIN_CHUNK_COST = 1u << 20;
// Enough chunks per thread to even out items of unequal cost.
constexpr int CHUNKS_PER_THREAD = 16;
// Splitting a plan over processes pays a jump and two gathers on each; a
// smaller plan runs whole on every process (the CELF loop's re-estimates on
// small graphs), which gives the same results.
constexpr uint64_t MIN_SPLIT_COST = 1u << 22;

uint64_t total_cost(const work_plan& plan, int items) {
    return (uint64_t)items * std::max<uint64_t>(plan.cost_per_item, 1);
}

int chunk_count(const run_context& ctx, const work_plan& plan, int items) {
    if (ctx.threads() <= 1) return 1;
    const uint64_t total = total_cost(plan, items);
    if (total < 2 * MIN_CHUNK_COST) return 1;
    return (int)std::min<uint64_t>({(uint64_t)items, total / MIN_CHUNK_COST,
                                    (uint64_t)CHUNKS_PER_THREAD * (uint64_t)ctx.threads()});
}

// Items [a, b) in chunks on ctx's threads, the generator of item a starting
// at `start`; each chunk's accounting is replayed into `into` as soon as
// every chunk before it has been, by whichever worker completes that
// prefix, so logs never pile up. Returns the generator after item b - 1.
rng_t run_chunks(run_context& ctx, const work_plan& plan, int a, int b, int chunks, const rng_t& start,
                 accounting& into, const item_fn& item) {
    const int items = b - a;
    std::vector<accounting_log> logs((size_t)chunks);
    std::vector<char> done((size_t)chunks, 0);
    int next_replay = 0;
    rng_t end_state = start;
    std::mutex replay;
    ctx.parallel_for(chunks, [&](int c, int worker) {
        const int from = a + (int)((int64_t)items * c / chunks), to = a + (int)((int64_t)items * (c + 1) / chunks);
        rng_t at = start;
        rng_jump(at, (uint64_t)(from - a) * plan.draws_per_item);
        run_context task(ctx, worker, at, &logs[(size_t)c]);
        for (int k = from; k < to; ++k) item(task, k);
        std::lock_guard<std::mutex> lock(replay);
        if (to == b) end_state = task.rng;
        done[(size_t)c] = 1;
        for (; next_replay < chunks && done[(size_t)next_replay]; ++next_replay) {
            into.replay(logs[(size_t)next_replay]);
            logs[(size_t)next_replay] = accounting_log();
        }
    });
    return end_state;
}

bool names_results(const work_plan& plan) {
    for (const item_results& r : plan.results)
        if (r.base && r.bytes) return true;
    return false;
}

// This process's block of the items, then every block's results and
// accounting on every process, replayed in block order.
void run_split(run_context& ctx, const work_plan& plan, const item_fn& item) {
    process_group& group = ctx.processes();
    const int ranks = group.size(), rank = group.rank();
    const int a = (int)block_begin((uint64_t)plan.items, rank, ranks);
    const int b = (int)block_begin((uint64_t)plan.items, rank + 1, ranks);
    const rng_t start = ctx.rng;
    rng_t at = start;
    rng_jump(at, (uint64_t)a * plan.draws_per_item);
    accounting_log block_log;
    if (a < b) {
        const int chunks = chunk_count(ctx, plan, b - a);
        if (chunks <= 1) {
            run_context task(ctx, ctx.worker(), at, &block_log);
            for (int k = a; k < b; ++k) item(task, k);
        } else {
            accounting into(&block_log);
            run_chunks(ctx, plan, a, b, chunks, at, into, item);
        }
    }
    std::vector<uint64_t> offsets((size_t)ranks + 1);
    for (const item_results& r : plan.results) {
        if (!r.base || !r.bytes) continue;
        for (int q = 0; q <= ranks; ++q) offsets[(size_t)q] = block_begin((uint64_t)plan.items, q, ranks) * r.bytes;
        group.all_gather(static_cast<char*>(r.base), offsets.data());
    }
    std::vector<char> mine;
    append_log_bytes(block_log, mine);
    const std::vector<char> all = gather_bytes(group, mine, offsets);
    for (int q = 0; q < ranks; ++q) {
        const size_t from = (size_t)offsets[(size_t)q], to = (size_t)offsets[(size_t)q + 1];
        ctx.acct.replay(log_from_bytes(all.data() + from, to - from));
    }
    ctx.rng = start;
    rng_jump(ctx.rng, (uint64_t)plan.items * plan.draws_per_item);
}

}  // namespace

void run_work_items(run_context& ctx, const work_plan& plan, const item_fn& item) {
    const int items = plan.items;
    if (items <= 0) return;
    if (ctx.processes().size() > 1 && names_results(plan) && total_cost(plan, items) >= MIN_SPLIT_COST)
        return run_split(ctx, plan, item);
    const int chunks = chunk_count(ctx, plan, items);
    if (chunks <= 1) {
        for (int k = 0; k < items; ++k) item(ctx, k);
        return;
    }
    ctx.rng = run_chunks(ctx, plan, 0, items, chunks, ctx.rng, ctx.acct, item);
}

}  // namespace quenor
