// The events of a run as the front ends show them: stage lines and notes on
// standard output in the program's own formats, diagnostics on standard
// error, and a single self-updating progress line on standard error for
// long phases, shown only when standard error is a terminal and erased when
// the phase ends, so redirected outputs stay exactly as they are.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/run_context.h"

namespace quenor {

class console_events : public event_sink {
public:
    // stages: print stage lines (Quenor does; the research front ends keep
    // standard output for their summary).
    explicit console_events(bool stages = true);

    void stage(const stage_event& e) override;
    void warning(const std::string& text) override;
    void note(const std::string& text) override;
    void progress_begin(const char* label, uint64_t total) override;
    void progress_step(uint64_t steps) override;
    void progress_end() override;

private:
    bool stages_;
    bool terminal_;
    bool shown_ = false;  // a progress line is on the terminal
    const char* label_ = "";
    uint64_t total_ = 0;
    std::atomic<uint64_t> done_{0};
    std::atomic<int64_t> next_draw_ns_{0};
    std::mutex draw_;
};

}  // namespace quenor
