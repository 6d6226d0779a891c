// Output files that never destroy data: a file is written to a temporary file
// in the target's directory and moved over the target only when it is
// complete. Until then the target keeps its old content, so a case that fails
// halfway, or one whose output names its own input, loses nothing. An output
// that is destroyed before it is committed (an error) removes its temporary
// file.
#pragma once
#include <cstdio>
#include <string>

namespace quenor {

struct safe_output {
    safe_output() = default;
    safe_output(const safe_output&) = delete;
    safe_output& operator=(const safe_output&) = delete;
    ~safe_output();

    std::string target;  // where the file ends up (symbolic links followed)
    std::string temp;    // the temporary file being written
    std::FILE* f = nullptr;
    // Buffered text not yet handed to f.
    char buf[1 << 16];
    size_t len = 0;
};

// Creates the temporary file for `path`; false when the output cannot be
// opened (directory missing or not writable, target is a directory or not
// writable), in which case nothing was created.
bool so_open(safe_output& so, const std::string& path);

// Appends "%i  %i\n", the line format of graph data files.
void so_pair(safe_output& so, long long a, long long b);
// Appends text as it is.
void so_write(safe_output& so, const std::string& text);

// Flushes, closes and renames the file over its target; throws an error
// naming the target when the data cannot be written.
void so_commit(safe_output& so);

// Closes and removes the temporary file; the target stays as it was.
void so_abandon(safe_output& so);

}  // namespace quenor
