// Run statistics: user CPU time of the algorithm and the nominal memory
// accounting (charge, credit, peak check) on the one global record sta_v.
#pragma once
#include <sys/resource.h>
#include <cstdint>
#include <vector>

typedef struct sta {
    float exec_time;   // user CPU seconds of the selected algorithm
    float memory_max;  // peak of memory_v seen at a peak check
    float memory_v;    // nominal bytes currently charged
} sta_t;

extern sta_t sta_v;

// Nominal byte counts are computed in unsigned 32-bit arithmetic, then added
// to the single-precision counter with one rounding.
void charge(uint32_t bytes);
void credit(uint32_t bytes);
void peak_check();

// Exactly `count` successive charges (or credits) of `bytes`, each rounded to
// single precision, without looping `count` times.
void charge_repeat(uint32_t bytes, uint64_t count);
void credit_repeat(uint32_t bytes, uint64_t count);

// `count` successive "charge N, peak check, credit N" entries: the scratch
// arrays of `count` calls that each hold them for the length of the call.
void charge_pulses(uint32_t bytes, uint64_t count);

// The counter after `count` successive additions of `delta` to `start`, each
// rounded to single precision (delta may be negative).
float repeated_add(float start, double delta, uint64_t count);

// A compact record of accounting entries made on a worker thread, replayed
// later on sta_v in the order the serial run would have made them. Runs of
// equal entries are merged, and so are runs of "charge N, peak check,
// credit N" (a scratch array that lives for one call).
struct acct_event {
    enum kind_t : uint8_t { CHARGE, CREDIT, PEAK, PULSE } kind;
    uint32_t bytes;
    uint64_t count;
};
struct accounting_log {
    std::vector<acct_event> events;
};

// While a log is set on this thread, charge, credit and peak_check append
// to it instead of touching sta_v.
void set_accounting_log(accounting_log* log);
void replay_accounting(const accounting_log& log);

void GetCurTime(rusage* curTime);
void GetTime(rusage* timeStart, rusage* timeEnd, float* userTime, float* sysTime);
