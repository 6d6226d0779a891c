#include "cli/front_end.h"


#include "core/errors.h"

namespace quenor {

int run_front_end(int (*body)(int, char**), int argc, char** argv) {
    return run_front_end([&] { return body(argc, argv); });
}

int run_front_end(const std::function<int()>& body) { return run_reporting_failures(body); }

}  // namespace quenor
