// The one exit path for fatal errors and rejected inputs: the message goes to
// standard error and the process ends with status 1.
#pragma once

[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// When set, fatal() hands the formatted message to this function instead of
// printing it and ending the process. The function must not return (it
// throws or jumps back to its caller). Only the fuzz harnesses set it, so
// that one process can try input after input; the program never does.
extern void (*fatal_hook)(const char* message);
