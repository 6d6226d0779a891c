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

identity of_stat(const struct stat& st) {
    identity id;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return id;
    id.comparable = id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
}

// "-" is standard input for an input and standard output for an output:
// either may be a file redirected from or to a name the run also uses.
identity identify(const std::string& path, bool output) {
    identity id;
    if (path.empty()) return id;
    struct stat st;
    if (path == "-") return fstat(output ? 1 : 0, &st) == 0 ? of_stat(st) : id;
    if (stat(path.c_str(), &st) == 0) return of_stat(st);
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

// How a message names a file: its path in quotes, or the standard stream.
std::string shown(const run_file& f) {
    if (f.path == "-") return f.output ? "(standard output)" : "(standard input)";
    return "\"" + f.path + "\"";
}

[[noreturn]] void same_file_found(const char* program, const run_file& a, const run_file& b) {
    fail("%s: %s %s and %s %s are the same file; %s.\n", program, a.label.c_str(), shown(a).c_str(), b.label.c_str(),
         shown(b).c_str(),
         a.output && b.output ? "every output needs a file of its own" : "an output must not replace an input");
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) { return same(identify(a, false), identify(b, false)); }

void check_inputs_kept(const char* program, const std::vector<run_file>& inputs, const std::vector<run_file>& outputs) {
    std::vector<identity> ids;
    ids.reserve(inputs.size());
    for (const run_file& f : inputs) ids.push_back(identify(f.path, false));
    for (const run_file& out : outputs) {
        const identity o = identify(out.path, true);
        for (size_t i = 0; i < inputs.size(); ++i)
            if (same(ids[i], o)) same_file_found(program, inputs[i], out);
    }
}

void check_distinct_files(const char* program, const std::vector<run_file>& files) {
    std::vector<identity> ids;
    ids.reserve(files.size());
    for (const run_file& f : files) ids.push_back(identify(f.path, f.output));
    for (size_t j = 0; j < files.size(); ++j)
        for (size_t i = 0; i < j; ++i) {
            const run_file& a = files[i];
            const run_file& b = files[j];
            // Standard output shared by two outputs is their one stream.
            if (a.output && b.output && (a.path == "-" || b.path == "-")) continue;
            if (!(a.output || b.output) || !same(ids[i], ids[j])) continue;
            same_file_found(program, a, b);
        }
}

}  // namespace quenor
