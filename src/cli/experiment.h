// The experiment run: config.txt -> load graph -> dispatch -> quenor.txt and
// statistic.txt, with the CPU time of the algorithm and the memory figures.
#pragma once
#include "core/run_context.h"

namespace quenor {

// One experiment run in a fresh run context with `threads` threads (0: every
// core), its events shown on the console. Errors are thrown; the result
// files are then left created and empty.
void run_experiment(int threads = 0);

}  // namespace quenor
