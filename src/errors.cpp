#include "errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

void (*fatal_hook)(const char* message) = nullptr;

#if defined(__SANITIZE_ADDRESS__)
#define QUENOR_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENOR_HAS_LSAN 1
#endif
#endif

#ifdef QUENOR_HAS_LSAN
// A fatal error ends the process without releasing anything, on purpose; the
// leak check at exit would report exactly that. Leaks are still checked on
// every normal exit.
static bool fatal_exit = false;
extern "C" int __lsan_is_turned_off() { return fatal_exit; }
#endif

void fatal(const char* fmt, ...) {
    va_list ap;
    if (fatal_hook) {
        va_start(ap, fmt);
        int n = std::vsnprintf(nullptr, 0, fmt, ap);
        va_end(ap);
        std::string msg(n > 0 ? (size_t)n : 0, '\0');
        va_start(ap, fmt);
        std::vsnprintf(&msg[0], msg.size() + 1, fmt, ap);
        va_end(ap);
        fatal_hook(msg.c_str());
        std::abort();  // a hook that returns is a harness bug
    }
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
#ifdef QUENOR_HAS_LSAN
    fatal_exit = true;
#endif
    std::exit(1);
}
