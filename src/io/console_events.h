// The events of a run as the front ends show them: stage lines and notes on
// standard output in the program's own formats, diagnostics on standard
// error, and progress of long phases on standard error. By default that is
// a single self-updating line, shown only when standard error is a terminal
// and erased when the phase ends, so redirected outputs stay exactly as
// they are; asked for lines, it is a line every few seconds with the phase,
// how far it is and how long it has run, for logs.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/run_context.h"

namespace quenor {

enum class progress_form {
    live,   // the self-updating line, on a terminal only
    lines,  // a line every `seconds`, wherever standard error goes
    off,
};

class console_events : public event_sink {
public:
    // stages: print stage lines (Quenor does; the research front ends keep
    // standard output for their summary). program: the lines' prefix.
    explicit console_events(bool stages = true, progress_form form = progress_form::live, double seconds = 5.0,
                            std::string program = "");
    ~console_events() override;

    void stage(const stage_event& e) override;
    void warning(const std::string& text) override;
    void note(const std::string& text) override;
    void progress_begin(const char* label, uint64_t total) override;
    void progress_step(uint64_t steps) override;
    void progress_end() override;

private:
    void write_lines();  // the ticker of progress_form::lines

    bool stages_;
    bool terminal_;
    progress_form form_;
    std::chrono::nanoseconds every_;
    std::string program_;
    bool shown_ = false;   // a live line is on the terminal
    bool active_ = false;  // a phase is under way
    std::string label_;
    uint64_t total_ = 0;
    std::chrono::steady_clock::time_point began_;
    std::atomic<uint64_t> done_{0};
    std::atomic<int64_t> next_draw_ns_{0};
    std::mutex draw_;
    std::condition_variable wake_;
    bool closing_ = false;
    std::thread ticker_;
};

}  // namespace quenor
