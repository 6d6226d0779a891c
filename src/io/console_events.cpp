#include "io/console_events.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace quenor {

namespace {

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

console_events::console_events(bool stages, progress_form form, double seconds, std::string program)
    : stages_(stages),
      terminal_(isatty(STDERR_FILENO) == 1),
      form_(form),
      every_(std::chrono::nanoseconds((int64_t)(seconds * 1e9))),
      program_(std::move(program)) {
    if (form_ == progress_form::lines) ticker_ = std::thread([this] { write_lines(); });
}

console_events::~console_events() {
    if (!ticker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(draw_);
        closing_ = true;
    }
    wake_.notify_all();
    ticker_.join();
}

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
    std::lock_guard<std::mutex> lock(draw_);
    shown_ = form_ == progress_form::live && terminal_ && total > 0;
    active_ = total > 0;
    label_ = label;
    total_ = total;
    began_ = std::chrono::steady_clock::now();
    done_ = 0;
    next_draw_ns_ = 0;  // the first step draws the line at once
}

void console_events::progress_step(uint64_t steps) {
    uint64_t done = done_ += steps;
    if (!shown_) return;
    int64_t t = now_ns();
    if (t < next_draw_ns_.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> lock(draw_, std::try_to_lock);
    if (!lock.owns_lock() || !shown_) return;
    next_draw_ns_ = t + 100000000;
    std::fprintf(stderr, "\r%s: %llu/%llu (%.0f%%)\033[K", label_.c_str(), (unsigned long long)done,
                 (unsigned long long)total_, 100.0 * (double)done / (double)total_);
    std::fflush(stderr);
}

void console_events::progress_end() {
    std::lock_guard<std::mutex> lock(draw_);
    active_ = false;
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

// Every `every_`, the phase under way, if any, as one line:
// "quenor-select: RR sets, round 2: 40960/98304 (42%), 12.3 s".
void console_events::write_lines() {
    std::unique_lock<std::mutex> lock(draw_);
    for (;;) {
        wake_.wait_for(lock, every_, [this] { return closing_; });
        if (closing_) return;
        if (!active_) continue;
        const uint64_t done = std::min<uint64_t>(done_.load(std::memory_order_relaxed), total_);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
        std::fprintf(stderr, "%s%s%s: %llu/%llu (%.0f%%), %.1f s\n", program_.c_str(), program_.empty() ? "" : ": ",
                     label_.c_str(), (unsigned long long)done, (unsigned long long)total_,
                     100.0 * (double)done / (double)total_, seconds);
        std::fflush(stderr);
    }
}

}  // namespace quenor
