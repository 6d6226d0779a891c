// The command line of Quenor: exactly one argument, the option number.
#pragma once

namespace quenor {

// Runs the job of the option; returns the process exit status. Errors of the
// job are thrown to the caller.
int run_command_line(int argc, char** argv);

}  // namespace quenor
