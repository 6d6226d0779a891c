#include "io/output_paths.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/errors.h"

namespace quenor {

namespace fs = std::filesystem;

namespace {

// What a path stands for: an existing file's device and inode, or the
// resolved name of a file still to be made. Devices, pipes and "-" are
// never compared.
struct identity {
    bool comparable = false;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
};

identity identify(const std::string& path) {
    identity id;
    if (path.empty() || path == "-") return id;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return id;
        id.comparable = id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        return id;
    }
    // Not there yet (or a link to nowhere): the directory it would be made in,
    // resolved as far as it exists, plus its name.
    std::error_code ec;
    fs::path p(path);
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    fs::path resolved = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (ec) resolved = dir;
    id.comparable = true;
    id.name = (resolved / p.filename()).lexically_normal().string();
    return id;
}

bool same(const identity& a, const identity& b) {
    if (!a.comparable || !b.comparable || a.exists != b.exists) return false;
    return a.exists ? a.dev == b.dev && a.ino == b.ino : a.name == b.name;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) { return same(identify(a), identify(b)); }

void check_distinct_files(const char* program, const std::vector<run_file>& files) {
    std::vector<identity> ids;
    ids.reserve(files.size());
    for (const run_file& f : files) ids.push_back(identify(f.path));
    for (size_t j = 0; j < files.size(); ++j)
        for (size_t i = 0; i < j; ++i) {
            const run_file& a = files[i];
            const run_file& b = files[j];
            if (!(a.output || b.output) || !same(ids[i], ids[j])) continue;
            fail("%s: %s \"%s\" and %s \"%s\" are the same file; %s.\n", program, a.label.c_str(), a.path.c_str(),
                 b.label.c_str(), b.path.c_str(),
                 a.output && b.output ? "every output needs a file of its own"
                                      : "an output must not replace an input");
        }
}

}  // namespace quenor
