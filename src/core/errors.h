// Errors of the library: an exception of the project's own type carrying the
// exact text the front end prints on standard error before it exits with
// status 1. Library code never prints a failure and never ends the process.
#pragma once
#include <stdexcept>
#include <string>

namespace quenor {

class error : public std::runtime_error {
public:
    explicit error(const std::string& message) : std::runtime_error(message) {}
};

// Throws an error whose message is formatted like printf.
[[noreturn]] void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quenor
