#include "cli/front_end.h"

#include <cstdio>
#include <new>

#include "core/errors.h"

namespace quenor {

int run_front_end(int (*body)(int, char**), int argc, char** argv) {
    return run_front_end([&] { return body(argc, argv); });
}

int run_front_end(const std::function<int()>& body) {
    try {
        return body();
    } catch (const error& e) {
        std::fputs(e.what(), stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("Not enough memory for this run.\n", stderr);
    }
    return 1;
}

}  // namespace quenor
