// Run statistics and the nominal memory accounting: user CPU time of the
// algorithm, and a deterministic counter of nominal bytes that structures
// charge when created and credit when released, with a peak taken at fixed
// points.
#pragma once
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenor {

typedef struct sta {
    float exec_time;   // user CPU seconds of the selected algorithm
    float memory_max;  // peak of memory_v seen at a peak check
    float memory_v;    // nominal bytes currently charged
} sta_t;

// The counter after `count` successive additions of `delta` to `start`, each
// rounded to single precision (delta may be negative).
float repeated_add(float start, double delta, uint64_t count);

// A compact record of accounting entries, replayed later in the order a
// serial run makes them. Runs of equal entries are merged, and so are runs of
// "charge N, peak check, credit N" (a scratch array that lives for one call).
struct acct_event {
    enum kind_t : uint8_t { CHARGE, CREDIT, PEAK, PULSE } kind;
    uint32_t bytes;
    uint64_t count;
};
struct accounting_log {
    std::vector<acct_event> events;
};

// A log as bytes, for another process to replay (a few bytes an entry), and
// the log back from them; malformed bytes throw.
void append_log_bytes(const accounting_log& log, std::vector<char>& out);
accounting_log log_from_bytes(const char* data, size_t size);

// The accounting vocabulary of one run: applied to a statistics record, or
// recorded into a log by work that runs on a worker thread. Nominal byte
// counts are computed in unsigned 32-bit arithmetic and added to the
// single-precision counter with one rounding.
class accounting {
public:
    explicit accounting(sta_t* target) : target_(target) {}
    explicit accounting(accounting_log* log) : log_(log) {}

    void charge(uint32_t bytes);
    void credit(uint32_t bytes);
    void peak_check();
    // Exactly `count` successive charges (or credits) of `bytes`, each
    // rounded, without looping `count` times.
    void charge_repeat(uint32_t bytes, uint64_t count);
    void credit_repeat(uint32_t bytes, uint64_t count);
    // `count` successive "charge N, peak check, credit N" entries: the scratch
    // arrays of `count` calls that each hold them for the length of the call.
    void charge_pulses(uint32_t bytes, uint64_t count);
    // Applies (or records) the entries of a log in order.
    void replay(const accounting_log& log);

    bool recording() const { return log_ != nullptr; }

private:
    void record(acct_event::kind_t kind, uint32_t bytes, uint64_t count);

    sta_t* target_ = nullptr;
    accounting_log* log_ = nullptr;
};

// Resource-usage readings of the calling process; a failed reading throws.
void read_usage(rusage* curTime);
void usage_seconds(rusage* timeStart, rusage* timeEnd, float* userTime, float* sysTime);

}  // namespace quenor
