// A small pool of worker threads for data-parallel loops whose results are
// combined in a fixed order afterwards, so outputs never depend on the
// thread count. Idle workers sleep on a condition variable between loops:
// they neither spin nor add to the process's CPU time.
#pragma once
#include <functional>

// Threads used by parallel loops: OMP_NUM_THREADS when set to a positive
// number, else every core.
int worker_count();
// Overrides the thread count (tests and benchmarks); 0 restores the default.
void set_worker_count(int threads);

// True on a thread that is running a task of parallel_for.
bool in_parallel_loop();

// Calls task(i) for every i in 0..count-1, spread over the workers; returns
// when all are done. Runs inline when count is 1 or one thread is configured.
void parallel_for(int count, const std::function<void(int)>& task);
