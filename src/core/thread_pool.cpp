#include "core/thread_pool.h"

#include <algorithm>
#include <system_error>

namespace quenor {

thread_pool::~thread_pool() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void thread_pool::grow(int workers) {
    while ((int)threads_.size() < workers) {
        const int id = (int)threads_.size() + 1;
        try {
            threads_.emplace_back([this, id] { worker_loop(id); });
        } catch (const std::system_error&) {
            return;  // no more threads to be had: run on those there are
        }
    }
}

void thread_pool::run_items(int worker) {
    for (;;) {
        if (failed_.load(std::memory_order_relaxed)) return;
        const int item = next_.fetch_add(1);
        if (item >= count_) return;
        try {
            (*task_)(item, worker);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mu_);
            if (failed_item_ < 0 || item < failed_item_) {
                failed_item_ = item;
                failure_ = std::current_exception();
            }
            failed_ = true;
        }
    }
}

void thread_pool::worker_loop(int worker) {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        if (worker > participants_) continue;  // not needed in this loop
        lock.unlock();
        run_items(worker);
        lock.lock();
        if (--busy_ == 0) done_.notify_one();
    }
}

void thread_pool::run(int count, int threads, const std::function<void(int, int)>& task) {
    if (threads > count) threads = count;
    if (threads <= 1 || running_.exchange(true)) {
        for (int i = 0; i < count; ++i) task(i, 0);
        return;
    }
    struct release {
        std::atomic<bool>& flag;
        ~release() { flag = false; }
    } done{running_};
    std::unique_lock<std::mutex> lock(mu_);
    grow(threads - 1);
    task_ = &task;
    count_ = count;
    next_ = 0;
    failed_item_ = -1;
    failed_ = false;
    failure_ = nullptr;
    participants_ = std::min(threads - 1, (int)threads_.size());
    busy_ = participants_;
    ++round_;
    lock.unlock();
    wake_.notify_all();
    run_items(0);
    lock.lock();
    done_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quenor
