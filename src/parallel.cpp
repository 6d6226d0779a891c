#include "parallel.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int default_threads() {
    if (const char* env = std::getenv("OMP_NUM_THREADS")) {
        int v = std::atoi(env);
        if (v > 0) return v;
    }
    unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? (int)hw : 1;
}

int g_override = 0;
thread_local bool t_inside = false;  // a nested loop runs inline

struct pool {
    std::mutex mu;
    std::condition_variable wake, done;
    std::vector<std::thread> threads;
    const std::function<void(int)>* task = nullptr;
    std::atomic<int> next{0};
    int count = 0;
    int busy = 0;          // workers still inside the current loop
    uint64_t round = 0;    // bumped for every loop
    bool stop = false;

    void run_items() {
        t_inside = true;
        for (int i; (i = next.fetch_add(1)) < count;) (*task)(i);
        t_inside = false;
    }

    void worker() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            wake.wait(lock, [&] { return stop || round != seen; });
            if (stop) return;
            seen = round;
            lock.unlock();
            run_items();
            lock.lock();
            if (--busy == 0) done.notify_one();
        }
    }

    void ensure(int workers) {
        while ((int)threads.size() < workers) threads.emplace_back([this] { worker(); });
    }

    ~pool() {
        {
            std::lock_guard<std::mutex> lock(mu);
            stop = true;
        }
        wake.notify_all();
        for (auto& t : threads) t.join();
    }
};

pool& the_pool() {
    static pool p;
    return p;
}

}  // namespace

bool in_parallel_loop() { return t_inside; }

int worker_count() { return g_override > 0 ? g_override : default_threads(); }

void set_worker_count(int threads) { g_override = threads; }

void parallel_for(int count, const std::function<void(int)>& task) {
    int threads = worker_count();
    if (threads > count) threads = count;
    if (threads <= 1 || t_inside) {
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    pool& p = the_pool();
    std::unique_lock<std::mutex> lock(p.mu);
    p.ensure(threads - 1);
    p.task = &task;
    p.count = count;
    p.next = 0;
    p.busy = (int)p.threads.size();
    ++p.round;
    lock.unlock();
    p.wake.notify_all();
    p.run_items();
    lock.lock();
    p.done.wait(lock, [&] { return p.busy == 0; });
    p.task = nullptr;
}
