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
    int chunks = 1;
    if (worker_count() > 1 && !in_parallel_loop() && (uint64_t)sample_n * work_per_sample >= 2 * min_chunk_work)
        chunks = (int)std::min<uint64_t>({(uint64_t)sample_n, 4 * (uint64_t)worker_count(),
                                          (uint64_t)sample_n * work_per_sample / min_chunk_work});
    if (chunks == 1) {
        for (int k = 0; k < sample_n; ++k) sample(k);
        return;
    }
    rng_t* caller = &active_rng();
    const rng_t start = *caller;
    std::vector<accounting_log> logs((size_t)chunks);
    parallel_for(chunks, [&](int c) {
        int a = (int)((int64_t)sample_n * c / chunks), b = (int)((int64_t)sample_n * (c + 1) / chunks);
        rng_t rng = start;
        rng_jump(rng, (uint64_t)a * draws_per_sample);
        set_active_rng(&rng);
        set_accounting_log(&logs[(size_t)c]);
        for (int k = a; k < b; ++k) sample(k);
        set_accounting_log(nullptr);
        set_active_rng(nullptr);
        if (b == sample_n) *caller = rng;
    });
    for (const accounting_log& log : logs) replay_accounting(log);
}
