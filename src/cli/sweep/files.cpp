#include "cli/sweep/files.h"

#include <cstdio>

#include "core/errors.h"
#include "io/safe_output.h"

namespace quenor::sweep {

bool read_text(const std::filesystem::path& p, std::string& out) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void write_text(const std::filesystem::path& p, const std::string& s) {
    safe_output so;
    if (!so_open(so, p.string())) fail("quenor-sweep: cannot write %s.\n", p.c_str());
    std::fwrite(s.data(), 1, s.size(), so.f);
    so_commit(so);
}

}  // namespace quenor::sweep
