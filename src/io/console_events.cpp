#include "io/console_events.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace quenor {

namespace {

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

console_events::console_events(bool stages) : stages_(stages), terminal_(isatty(STDERR_FILENO) == 1) {}

void console_events::stage(const stage_event& e) {
    if (!stages_) return;
    switch (e.kind) {
    case stage_event::COVERAGE: std::printf("Influence coverage #Stage %i.\n", e.stage); break;
    case stage_event::INSTANCE_SAMPLING: std::printf("Sampling stage #%i: %i.\n", e.stage, e.sample); break;
    case stage_event::SAMPLE_COVERAGE: std::printf("Sampling Stage #%i.\n", e.stage); break;
    }
}

void console_events::warning(const std::string& text) { std::fputs(text.c_str(), stderr); }

void console_events::note(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void console_events::progress_begin(const char* label, uint64_t total) {
    shown_ = terminal_ && total > 0;
    label_ = label;
    total_ = total;
    done_ = 0;
    next_draw_ns_ = 0;  // the first step draws the line at once
}

void console_events::progress_step(uint64_t steps) {
    if (!shown_) return;
    uint64_t done = done_ += steps;
    int64_t t = now_ns();
    if (t < next_draw_ns_.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> lock(draw_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    next_draw_ns_ = t + 100000000;
    std::fprintf(stderr, "\r%s: %llu/%llu (%.0f%%)\033[K", label_, (unsigned long long)done,
                 (unsigned long long)total_, 100.0 * (double)done / (double)total_);
    std::fflush(stderr);
}

void console_events::progress_end() {
    if (!shown_) return;
    std::lock_guard<std::mutex> lock(draw_);
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace quenor
