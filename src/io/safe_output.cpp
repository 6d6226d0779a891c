#include "io/safe_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/errors.h"

namespace quenor {

namespace fs = std::filesystem;

safe_output::~safe_output() { so_abandon(*this); }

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
    if (so.f) so_abandon(so);  // a file left by an earlier case that failed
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
    so.target = target.string();
    so.temp = name.data();
    so.f = f;
    so.len = 0;
    return true;
}

[[noreturn]] static void write_failed(const safe_output& so, int err) {
    fail("Cannot write %s: %s.\n", so.target.c_str(), std::strerror(err));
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

void so_write(safe_output& so, const std::string& text) {
    if (so.len + text.size() > sizeof so.buf) flush_buf(so);
    if (text.size() > sizeof so.buf) {
        if (std::fwrite(text.data(), 1, text.size(), so.f) != text.size()) write_failed(so, errno);
        return;
    }
    std::memcpy(so.buf + so.len, text.data(), text.size());
    so.len += text.size();
}

void so_commit(safe_output& so) {
    flush_buf(so);
    bool bad = std::fflush(so.f) != 0 || std::ferror(so.f);
    int err = errno;
    if (std::fclose(so.f) != 0 && !bad) bad = true, err = errno;
    so.f = nullptr;
    if (!bad && !so.temp.empty() && std::rename(so.temp.c_str(), so.target.c_str()) != 0) bad = true, err = errno;
    if (bad) {
        if (!so.temp.empty()) unlink(so.temp.c_str());
        so.temp.clear();
        write_failed(so, err);
    }
    so.temp.clear();
}

void so_abandon(safe_output& so) {
    if (so.f) std::fclose(so.f);
    so.f = nullptr;
    if (so.temp.empty()) return;  // written directly, or committed: nothing to remove
    unlink(so.temp.c_str());
    so.temp.clear();
}

}  // namespace quenor
