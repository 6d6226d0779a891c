// quenor-import --binary: an edge list or a graph data file to a graph store.
#pragma once

namespace quenor {

// The whole run of `quenor-import --binary ...` (argv as main has it).
int import_binary(int argc, char** argv);

}  // namespace quenor
