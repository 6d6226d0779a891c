// Whole-file reads and writes of quenor-sweep's small text files.
#pragma once
#include <filesystem>
#include <string>

namespace quenor::sweep {

// The bytes of `p` into `out`; false when it cannot be read.
bool read_text(const std::filesystem::path& p, std::string& out);

// Makes `s` the whole of `p`, replacing the old file only once it is
// complete; an error names `p` when it cannot be written.
void write_text(const std::filesystem::path& p, const std::string& s);

}  // namespace quenor::sweep
