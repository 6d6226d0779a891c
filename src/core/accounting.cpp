/*
 * Keeps a single-precision counter of nominal bytes and its peak, either by applying each entry to
 * a statistics record at once or by merging it into a log. A filled log can be turned into bytes
 * and back, and is replayed in its recorded order. Order and repetition matter because every
 * addition rounds to float, so equal entries are merged by count and their byte sizes are not
 * added up. Long runs of equal additions are shortened arithmetically with the same rounded
 * result.
 */
#include "core/accounting.h"

#include <cmath>

#include "core/errors.h"

namespace quenor {

// Needs a log. Looks only at the tail of the log, so an entry merges with its direct predecessors
// and the order of unlike entries is kept.
void accounting::record(acct_event::kind_t kind, uint32_t bytes, uint64_t count) {
    std::vector<acct_event>& ev = log_->events;
    if (!ev.empty()) {
        acct_event& last = ev.back();
        if (kind == acct_event::PEAK && last.kind == acct_event::PEAK) return;  // a repeat changes nothing
        // Two charges of 12 become one entry of 12 with count 2, not a charge of 24, which could
        // round differently on replay.
        if ((kind == acct_event::CHARGE || kind == acct_event::CREDIT) && last.kind == kind && last.bytes == bytes) {
            last.count += count;
            return;
        }
        // charge N, peak, credit N: one pulse, merged with a pulse just before.
        size_t k = ev.size();
        // The charge must have count 1, since a merged run of charges is not undone by a single
        // credit. For example, charge 40, peak, credit 40 becomes a pulse of 40, and the same
        // three entries again raise its count to 2.
        if (kind == acct_event::CREDIT && count == 1 && k >= 2 && ev[k - 1].kind == acct_event::PEAK &&
            ev[k - 2].kind == acct_event::CHARGE && ev[k - 2].bytes == bytes && ev[k - 2].count == 1) {
            ev.resize(k - 2);
            if (!ev.empty() && ev.back().kind == acct_event::PULSE && ev.back().bytes == bytes)
                ++ev.back().count;
            else
                ev.push_back(acct_event{acct_event::PULSE, bytes, 1});
            return;
        }
    }
    ev.push_back(acct_event{kind, bytes, count});
}

void accounting::charge(uint32_t bytes) {
    if (log_) return record(acct_event::CHARGE, bytes, 1);
    // The sum is formed in double and rounded once to float, so a small charge on a large counter
    // can vanish: 16777216 plus 1 stays 16777216.
    target_->memory_v = (float)((double)target_->memory_v + (double)bytes);
}

void accounting::credit(uint32_t bytes) {
    if (log_) return record(acct_event::CREDIT, bytes, 1);
    target_->memory_v = (float)((double)target_->memory_v - (double)bytes);
}

void accounting::peak_check() {
    if (log_) return record(acct_event::PEAK, 0, 1);
    if (target_->memory_v > target_->memory_max) target_->memory_max = target_->memory_v;
}

void accounting::charge_pulses(uint32_t bytes, uint64_t count) {
    if (count == 0) return;
    if (log_) {
        std::vector<acct_event>& ev = log_->events;
        if (!ev.empty() && ev.back().kind == acct_event::PULSE && ev.back().bytes == bytes)
            ev.back().count += count;
        else
            ev.push_back(acct_event{acct_event::PULSE, bytes, count});
        return;
    }
    // A charge and its credit need not cancel. From 16777216, a pulse of 1 is lost going up and
    // gives 16777215 coming down; the next pulse returns to 16777215 and ends the loop.
    for (uint64_t i = 0; i < count; ++i) {
        float before = target_->memory_v;
        charge(bytes);
        peak_check();
        credit(bytes);
        // A pulse that leaves the counter unchanged makes every further one a repeat.
        if (target_->memory_v == before) return;
    }
}

// Goes through the public operations, so a recording object merges the entries into its own log
// instead of applying them.
void accounting::replay(const accounting_log& log) {
    for (const acct_event& e : log.events) {
        switch (e.kind) {
        case acct_event::CHARGE: charge_repeat(e.bytes, e.count); break;
        case acct_event::CREDIT: credit_repeat(e.bytes, e.count); break;
        case acct_event::PEAK: peak_check(); break;
        case acct_event::PULSE: charge_pulses(e.bytes, e.count); break;
        }
    }
}

namespace {

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC 0x02,
// and 0 takes one byte.
void put_varint(std::vector<char>& out, uint64_t v) {
    for (; v >= 0x80; v >>= 7) out.push_back((char)(0x80 | (v & 0x7f)));
    out.push_back((char)v);
}

// Leaves p after the number. Input that ends early, or a tenth byte that still announces another,
// reaches the throw.
uint64_t get_varint(const unsigned char*& p, const unsigned char* end) {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end) break;
        const unsigned char b = *p++;
        v |= (uint64_t)(b & 0x7f) << shift;
        if (!(b & 0x80)) return v;
    }
    throw error("A malformed accounting log.\n");
}

}  // namespace

void append_log_bytes(const accounting_log& log, std::vector<char>& out) {
    for (const acct_event& e : log.events) {
        out.push_back((char)e.kind);
        put_varint(out, e.bytes);
        put_varint(out, e.count);
    }
}

accounting_log log_from_bytes(const char* data, size_t size) {
    accounting_log log;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = p + size;
    while (p != end) {
        const unsigned kind = *p++;
        // Relies on PULSE being the last kind in the enum.
        if (kind > acct_event::PULSE) throw error("A malformed accounting log.\n");
        const uint64_t bytes = get_varint(p, end);
        // Checked before the cast below, which would silently drop the high bits.
        if (bytes > UINT32_MAX) throw error("A malformed accounting log.\n");
        const uint64_t count = get_varint(p, end);
        log.events.push_back(acct_event{(acct_event::kind_t)kind, (uint32_t)bytes, count});
    }
    return log;
}

static inline float add_once(float v, double delta) { return (float)((double)v + delta); }

// Within one binade (same sign and exponent) the step v -> round(v + delta)
// changes v by a constant once two successive steps agree, so runs of steps
// that stay inside the binade are applied in one multiplication.
static inline bool same_binade(float x, float y) {
    int ex, ey;
    std::frexp(x, &ex);
    std::frexp(y, &ey);
    // Zero is excluded because frexp gives it exponent 0, the same as values in [0.5, 1).
    return ex == ey && std::signbit(x) == std::signbit(y) && x != 0.0f && y != 0.0f;
}

// Probes two real steps, then jumps over the following equal ones. From 16777216 with delta 3 and
// count 10, floats are 2 apart and both probes round to a step of 4; the remaining 8 steps add 32,
// giving 16777256 where a plain product would give 16777246.
float repeated_add(float v, double delta, uint64_t count) {
    while (count > 0) {
        float a = add_once(v, delta);
        --count;
        if (a == v) return v;  // the step is absorbed by rounding: every later one too
        if (count == 0) return a;
        float b = add_once(a, delta);
        --count;
        double step = (double)a - (double)v;
        // Both probe steps must lie in one binade, on one rounding grid.
        bool steady = (double)b - (double)a == step && same_binade(v, b);
        float start = v;
        v = b;
        if (!steady || count == 0) continue;
        // Largest j such that the exact sums v + i*step + delta (i < j) stay
        // strictly inside the binade of v, where the rounding grid is fixed.
        int e;
        std::frexp(std::fabs((double)v), &e);  // |v| in [2^(e-1), 2^e)
        double lo = std::ldexp(1.0, e - 1), hi = std::ldexp(1.0, e);
        double mag = std::fabs((double)v);
        // Moving away from zero, the limit is the upper end of the binade, otherwise the lower
        // end.
        bool grows = (step > 0) == (start > 0);
        double room = grows ? hi - mag - std::fabs(delta) : mag - std::fabs(delta) - lo;
        // Too close to the edge to jump; the next round's probes still use up count, so the loop
        // ends.
        if (room <= 0) continue;
        uint64_t j = (uint64_t)std::floor(room / std::fabs(step));
        if (j > 1) --j;  // keep a margin; the loop re-checks the tail
        if (j > count) j = count;
        v = (float)((double)v + step * (double)j);
        count -= j;
    }
    return v;
}

void accounting::charge_repeat(uint32_t bytes, uint64_t count) {
    if (log_) {
        // A zero count must leave no entry, as it would stand between entries that could merge.
        if (count) record(acct_event::CHARGE, bytes, count);
        return;
    }
    target_->memory_v = repeated_add(target_->memory_v, (double)bytes, count);
}

void accounting::credit_repeat(uint32_t bytes, uint64_t count) {
    if (log_) {
        if (count) record(acct_event::CREDIT, bytes, count);
        return;
    }
    // The cast comes before the minus, because negating the unsigned value would wrap.
    target_->memory_v = repeated_add(target_->memory_v, -(double)bytes, count);
}

void read_usage(rusage* curTime) {
    if (getrusage(RUSAGE_SELF, curTime) != 0) throw error("getrusage failure.\n");
}

// The microsecond difference may be negative: from 1.9 s to 3.1 s gives 2 - 0.8 = 1.2.
void usage_seconds(rusage* timeStart, rusage* timeEnd, float* userTime, float* sysTime) {
    *userTime = (float)((double)(timeEnd->ru_utime.tv_sec - timeStart->ru_utime.tv_sec) +
                        (double)(timeEnd->ru_utime.tv_usec - timeStart->ru_utime.tv_usec) * 1e-6);
    *sysTime = (float)((double)(timeEnd->ru_stime.tv_sec - timeStart->ru_stime.tv_sec) +
                       (double)(timeEnd->ru_stime.tv_usec - timeStart->ru_stime.tv_usec) * 1e-6);
}

}  // namespace quenor
