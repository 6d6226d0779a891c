// The one exit path for fatal errors and rejected inputs: the message goes to
// standard error and the process ends with status 1.
#pragma once

[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
