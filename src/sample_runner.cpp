#include "sample_runner.h"

#include <algorithm>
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
    // Rounds of a few chunks per thread keep the recorded accounting small;
    // each round is replayed before the next begins.
    const uint64_t wps = std::max<uint64_t>(work_per_sample, 1);
    const int per_chunk = (int)std::min<uint64_t>((min_chunk_work + wps - 1) / wps, (uint64_t)sample_n);
    const int chunks_per_round = 4 * threads;
    rng_t* caller = &active_rng();
    std::vector<accounting_log> logs((size_t)chunks_per_round);
    for (int r0 = 0; r0 < sample_n;) {
        const int r1 = (int)std::min<int64_t>(sample_n, (int64_t)r0 + (int64_t)per_chunk * chunks_per_round);
        const int chunks = (r1 - r0 + per_chunk - 1) / per_chunk;
        const rng_t start = *caller;
        parallel_for(chunks, [&](int c) {
            const int a = r0 + c * per_chunk, b = std::min(r1, a + per_chunk);
            rng_t rng = start;
            rng_jump(rng, (uint64_t)(a - r0) * draws_per_sample);
            logs[(size_t)c].events.clear();
            set_active_rng(&rng);
            set_accounting_log(&logs[(size_t)c]);
            for (int k = a; k < b; ++k) sample(k);
            set_accounting_log(nullptr);
            set_active_rng(nullptr);
            if (b == r1) *caller = rng;
        });
        for (int c = 0; c < chunks; ++c) replay_accounting(logs[(size_t)c]);
        r0 = r1;
    }
}
