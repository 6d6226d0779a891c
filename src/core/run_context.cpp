#include "core/run_context.h"

#include <algorithm>

#include <thread>

#include "core/thread_pool.h"

namespace quenor {

namespace {

event_sink& no_events() {
    static event_sink none;  // stateless
    return none;
}

}  // namespace

int hardware_threads() {
    unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? (int)hw : 1;
}

run_context::run_context(int threads, event_sink* events)
    : rng(rng_default()), acct(&stats), shared_(std::make_shared<shared_state>()),
      events_(events ? events : &no_events()), processes_(&single_process()) {
    set_threads(threads);
}

run_context::run_context(run_context& parent, int worker, const rng_t& start, accounting_log* log)
    : rng(start), acct(log), max_memory(parent.max_memory), next_estimate(parent.next_estimate),
      shared_(parent.shared_), threads_(1), worker_(worker), events_(parent.events_), processes_(&single_process()) {}

run_context::run_context(run_context& other, beside_t)
    : rng(rng_default()), acct(&stats), max_memory(other.max_memory), shared_(other.shared_),
      threads_(other.threads_), worker_(0), events_(&no_events()), processes_(&single_process()) {}

run_context::~run_context() = default;

void run_context::set_threads(int threads) {
    threads_ = threads > 0 ? threads : hardware_threads();
    if (shared_->scratch.size() < (size_t)threads_) shared_->scratch.resize((size_t)threads_);
}

void run_context::parallel_for(int count, const std::function<void(int, int)>& task) {
    parallel_for(count, threads_, task);
}

void run_context::parallel_for(int count, int most_workers, const std::function<void(int, int)>& task) {
    const int threads = std::max(1, std::min(threads_, most_workers));
    if (threads <= 1 || count <= 1) {
        for (int i = 0; i < count; ++i) {
            check_cancelled();
            task(i, worker_);
        }
        return;
    }
    if (!shared_->pool) shared_->pool.reset(new thread_pool());
    if (!shared_->cancel) return shared_->pool->run(count, threads, task);
    // The pool starts no further item once one throws.
    shared_->pool->run(count, threads, [&](int i, int worker) {
        check_cancelled();
        task(i, worker);
    });
}

}  // namespace quenor
