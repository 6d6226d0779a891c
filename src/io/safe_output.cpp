#include "io/safe_output.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/errors.h"

namespace quenor {

namespace fs = std::filesystem;

namespace {

// The live temporary files of this process, for the handler of the signals
// that end it: a signal handler can only reach what lies in static storage,
// and may only read it with atomic loads and call unlink. A slot is free (0),
// being filled or emptied (1), or holds a live path (2). A path too long for
// a slot, or a file beyond the slots, is simply not removed on a signal.
constexpr int TEMP_SLOTS = 64;
constexpr size_t TEMP_PATH_BYTES = 4096;
std::atomic<int> temp_state[TEMP_SLOTS];
char temp_path[TEMP_SLOTS][TEMP_PATH_BYTES];
std::atomic<bool> handlers_set{false};

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The flag the first SIGINT or SIGTERM raises while a run can stop early,
// and that signal's number.
std::atomic<std::atomic<bool>*> stop_flag{nullptr};
std::atomic<int> stop_signal{0};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void remove_temps_and_raise(int sig) {
    const int saved = errno;
    so_remove_temporaries();
    // The process ends with the signal itself, so its status says so. The
    // handler runs with the signal unblocked (SA_NODEFER): raise() acts now.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = saved;
}

extern "C" void on_ending_signal(int sig) {
    std::atomic<bool>* flag = stop_flag.load(std::memory_order_acquire);
    int none = 0;
    if (flag && (sig == SIGINT || sig == SIGTERM) && stop_signal.compare_exchange_strong(none, sig)) {
        flag->store(true, std::memory_order_relaxed);
        return;
    }
    remove_temps_and_raise(sig);
}

// Installs the handler for the ending signals whose default action stands:
// a program that ignores them (nohup) or handles them itself keeps its way.
void set_handlers() {
    if (handlers_set.exchange(true)) return;
    for (int sig : ENDING_SIGNALS) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = on_ending_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_NODEFER | SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

int register_temp(const std::string& path) {
    if (path.size() >= TEMP_PATH_BYTES) return -1;
    set_handlers();
    for (int i = 0; i < TEMP_SLOTS; ++i) {
        int free_slot = 0;
        if (!temp_state[i].compare_exchange_strong(free_slot, 1, std::memory_order_acq_rel)) continue;
        std::memcpy(temp_path[i], path.c_str(), path.size() + 1);
        temp_state[i].store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void unregister_temp(int& slot) {
    if (slot < 0) return;
    temp_state[slot].store(0, std::memory_order_release);
    slot = -1;
}

}  // namespace

void so_remove_temporaries() {
    for (int i = 0; i < TEMP_SLOTS; ++i)
        if (temp_state[i].load(std::memory_order_acquire) == 2) unlink(temp_path[i]);
}

void so_stop_on_signal(std::atomic<bool>* flag) {
    set_handlers();
    if (flag) stop_signal.store(0, std::memory_order_relaxed);
    stop_flag.store(flag, std::memory_order_release);
}

int so_stop_signal() { return stop_signal.load(std::memory_order_relaxed); }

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
    const int slot = register_temp(name.data());
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(name.data());
        int s = slot;
        unregister_temp(s);
        return false;
    }
    so.slot = slot;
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

bool so_finish(safe_output& so) {
    if (!so.f) return true;
    bool bad = false;
    int err = 0;
    if (so.len && std::fwrite(so.buf, 1, so.len, so.f) != so.len) bad = true, err = errno;
    so.len = 0;
    if (!bad && (std::fflush(so.f) != 0 || std::ferror(so.f))) bad = true, err = errno ? errno : EIO;
    if (std::fclose(so.f) != 0 && !bad) bad = true, err = errno;
    so.f = nullptr;
    if (bad) errno = err;
    return !bad;
}

bool so_rename(safe_output& so) {
    if (so.temp.empty()) return true;
    const bool ok = std::rename(so.temp.c_str(), so.target.c_str()) == 0;
    const int err = errno;
    // Taken out of the table once renamed, so a signal in between does not
    // leave the temporary file behind.
    if (!ok) unlink(so.temp.c_str());
    unregister_temp(so.slot);
    so.temp.clear();
    errno = err;
    return ok;
}

void so_commit(safe_output& so) {
    bool ok = so_finish(so);
    int err = errno;
    if (ok) {
        ok = so_rename(so);
        err = errno;
    }
    if (!ok) {
        so_abandon(so);
        write_failed(so, err);
    }
}

void so_abandon(safe_output& so) {
    if (so.f) std::fclose(so.f);
    so.f = nullptr;
    if (so.temp.empty()) return;  // written directly, or committed: nothing to remove
    unlink(so.temp.c_str());
    unregister_temp(so.slot);
    so.temp.clear();
}

safe_output& output_set::add(const std::string& path) {
    outputs_.push_back(std::make_unique<safe_output>());
    if (!so_open(*outputs_.back(), path)) {
        abandon();
        fail("cannot write %s.\n", path.c_str());
    }
    return *outputs_.back();
}

void output_set::commit() {
    for (auto& so : outputs_)
        if (!so_finish(*so)) {
            const int err = errno;
            const std::string target = so->target;
            abandon();
            fail("cannot write %s: %s.\n", target.c_str(), std::strerror(err));
        }
    for (auto& so : outputs_)
        if (!so_rename(*so)) {
            const int err = errno;
            const std::string target = so->target;
            abandon();
            fail("cannot write %s: %s.\n", target.c_str(), std::strerror(err));
        }
    outputs_.clear();
}

void output_set::abandon() {
    for (auto& so : outputs_) so_abandon(*so);
    outputs_.clear();
}

void check_standard_output(const char* program) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = errno ? errno : EIO;
        std::clearerr(stdout);
        fail("%s: cannot write standard output: %s.\n", program, std::strerror(err));
    }
}

}  // namespace quenor
