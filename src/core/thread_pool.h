// A small pool of worker threads for data-parallel loops whose results are
// combined in a fixed order afterwards, so outputs never depend on the
// thread count.
//
// Starting a loop takes no lock: the caller publishes the loop and bumps an
// epoch word that idle workers watch, spinning for a few tens of
// microseconds after their last loop (back-to-back loops, such as the
// estimates of a greedy step, find them awake) and then sleeping on the word
// (a futex on Linux, a condition variable elsewhere), so idle threads add
// nothing to the process's CPU time. A worker joins a loop through a gate
// that the caller closes once every item has been handed out: a worker that
// wakes later leaves at once, so a short loop never waits for a slow wake-up.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quenor {

class thread_pool {
public:
    thread_pool() = default;
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;
    ~thread_pool();

    // Calls task(item, worker) for every item in 0..count-1 on at most
    // `threads` threads; the caller takes part as worker 0 and the others are
    // numbered 1, 2, ... Items are handed out in increasing order. When a task
    // throws, no further item starts; once the running ones have returned,
    // the exception of the lowest failing item is rethrown here. Threads that
    // cannot be started leave their share to the others. A loop started while
    // another is running (a task that starts one) runs inline.
    void run(int count, int threads, const std::function<void(int, int)>& task);

private:
    void worker_loop(int worker, uint32_t seen);
    void run_items(int worker);
    void grow(int workers);
    // Sleeps while `word` holds `seen`; wake_all ends the sleep of every
    // thread sleeping on `word` once it has changed.
    void sleep_on(std::atomic<uint32_t>& word, uint32_t seen);
    void wake_all(std::atomic<uint32_t>& word);

    std::vector<std::thread> threads_;
    // The loop: written by the caller before it opens the gate, read by the
    // workers that have joined.
    const std::function<void(int, int)>* task_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};  // next item to hand out
    std::atomic<bool> failed_{false};
    std::atomic<bool> running_{false};
    // The epoch workers watch, bumped for every loop (and to stop them).
    std::atomic<uint32_t> word_{0};
    // The gate of the current loop: OPEN while items remain to be handed
    // out, SLEEPER while the caller sleeps on it, and in the low bits how
    // many workers are inside.
    std::atomic<uint32_t> gate_{0};
    std::atomic<bool> stop_{false};
    int participants_ = 0;  // pool workers the current loop may use
    std::atomic<int> sleepers_{0};  // threads asleep (or about to be) on a word
    std::mutex fail_mu_;            // the failure of the lowest item
    int failed_item_ = -1;
    std::exception_ptr failure_;
#ifndef __linux__
    std::mutex sleep_mu_;
    std::condition_variable sleep_cv_;
#endif
};

}  // namespace quenor
