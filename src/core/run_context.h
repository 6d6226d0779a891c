// The run context: everything one run needs and nothing that outlives it.
// It owns the generator, the statistics with their accounting, the thread
// count and the worker threads, per-worker scratch, the sink that stage,
// progress and diagnostic events go to, and the processes it is spread
// over. Two contexts never share state, so two runs in one process behave
// like two processes.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/accounting.h"
#include "core/process_group.h"
#include "core/random.h"

namespace quenor {

class thread_pool;

// A coverage or sampling stage reached by an algorithm.
struct stage_event {
    enum kind_t {
        COVERAGE,           // the influence reached the stage's fifth of J
        INSTANCE_SAMPLING,  // per-instance greedy: before sample `sample` (1-based)
        SAMPLE_COVERAGE,    // full coverage: after the sample of 0-based index `sample`
    } kind;
    int stage;
    int sample;
};

// Where a run's events go. The default does nothing; front ends print them.
class event_sink {
public:
    virtual ~event_sink() = default;
    virtual void stage(const stage_event&) {}
    // A diagnostic that does not stop the run (the text ends with a newline).
    virtual void warning(const std::string&) {}
    // A line about the work in hand, such as the case a utility starts.
    virtual void note(const std::string&) {}
    // A long phase of `total` steps; progress_step may come from any thread.
    virtual void progress_begin(const char* /*label*/, uint64_t /*total*/) {}
    virtual void progress_step(uint64_t /*steps*/) {}
    virtual void progress_end() {}
};

// A long phase for the length of a scope, ended however the scope is left.
class progress_phase {
public:
    progress_phase(event_sink& events, const char* label, uint64_t total) : events_(events) {
        events_.progress_begin(label, total);
    }
    ~progress_phase() { events_.progress_end(); }
    progress_phase(const progress_phase&) = delete;
    progress_phase& operator=(const progress_phase&) = delete;

private:
    event_sink& events_;
};

// Thrown out of a run whose cancel flag was raised (see run_context::
// set_cancel_flag). Not a quenor::error: the run did not fail.
class run_cancelled : public std::runtime_error {
public:
    run_cancelled() : std::runtime_error("The run was cancelled.\n") {}
};

class run_context {
public:
    // A run with the generator in its default state, zeroed statistics and
    // `threads` threads (0: every core).
    explicit run_context(int threads = 0, event_sink* events = nullptr);
    // A task of a parallel loop of `parent`, run on worker slot `worker`: its
    // generator starts at `start` and its accounting entries go to `log`;
    // loops inside a task run inline, on this process alone.
    run_context(run_context& parent, int worker, const rng_t& start, accounting_log* log);
    // A run beside `other` on its threads and their scratch, with a
    // generator (its default state), statistics, accounting and estimate ids
    // of its own, on this process alone: work that must leave the other's
    // stream and figures as they are (a check after a selection). The two
    // must not run at once.
    struct beside_t {};
    run_context(run_context& other, beside_t);
    ~run_context();
    run_context(const run_context&) = delete;
    run_context& operator=(const run_context&) = delete;

    rng_t rng;
    sta_t stats{0.0f, 0.0f, 0.0f};  // the run's statistics (a task's stay unused)
    accounting acct;
    uint64_t max_memory = 0;  // the most the run may hold (--max-memory); 0: what the system has
    // The id of the run's next estimate on the counter-based stream, taken
    // in the serial order of the algorithm (a task starts with its parent's).
    uint32_t next_estimate = 0;
    // Whether the sample runner counts this run's finished work items as
    // steps of the progress phase in hand (an evaluation's samples, not the
    // estimates inside a selection). Tasks never count.
    bool counts_items = false;
    // Takes `count` consecutive estimate ids in the run's serial order and
    // returns the first; the run's later estimates come after them.
    uint32_t take_estimate_ids(uint32_t count) {
        const uint32_t first = next_estimate;
        next_estimate += count;
        return first;
    }
    // Makes `id` the next estimate id: a task that estimates at its item's
    // own place of the stream.
    void start_estimates_at(uint32_t id) { next_estimate = id; }

    int threads() const { return threads_; }
    int worker() const { return worker_; }
    event_sink& events() const { return *events_; }
    // Changes the thread count of a run (not of a task); 0: every core.
    void set_threads(int threads);
    // The processes the run's work items are spread over: a single one
    // unless a front end gives a group, which must outlive the run.
    process_group& processes() const { return *processes_; }
    void set_processes(process_group& group) { processes_ = &group; }

    // A flag another thread raises to stop the run (a front end on Ctrl-C;
    // the library installs no signal handler). The run polls it before each
    // work item and parallel loop item and throws run_cancelled; tasks share
    // their parent's. The flag must outlive the run; null: never cancelled.
    void set_cancel_flag(const std::atomic<bool>* flag) { shared_->cancel = flag; }
    bool cancelled() const { return shared_->cancel && shared_->cancel->load(std::memory_order_relaxed); }
    void check_cancelled() const {
        if (cancelled()) throw run_cancelled();
    }

    // Calls task(item, worker) for items 0..count-1 spread over the run's
    // threads (inline inside a task). For work that neither draws nor
    // accounts; see sample_runner.h for work that does.
    void parallel_for(int count, const std::function<void(int, int)>& task);
    // The same on at most `most_workers` of the threads (work whose scratch a
    // thread would hold only so many times over).
    void parallel_for(int count, int most_workers, const std::function<void(int, int)>& task);

    // Scratch of type T belonging to one worker slot, kept for the length of
    // the run so that repeated calls reuse their buffers.
    template <typename T>
    T& scratch(int worker) {
        std::unique_ptr<scratch_base>& p = shared_->scratch[(size_t)worker][&scratch_key<T>::id];
        if (!p) p.reset(new holder<T>());
        return static_cast<holder<T>*>(p.get())->value;
    }
    template <typename T>
    T& scratch() { return scratch<T>(worker_); }

private:
    struct scratch_base {
        virtual ~scratch_base() = default;
    };
    // One address per scratch type. Unlike type names, it tells apart
    // same-named types of different files' anonymous namespaces.
    template <typename T>
    struct scratch_key {
        static constexpr char id = 0;
    };
    template <typename T>
    struct holder : scratch_base {
        T value{};
    };
    struct shared_state {
        std::unique_ptr<thread_pool> pool;
        std::vector<std::unordered_map<const void*, std::unique_ptr<scratch_base>>> scratch;
        const std::atomic<bool>* cancel = nullptr;
    };

    std::shared_ptr<shared_state> shared_;
    int threads_ = 1;
    int worker_ = 0;
    event_sink* events_;
    process_group* processes_;
};

// The number of cores.
int hardware_threads();

}  // namespace quenor
