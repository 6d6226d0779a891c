#include "runs/build_info.h"

#include "build_commit.h"  // generated at every build (cmake/build_info.cmake)

namespace quenor {

const char* build_commit() { return QUENOR_BUILD_COMMIT; }

const char* build_type() { return QUENOR_BUILD_TYPE; }

const char* build_compiler() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown";
#endif
}

}  // namespace quenor
