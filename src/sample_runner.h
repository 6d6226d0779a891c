// Runs the independent samples of an algorithm on worker threads with
// exactly the results of one thread: sample k draws from the generator
// advanced by k · draws_per_sample, its accounting entries are recorded and
// replayed in sample order, and the caller combines its per-sample results
// in sample order too. The generator ends after the last sample.
#pragma once
#include <cstdint>
#include <functional>

// sample(k) runs sample k; it may use the generator (active_rng) and the
// accounting freely, but must write only its own per-sample results.
// work_per_sample (roughly n + m of one sample) decides whether threads pay.
void run_samples_exactly(int sample_n, uint64_t draws_per_sample, uint64_t work_per_sample,
                         const std::function<void(int)>& sample);
