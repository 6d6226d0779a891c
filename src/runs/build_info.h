// What built this program: the commit of its sources, the build type and the
// compiler, for the provenance of its records.
#pragma once

namespace quenor {

// The commit ("<hash>", "<hash>-dirty" with changed tracked files, or "unknown").
const char* build_commit();
// CMake's build type ("Release", "Debug", ...; "" when none was set).
const char* build_type();
// The compiler and its version, e.g. "GCC 12.2.0".
const char* build_compiler();

}  // namespace quenor
