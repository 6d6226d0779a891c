#include "errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::exit(1);
}
