/*
 * Turns formatted failure messages into exceptions, and exceptions into a message and exit status
 * 1.
 */
#include "core/errors.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace quenor {

// Other exception types pass through to the caller.
int run_reporting_failures(const std::function<int()>& body) {
    try {
        return body();
    } catch (const error& e) {
        std::fputs(e.what(), stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("Not enough memory for this run.\n", stderr);
    }
    return 1;
}

void fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string msg(n > 0 ? (size_t)n : 0, '\0');
    // The measuring call consumed ap, so it is started afresh.
    va_start(ap, fmt);
    std::vsnprintf(&msg[0], msg.size() + 1, fmt, ap);
    va_end(ap);
    throw error(msg);
}

}  // namespace quenor
