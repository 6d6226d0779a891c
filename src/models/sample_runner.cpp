#include "models/sample_runner.h"

#include <algorithm>
#include <cstring>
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
constexpr uint64_t MIN_SPLIT_COST = 2 * MIN_CHUNK_COST;
// Enough pieces per process to even out items of unequal cost over its
// threads too.
constexpr int PIECES_PER_RANK = 256;
// The loop ends when its last chunk does: a long plan (algorithm 1's
// one-node estimates) gets more, smaller chunks so that the threads finish
// close together; a jump is nothing next to this much work.
constexpr uint64_t MAX_CHUNK_COST = 1u << 30;

uint64_t total_cost(const work_plan& plan, int items) {
    return (uint64_t)items * std::max<uint64_t>(plan.cost_per_item, 1);
}

// A plan of tiny items (the LT samples of an estimate, a few microseconds
// each) that gives fewer than this many chunks per thread at MIN_CHUNK_COST
// is cut finer, so that a thread that wakes or runs late costs the loop a
// small chunk rather than its share...
constexpr int FEW_CHUNKS_PER_THREAD = 4;
// ...but not below this much work, on which a jump costs about a tenth.
constexpr uint64_t SMALL_CHUNK_COST = 1u << 17;

int chunk_count(const run_context& ctx, const work_plan& plan, int items) {
    if (ctx.threads() <= 1) return 1;
    const uint64_t total = total_cost(plan, items);
    if (total < 2 * MIN_CHUNK_COST) return 1;
    const uint64_t threads = (uint64_t)ctx.threads();
    const uint64_t spread = std::max<uint64_t>((uint64_t)CHUNKS_PER_THREAD * threads, total / MAX_CHUNK_COST);
    // Two threads balance on whole chunks already; more wait for the last.
    const uint64_t fine = threads > 2 ? std::min<uint64_t>(total / SMALL_CHUNK_COST, FEW_CHUNKS_PER_THREAD * threads) : 0;
    return (int)std::min<uint64_t>({(uint64_t)items, std::max(total / MIN_CHUNK_COST, fine), spread});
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
    ctx.parallel_for(chunks, plan.most_workers, [&](int c, int worker) {
        const int from = a + (int)((int64_t)items * c / chunks), to = a + (int)((int64_t)items * (c + 1) / chunks);
        rng_t at = start;
        rng_jump(at, (uint64_t)(from - a) * plan.draws_per_item);
        run_context task(ctx, worker, at, &logs[(size_t)c]);
        for (int k = from; k < to; ++k) {
            task.check_cancelled();  // a chunk may take seconds: a cancel is seen within an item
            item(task, k);
        }
        if (ctx.counts_items) ctx.events().progress_step((uint64_t)(to - from));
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

// The pieces a split plan is cut into: about MIN_CHUNK_COST of work each,
// at least one per rank where the items allow, and at most
// PIECES_PER_RANK per rank.
int piece_count(const work_plan& plan, int ranks) {
    const uint64_t by_cost = std::max<uint64_t>(total_cost(plan, plan.items) / MIN_CHUNK_COST, (uint64_t)ranks);
    return (int)std::min<uint64_t>({(uint64_t)plan.items, by_cost, (uint64_t)PIECES_PER_RANK * (uint64_t)ranks});
}

// The pieces rank q runs: q, q + ranks, q + 2·ranks, ...
int pieces_of(int pieces, int q, int ranks) { return pieces / ranks + (q < pieces % ranks ? 1 : 0); }

// The plan cut into pieces dealt round-robin to the processes, so that items
// of unequal cost (one-node estimates of hubs and of leaves) even out over
// ranks as chunks do over threads. Each process runs its pieces on its
// threads, then every process receives every piece's results and
// accounting and replays the accounting in item order.
void run_split(run_context& ctx, const work_plan& plan, const item_fn& item) {
    process_group& group = ctx.processes();
    const int ranks = group.size(), rank = group.rank(), items = plan.items;
    const int pieces = piece_count(plan, ranks);
    auto first_item = [&](int c) { return (int)((int64_t)items * c / pieces); };
    const int own = pieces_of(pieces, rank, ranks);
    const rng_t start = ctx.rng;
    std::vector<accounting_log> logs((size_t)own);
    ctx.parallel_for(own, plan.most_workers, [&](int j, int worker) {
        const int c = rank + j * ranks;
        rng_t at = start;
        rng_jump(at, (uint64_t)first_item(c) * plan.draws_per_item);
        run_context task(ctx, worker, at, &logs[(size_t)j]);
        for (int k = first_item(c); k < first_item(c + 1); ++k) item(task, k);
        if (ctx.counts_items) ctx.events().progress_step((uint64_t)(first_item(c + 1) - first_item(c)));
    });

    // Sent: the results of each piece, array by array, then the length of
    // each piece's log, then the logs.
    std::vector<char> mine;
    for (const item_results& r : plan.results)
        for (int j = 0; r.base && j < own; ++j) {
            const int c = rank + j * ranks;
            const char* from = static_cast<const char*>(r.base) + (size_t)first_item(c) * r.bytes;
            mine.insert(mine.end(), from, from + (size_t)(first_item(c + 1) - first_item(c)) * r.bytes);
        }
    const size_t table = mine.size();
    mine.resize(table + (size_t)own * sizeof(uint64_t));
    for (int j = 0; j < own; ++j) {
        const size_t before = mine.size();
        append_log_bytes(logs[(size_t)j], mine);
        const uint64_t length = mine.size() - before;
        std::memcpy(mine.data() + table + (size_t)j * sizeof(uint64_t), &length, sizeof length);
    }
    logs.clear();
    std::vector<uint64_t> offsets;
    const std::vector<char> all = gather_bytes(group, mine, offsets);

    std::vector<std::pair<const char*, uint64_t>> piece_log((size_t)pieces);
    for (int q = 0; q < ranks; ++q) {
        const char* p = all.data() + offsets[(size_t)q];
        const int theirs = pieces_of(pieces, q, ranks);
        for (const item_results& r : plan.results)
            for (int j = 0; r.base && j < theirs; ++j) {
                const int c = q + j * ranks;
                const size_t length = (size_t)(first_item(c + 1) - first_item(c)) * r.bytes;
                if (q != rank) std::memcpy(static_cast<char*>(r.base) + (size_t)first_item(c) * r.bytes, p, length);
                p += length;
            }
        const char* lengths = p;
        p += (size_t)theirs * sizeof(uint64_t);
        for (int j = 0; j < theirs; ++j) {
            uint64_t length = 0;
            std::memcpy(&length, lengths + (size_t)j * sizeof(uint64_t), sizeof length);
            piece_log[(size_t)(q + j * ranks)] = {p, length};
            p += length;
        }
    }
    for (const auto& [bytes, length] : piece_log) ctx.acct.replay(log_from_bytes(bytes, (size_t)length));
    ctx.rng = start;
    rng_jump(ctx.rng, (uint64_t)items * plan.draws_per_item);
}

}  // namespace

void run_work_items(run_context& ctx, const work_plan& plan, const item_fn& item) {
    const int items = plan.items;
    if (items <= 0) return;
    if (ctx.processes().size() > 1 && names_results(plan) && total_cost(plan, items) >= MIN_SPLIT_COST)
        return run_split(ctx, plan, item);
    const int chunks = chunk_count(ctx, plan, items);
    if (chunks <= 1) {
        for (int k = 0; k < items; ++k) {
            ctx.check_cancelled();
            item(ctx, k);
            if (ctx.counts_items) ctx.events().progress_step(1);
        }
        return;
    }
    ctx.rng = run_chunks(ctx, plan, 0, items, chunks, ctx.rng, ctx.acct, item);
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
