#include "progress.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

struct phase {
    bool shown = false;  // standard error is a terminal and a phase is open
    const char* label = "";
    uint64_t total = 0;
    std::atomic<uint64_t> done{0};
    std::atomic<int64_t> next_draw_ns{0};
    std::mutex draw;
};

phase g_phase;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void progress_begin(const char* label, uint64_t total) {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    g_phase.shown = terminal && total > 0;
    g_phase.label = label;
    g_phase.total = total;
    g_phase.done = 0;
    g_phase.next_draw_ns = 0;  // the first step draws the line at once
}

void progress_step(uint64_t steps) {
    if (!g_phase.shown) return;
    uint64_t done = g_phase.done += steps;
    int64_t t = now_ns();
    if (t < g_phase.next_draw_ns.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> lock(g_phase.draw, std::try_to_lock);
    if (!lock.owns_lock()) return;
    g_phase.next_draw_ns = t + 100000000;
    std::fprintf(stderr, "\r%s: %llu/%llu (%.0f%%)\033[K", g_phase.label, (unsigned long long)done,
                 (unsigned long long)g_phase.total, 100.0 * (double)done / (double)g_phase.total);
    std::fflush(stderr);
}

void progress_end() {
    if (!g_phase.shown) return;
    std::lock_guard<std::mutex> lock(g_phase.draw);
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    g_phase.shown = false;
}
