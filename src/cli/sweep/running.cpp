#include "cli/sweep/running.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "cli/sweep/files.h"
#include "cli/sweep/results.h"
#include "core/errors.h"
#include "io/output_paths.h"

namespace fs = std::filesystem;

namespace quenor::sweep {

namespace {

const char MARKER[] = "done";
// What a run writes in its folder, removed before it starts again.
const char* const RUN_FILES[] = {MARKER,        "quenor.txt",    "statistic.txt", "stdout.txt",
                                 "stderr.txt",  "record.json",   "seeds.txt",     "evaluate.json",
                                 "evaluate-stdout.txt", "evaluate-stderr.txt", "config.txt", "command.txt"};
// Held (flock) by a run for as long as it, or anything it started, lives:
// a later sweep must not run, reuse or clear a directory a run still uses.
const char RUN_LOCK[] = "lock";

[[noreturn]] void held_by_live_run(const fs::path& dir) {
    fail("quenor-sweep: %s is in use by a run that is still going (of an earlier sweep that was killed?); let it "
         "end or stop it, then sweep again.\n",
         dir.c_str());
}

// Opens and locks the run directory's lock file; -1 when a live run holds it.
int lock_run_dir(const fs::path& dir) {
    const fs::path p = dir / RUN_LOCK;
    int fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fail("quenor-sweep: cannot create %s: %s.\n", p.c_str(), std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether a live run holds the directory's lock (a directory without one is free).
bool run_dir_held(const fs::path& dir) {
    const fs::path p = dir / RUN_LOCK;
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// ---------------------------------------------------------------- one run

// How long a run may take to write its record after SIGTERM (the timeout's,
// or the sweep's when it is stopped) before it gets SIGKILL.
constexpr double GRACE_SECONDS = 5.0;

// The selection's process while its run's evaluation waits for it; a signal
// to the run goes on to it.
volatile sig_atomic_t selection_pid = 0;

void forward_signal(int sig) {
    if (selection_pid > 0) kill((pid_t)selection_pid, sig);
}

std::vector<char*> argv_of(const char* name, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Whether a seed file names a seed: a line that is neither blank nor a comment.
bool lists_seeds(const char* path) {
    std::string text;
    if (!read_text(path, text)) return false;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = std::min(text.find('\n', at), text.size());
        const std::string line = trim(text.substr(at, nl - at));
        if (!line.empty() && line[0] != '#') return true;
        at = nl + 1;
    }
    return false;
}

// quenor-select, then, when it succeeded, quenor-evaluate on its seed file in
// the place of this process; a selection that failed is the run's end.
[[noreturn]] void select_then_evaluate(const run& r, const campaign& c, std::vector<char*>& select_argv) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) _exit(127);
    if (pid == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) _exit(127);
        execv(c.select_bin.c_str(), select_argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", c.select_bin.c_str(), std::strerror(errno));
        _exit(127);
    }
    selection_pid = pid;
    struct sigaction sa {};
    sa.sa_handler = forward_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0)
        if (errno != EINTR) _exit(127);
    if (WIFSIGNALED(ws)) {
        signal(WTERMSIG(ws), SIG_DFL);
        raise(WTERMSIG(ws));
        _exit(128 + WTERMSIG(ws));
    }
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) _exit(WIFEXITED(ws) ? WEXITSTATUS(ws) : 127);
    if (!lists_seeds("seeds.txt")) _exit(0);  // a count without a set (full coverage): nothing to evaluate
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    std::FILE* out = std::freopen("evaluate-stdout.txt", "w", stdout);
    std::FILE* err = std::freopen("evaluate-stderr.txt", "w", stderr);
    if (!out || !err) _exit(127);
    std::vector<char*> argv = argv_of("quenor-evaluate", r.evaluate_args);
    execv(c.evaluate_bin.c_str(), argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", c.evaluate_bin.c_str(), std::strerror(errno));
    _exit(127);
}

// The child's side of start_run: OMP_NUM_THREADS, the run's directory and
// files, then the executable.
[[noreturn]] void exec_run(const run& r, const campaign& c, int threads, unsigned long long rr_bytes,
                           pid_t sweep_pid, int lock_fd) {
    // A run must not outlive its sweep, even one killed by SIGKILL: the run
    // gets SIGTERM when the sweep ends (so it still removes its temporary
    // files). A sweep that ended before this was set is seen as a new parent.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != sweep_pid) _exit(127);
    // A group of its own: a terminal's Ctrl-C reaches the sweep alone, which
    // stops each run with one SIGTERM (a second signal would end a selection
    // before it writes its seeds so far), and SIGKILL takes the whole run.
    setpgid(0, 0);
    // The run directory's lock stays with the run through exec: dup gives a
    // descriptor without close-on-exec that shares the locked open file.
    if (dup(lock_fd) < 0) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::string t = std::to_string(threads);
    setenv("OMP_NUM_THREADS", t.c_str(), 1);
    if (chdir(r.dir.c_str()) != 0) _exit(127);
    std::FILE* out = std::freopen("stdout.txt", "w", stdout);
    std::FILE* err = std::freopen("stderr.txt", "w", stderr);
    if (!out || !err) _exit(127);
    std::FILE* in = std::freopen("/dev/null", "r", stdin);
    (void)in;
    if (!r.args.empty()) {
        // The RR-set cap is the run's share of the memory, not part of its
        // configuration: the jobs at a time do not change a run's answer.
        std::vector<std::string> args = r.args;
        if (r.max_rr_bytes && rr_bytes) args.insert(args.end(), {"--max-rr-bytes", std::to_string(rr_bytes)});
        std::vector<char*> argv = argv_of("quenor-select", args);
        if (!r.evaluate_args.empty()) select_then_evaluate(r, c, argv);
        execv(c.select_bin.c_str(), argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", c.select_bin.c_str(), std::strerror(errno));
        _exit(127);
    }
    execl(c.quenor.c_str(), "Quenor", "1", (char*)nullptr);
    std::fprintf(stderr, "cannot run %s: %s\n", c.quenor.c_str(), std::strerror(errno));
    _exit(127);
}

void start_run(run& r, const campaign& c, int threads, unsigned long long rr_bytes) {
    std::error_code ec;
    fs::create_directories(r.dir, ec);
    if (ec) fail("quenor-sweep: cannot create %s: %s.\n", r.dir.c_str(), ec.message().c_str());
    const int lock_fd = lock_run_dir(r.dir);
    if (lock_fd < 0) held_by_live_run(r.dir);
    for (const char* old : RUN_FILES) fs::remove(r.dir / old, ec);
    write_text(r.dir / (r.args.empty() ? "config.txt" : "command.txt"), r.config);
    std::fflush(nullptr);
    r.start = std::chrono::steady_clock::now();
    const pid_t sweep_pid = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(lock_fd);
        fail("quenor-sweep: cannot start a run: %s.\n", std::strerror(errno));
    }
    if (pid == 0) exec_run(r, c, threads, rr_bytes, sweep_pid, lock_fd);
    setpgid(pid, pid);  // as the child does, so that no signal to its group can come first
    close(lock_fd);     // the run holds the lock from here on
    r.pid = pid;
}

// The first lines of a standard error file of the run, on one line.
std::string error_text(const fs::path& dir, const char* file = "stderr.txt") {
    std::string e;
    read_text(dir / file, e);
    std::string out;
    for (char c : e) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        out += c;
        if (out.size() > 300) {
            out += "...";
            break;
        }
    }
    return trim(out);
}

// Why a run that did not exit ended: the timeout or a signal.
std::string signal_error(const run& r, int sig, double timeout) {
    if (r.timed_out) {
        char b[64];
        std::snprintf(b, sizeof b, "stopped after the timeout of %g s", timeout);
        return b;
    }
    return std::string("killed by signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
}

// Takes the results of an ended run and writes its marker.
void finish_run(run& r, int wstatus, double timeout) {
    // Kept at the marker's precision, so that a reused run prints the same
    // figure as the run that wrote it.
    r.wall = std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count() * 1e6) / 1e6;
    r.pid = 0;
    if (WIFEXITED(wstatus)) {
        r.status = WEXITSTATUS(wstatus);
        if (r.status == 0) {
            read_results(r);
        } else if ((r.status == 128 + SIGTERM || r.status == 128 + SIGINT) && read_partial_results(r)) {
            // Stopped by the timeout or a signal, its seeds so far recorded.
            r.error = r.timed_out ? signal_error(r, SIGTERM, timeout) : "interrupted";
            r.error += " (partial: " + r.seeds + " seeds)";
        } else if (!r.evaluate_args.empty() && fs::exists(r.dir / "evaluate-stderr.txt")) {
            // The selection succeeded; its evaluation did not.
            r.error = "evaluation: " + error_text(r.dir, "evaluate-stderr.txt");
            if (r.error == "evaluation: ") r.error += "exit status " + std::to_string(r.status);
        } else {
            r.error = error_text(r.dir);
            if (r.error.empty()) r.error = "exit status " + std::to_string(r.status);
        }
    } else {
        int sig = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
        r.status = 128 + sig;
        r.error = signal_error(r, sig, timeout);
        std::string more = error_text(r.dir);
        if (!more.empty()) r.error += ": " + more;
    }
    char wall[32];
    std::snprintf(wall, sizeof wall, "%.6f", r.wall);
    write_text(r.dir / MARKER, r.key + "status " + std::to_string(r.status) + "\nwall " + wall + "\n");
}

int core_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

// ---------------------------------------------------------------- progress

// A short name of a run for the live line.
std::string run_label(const run& r) {
    if (r.args.empty())
        return "alg " + std::to_string(r.alg) + " model " + std::to_string(r.model) + " J " + std::to_string(r.J);
    return r.alg_name + " " + r.model_name + (r.budget > 0 ? " budget " + std::to_string(r.budget) : " J " + std::to_string(r.J)) +
           " seed " + std::to_string(r.random_seed) + (r.deadline >= 0 ? " deadline " + std::to_string(r.deadline) : "");
}

// "running 2: greedy ic J 200 seed 1 (94 s wall) ...", at most about
// `width` characters.
std::string running_text(const std::map<pid_t, run*>& running, size_t width) {
    const auto now = std::chrono::steady_clock::now();
    std::string line = "running " + std::to_string(running.size()) + ":";
    for (const auto& [p, r] : running) {
        char b[32];
        std::snprintf(b, sizeof b, " (%.0f s wall)", std::chrono::duration<double>(now - r->start).count());
        line += " " + run_label(*r) + b;
        if (line.size() > width) {
            line += " ...";
            break;
        }
    }
    return line;
}

// On a terminal, one self-updating line of the runs in progress and their
// wall time so far; `clear` erases it before a report line.
void live_line(const std::map<pid_t, run*>& running, bool clear) {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    if (!terminal) return;
    if (clear || running.empty()) {
        std::fputs("\r\033[K", stderr);
        return;
    }
    std::fprintf(stderr, "\r%s\033[K", running_text(running, 150).c_str());
    std::fflush(stderr);
}

// Every `every` seconds, a line of the runs in progress and how many are
// done, for a log.
void progress_line(const std::map<pid_t, run*>& running, double every, size_t done, size_t total,
                   std::chrono::steady_clock::time_point& last) {
    const auto now = std::chrono::steady_clock::now();
    if (running.empty() || std::chrono::duration<double>(now - last).count() < every) return;
    last = now;
    std::fprintf(stderr, "quenor-sweep: %zu/%zu done; %s\n", done, total, running_text(running, 1000).c_str());
    std::fflush(stderr);
}

void report(const run& r, size_t done, size_t total) {
    if (r.args.empty())
        std::fprintf(stderr, "[%zu/%zu] alg %lld model %lld J %lld sample_n %lld: ", done, total, r.alg, r.model, r.J,
                     r.sample_n);
    else
        std::fprintf(stderr, "[%zu/%zu] %s %s%s%s seed %lld %s %lld%s%s%s: ", done, total, r.alg_name.c_str(),
                     r.model_name.c_str(), r.probabilities.empty() ? "" : " ", r.probabilities.c_str(), r.random_seed,
                     r.budget > 0 ? "budget" : "J", r.budget > 0 ? r.budget : r.J,
                     ((r.batch > 0 ? " batch " + std::to_string(r.batch) : std::string()) +
                      (r.epsilon.empty() ? std::string() : " epsilon " + r.epsilon))
                         .c_str(),
                     r.sample_n > 0 ? (" sample_n " + std::to_string(r.sample_n)).c_str() : "",
                     r.deadline >= 0 ? (" deadline " + std::to_string(r.deadline)).c_str() : "");
    if (r.error.empty() && r.status == 0 && !r.evaluated_mean.empty())
        std::fprintf(stderr, "seeds %s, evaluated spread %s, %.2f s wall\n", r.seeds.c_str(), r.evaluated_mean.c_str(),
                     r.wall);
    else if (r.error.empty() && r.status == 0)
        std::fprintf(stderr, "seeds %s, %.2f s wall\n", r.seeds.c_str(), r.wall);
    else
        std::fprintf(stderr, "failed (%s)\n", r.error.c_str());
}

// ---------------------------------------------------------------- the loop

// How long to sleep for a run to end: at most a second, and no later than
// the next timeout falls due.
double sleep_seconds(const std::map<pid_t, run*>& running, double timeout) {
    double sleep_s = 1.0;
    const auto now = std::chrono::steady_clock::now();
    for (auto& [p, r] : running) {
        if (r->killed) continue;
        if (r->term_sent)
            sleep_s = std::min(sleep_s, GRACE_SECONDS - std::chrono::duration<double>(now - r->term_at).count());
        else if (timeout > 0)
            sleep_s = std::min(sleep_s, timeout - std::chrono::duration<double>(now - r->start).count());
    }
    return std::max(sleep_s, 0.001);
}

// Finishes and reports every run that has ended.
void reap(std::map<pid_t, run*>& running, double timeout, int stopped_by, size_t total, size_t& done) {
    int ws;
    pid_t pid;
    while ((pid = waitpid(-1, &ws, WNOHANG)) > 0) {
        auto it = running.find(pid);
        if (it == running.end()) continue;
        run* r = it->second;
        running.erase(it);
        finish_run(*r, ws, timeout);
        if (stopped_by && !(r->status == 0 && r->error.empty()))
            r->error = r->partial ? "interrupted (partial: " + r->seeds + " seeds)" : "interrupted";
        live_line(running, true);
        report(*r, ++done, total);
    }
}

// SIGTERM, on which quenor-select records the seeds chosen so far.
void send_term(pid_t p, run& r) {
    if (r.term_sent) return;
    r.term_sent = true;
    r.term_at = std::chrono::steady_clock::now();
    kill(p, SIGTERM);
}

// At the timeout a run gets SIGTERM; one still going the grace after its
// SIGTERM gets SIGKILL, with everything it started.
void kill_overdue(std::map<pid_t, run*>& running, double timeout) {
    auto now = std::chrono::steady_clock::now();
    for (auto& [p, r] : running) {
        const double age = std::chrono::duration<double>(now - r->start).count();
        if (timeout > 0 && !r->timed_out && !r->term_sent && age > timeout) {
            r->timed_out = true;
            send_term(p, *r);
        } else if (r->term_sent && !r->killed &&
                   std::chrono::duration<double>(now - r->term_at).count() > GRACE_SECONDS) {
            r->killed = true;
            if (kill(-p, SIGKILL) != 0) kill(p, SIGKILL);
        }
    }
}

}  // namespace

void lock_output(const fs::path& output) {
    fs::path lock_path = output / "lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) fail("quenor-sweep: cannot create %s: %s.\n", lock_path.c_str(), std::strerror(errno));
    // The descriptor stays open: the lock goes with the process.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) fail("quenor-sweep: another sweep is using %s.\n", output.c_str());
}

bool try_reuse(run& r, std::string& why) {
    if (run_dir_held(r.dir)) held_by_live_run(r.dir);
    std::string m;
    if (!read_text(r.dir / MARKER, m)) {
        why = "new";
        return false;
    }
    if (m.compare(0, r.key.size(), r.key) != 0) {
        const size_t graph_at = r.config.size();
        if (m.compare(0, graph_at, r.config) != 0)
            why = "configuration changed";
        else if (m.compare(graph_at, r.key.find("executable ") - graph_at, r.key, graph_at,
                           r.key.find("executable ") - graph_at) != 0)
            why = "graph changed";
        else
            why = "executable changed";
        return false;
    }
    double wall;
    if (std::sscanf(m.c_str() + r.key.size(), "status 0\nwall %lf\n", &wall) != 1) {
        why = "earlier failure";
        return false;
    }
    if (!read_results(r)) {
        r.error.clear();
        why = "results incomplete";
        return false;
    }
    r.status = 0;
    r.wall = wall;
    return true;
}

void share_cores(const campaign& c, size_t to_run, int& jobs, int& threads) {
    int cores = core_count();
    if (c.jobs && c.threads) {
        jobs = c.jobs, threads = c.threads;
    } else if (c.threads) {
        threads = c.threads, jobs = cores / threads;
    } else {
        jobs = c.jobs ? c.jobs : cores, threads = 0;
    }
    if (jobs > cores) {
        std::fprintf(stderr, "quenor-sweep: %d jobs asked for, %d cores: running %d at a time.\n", jobs, cores,
                     cores);
        jobs = cores;
    }
    if (jobs < 1) jobs = 1;
    if ((size_t)jobs > to_run) jobs = to_run > 0 ? (int)to_run : 1;
    if (threads == 0) {
        threads = cores / jobs;
    } else if ((long long)jobs * threads > cores) {
        std::fprintf(stderr, "quenor-sweep: %d jobs x %d threads exceed the %d cores: %d threads per run.\n", jobs,
                     threads, cores, cores / jobs > 0 ? cores / jobs : 1);
        threads = cores / jobs;
    }
    if (threads < 1) threads = 1;
}

unsigned long long rr_bytes_share(int jobs) {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;  // unknown: each run's own default
    return (unsigned long long)pages * (unsigned long long)size / 2 / (unsigned long long)std::max(jobs, 1);
}

int run_all(std::vector<run*>& todo, const campaign& c, int jobs, int threads, size_t total, size_t& done,
            double lines_every) {
    const unsigned long long rr_bytes = rr_bytes_share(jobs);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigaddset(&chld, SIGINT);
    sigaddset(&chld, SIGTERM);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    std::map<pid_t, run*> running;
    size_t next = 0;
    int stopped_by = 0;
    auto last_line = std::chrono::steady_clock::now();
    while ((!stopped_by && next < todo.size()) || !running.empty()) {
        while (!stopped_by && (int)running.size() < jobs && next < todo.size()) {
            run* r = todo[next++];
            start_run(*r, c, threads, rr_bytes);
            running[r->pid] = r;
        }
        double sleep_s = sleep_seconds(running, c.timeout);
        if (lines_every > 0) {
            sleep_s = std::min(sleep_s, lines_every);
            progress_line(running, lines_every, done, total, last_line);
        } else if (lines_every == 0) {
            live_line(running, false);
        }
        timespec wait{(time_t)sleep_s, (long)((sleep_s - (double)(time_t)sleep_s) * 1e9)};
        const int sig = sigtimedwait(&chld, nullptr, &wait);
        if ((sig == SIGINT || sig == SIGTERM) && !stopped_by) {
            stopped_by = sig;
            // SIGTERM whatever came: a run started from a script ignores SIGINT.
            std::fprintf(stderr, "quenor-sweep: %s: stopping %zu running run%s (SIGTERM, then SIGKILL after %.0f s).\n",
                         strsignal(sig), running.size(), running.size() == 1 ? "" : "s", GRACE_SECONDS);
            for (auto& [p, r] : running) send_term(p, *r);
        }
        reap(running, c.timeout, stopped_by, total, done);
        kill_overdue(running, c.timeout);
    }
    live_line(running, true);
    for (; next < todo.size(); ++next) {
        todo[next]->status = 128 + stopped_by;
        todo[next]->error = "interrupted before it started";
    }
    return stopped_by;
}

void check_inputs_spared(const campaign& c, const std::vector<run>& runs) {
    std::vector<run_file> inputs = {{"the campaign file", c.file.string(), false}};
    for (const graph_input& g : c.graphs) inputs.push_back({"the graph", g.path.string(), false});
    std::vector<run_file> outputs = {{"the results", (c.output / "results.csv").string(), true}};
    for (const run& r : runs)
        for (const char* name : RUN_FILES) outputs.push_back({"a run's file", (r.dir / name).string(), true});
    check_inputs_kept("quenor-sweep", inputs, outputs);
}

}  // namespace quenor::sweep
