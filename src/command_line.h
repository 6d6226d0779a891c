// The command line: exactly one argument, the option number.
#pragma once

// Runs the job of the option; returns the process exit status.
int run_command_line(int argc, char** argv);
