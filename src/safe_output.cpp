#include "safe_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "errors.h"

namespace fs = std::filesystem;

// Temporary files not yet committed or abandoned; removed at process exit so
// that a fatal error leaves no stray file behind. Never destroyed, so it is
// still alive when the exit handler runs.
static std::vector<std::string>& pending() {
    static std::vector<std::string>* v = new std::vector<std::string>();
    return *v;
}

static void remove_pending() {
    for (const std::string& t : pending()) unlink(t.c_str());
}

static void forget_pending(const std::string& temp) {
    std::vector<std::string>& v = pending();
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == temp) {
            v.erase(v.begin() + (long)i);
            return;
        }
    }
}

// Writing through a symbolic link changes the file it names, so the rename
// must replace that file rather than the link.
static fs::path follow_links(fs::path p) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        fs::path to = fs::read_symlink(p, ec);
        if (ec) return p;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p;
}

bool so_open(safe_output& so, const std::string& path) {
    // Still open only when a rejection returned to a fuzz harness instead of
    // ending the process; the file it was writing is dropped as at exit.
    if (so.f) so_abandon(so);
    fs::path target = follow_links(fs::path(path));
    if (target.filename().empty()) return false;
    mode_t mode;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        // Opening for writing would fail on these; so does the output.
        if (S_ISDIR(st.st_mode) || access(target.c_str(), W_OK) != 0) return false;
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe (/dev/null, say) holds no data to lose and
            // must not be replaced by a regular file: it is written directly.
            std::FILE* f = std::fopen(target.c_str(), "wb");
            if (!f) return false;
            so.target = target.string();
            so.temp.clear();
            so.f = f;
            so.len = 0;
            return true;
        }
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fs::path dir = target.parent_path();
    std::string tmpl = (dir.empty() ? std::string(".") : dir.string()) + "/.quenor-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    fchmod(fd, mode);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(name.data());
        return false;
    }
    static bool handler_set = false;
    if (!handler_set) {
        std::atexit(remove_pending);
        handler_set = true;
    }
    so.target = target.string();
    so.temp = name.data();
    so.f = f;
    so.len = 0;
    pending().push_back(so.temp);
    return true;
}

[[noreturn]] static void write_failed(const safe_output& so, int err) {
    fatal("Cannot write %s: %s.\n", so.target.c_str(), std::strerror(err));
}

static void flush_buf(safe_output& so) {
    if (so.len && std::fwrite(so.buf, 1, so.len, so.f) != so.len) write_failed(so, errno);
    so.len = 0;
}

void so_pair(safe_output& so, long long a, long long b) {
    if (so.len > sizeof so.buf - 64) flush_buf(so);
    char* p = so.buf + so.len;
    char* end = so.buf + sizeof so.buf;
    p = std::to_chars(p, end, a).ptr;
    *p++ = ' ';
    *p++ = ' ';
    p = std::to_chars(p, end, b).ptr;
    *p++ = '\n';
    so.len = (size_t)(p - so.buf);
}

void so_commit(safe_output& so) {
    flush_buf(so);
    bool bad = std::fflush(so.f) != 0 || std::ferror(so.f);
    int err = errno;
    if (std::fclose(so.f) != 0 && !bad) bad = true, err = errno;
    so.f = nullptr;
    if (!bad && !so.temp.empty() && std::rename(so.temp.c_str(), so.target.c_str()) != 0) bad = true, err = errno;
    if (bad) write_failed(so, err);  // the exit handler removes the temporary file
    if (!so.temp.empty()) forget_pending(so.temp);
}

void so_abandon(safe_output& so) {
    if (so.f) std::fclose(so.f);
    so.f = nullptr;
    if (so.temp.empty()) return;  // written directly: nothing to remove
    unlink(so.temp.c_str());
    forget_pending(so.temp);
}
