#include "sample_runner.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "parallel.h"
#include "random.h"
#include "stats.h"

void run_samples_exactly(int sample_n, uint64_t draws_per_sample, uint64_t work_per_sample,
                         const std::function<void(int)>& sample) {
    if (sample_n <= 0) return;
    const uint64_t min_chunk_work = 1u << 17;  // below this a thread costs more than it saves
    const int threads = in_parallel_loop() ? 1 : worker_count();
    if (threads <= 1 || (uint64_t)sample_n * work_per_sample < 2 * min_chunk_work) {
        for (int k = 0; k < sample_n; ++k) sample(k);
        return;
    }
    // Chunks of consecutive samples, taken in order by the workers. A chunk's
    // accounting is replayed as soon as every chunk before it has been, by
    // whichever worker completes that prefix, so logs never pile up.
    const uint64_t wps = std::max<uint64_t>(work_per_sample, 1);
    const int per_chunk = (int)std::min<uint64_t>((min_chunk_work + wps - 1) / wps, (uint64_t)sample_n);
    const int chunks = (sample_n + per_chunk - 1) / per_chunk;
    rng_t* caller = &active_rng();
    const rng_t start = *caller;
    std::vector<accounting_log> logs((size_t)chunks);
    std::vector<char> done((size_t)chunks, 0);
    int next_replay = 0;
    std::mutex replay;
    parallel_for(chunks, [&](int c) {
        const int a = c * per_chunk, b = std::min(sample_n, a + per_chunk);
        rng_t rng = start;
        rng_jump(rng, (uint64_t)a * draws_per_sample);
        set_active_rng(&rng);
        set_accounting_log(&logs[(size_t)c]);
        for (int k = a; k < b; ++k) sample(k);
        set_accounting_log(nullptr);
        set_active_rng(nullptr);
        std::lock_guard<std::mutex> lock(replay);
        if (b == sample_n) *caller = rng;
        done[(size_t)c] = 1;
        for (; next_replay < chunks && done[(size_t)next_replay]; ++next_replay) {
            replay_accounting(logs[(size_t)next_replay]);
            logs[(size_t)next_replay] = accounting_log();
        }
    });
}
