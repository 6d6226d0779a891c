// Errors of the library: an exception of the project's own type carrying the
// exact text the front end prints on standard error before it exits with
// status 1. Library code never prints a failure and never ends the process.
#pragma once
#include <functional>
#include <stdexcept>
#include <string>

namespace quenor {

class error : public std::runtime_error {
public:
    explicit error(const std::string& message) : std::runtime_error(message) {}
};

// Runs a front end's body and gives its exit status: a failure's message
// (an error's text, or "Not enough memory for this run.") goes to standard
// error and the status is 1.
int run_reporting_failures(const std::function<int()>& body);

// Throws an error whose message is formatted like printf.
[[noreturn]] void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quenor
