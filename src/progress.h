// A single self-updating progress line on standard error for long phases,
// shown only when standard error is a terminal and erased when the phase
// ends, so redirected outputs stay exactly as they are.
#pragma once
#include <cstdint>

// Starts a phase of `total` steps named `label` (e.g. "initial gains").
void progress_begin(const char* label, uint64_t total);
// Steps done; safe to call from worker threads.
void progress_step(uint64_t steps = 1);
// Ends the phase and erases the line.
void progress_end();
