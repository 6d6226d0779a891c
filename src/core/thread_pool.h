// A small pool of worker threads for data-parallel loops whose results are
// combined in a fixed order afterwards, so outputs never depend on the
// thread count. Idle workers sleep on a condition variable between loops:
// they neither spin nor add to the process's CPU time.
#pragma once
#include <atomic>
#include <condition_variable>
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
    void worker_loop(int worker);
    void run_items(int worker);
    void grow(int workers);

    std::mutex mu_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int, int)>* task_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};  // next item to hand out
    std::atomic<bool> failed_{false};
    std::atomic<bool> running_{false};
    int participants_ = 0;    // pool workers taking part in the current loop
    int busy_ = 0;            // of those, still inside it
    unsigned long round_ = 0; // bumped for every loop
    bool stop_ = false;
    int failed_item_ = -1;    // lowest item whose task threw
    std::exception_ptr failure_;
};

}  // namespace quenor
