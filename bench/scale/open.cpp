// One open of a graph for a run: "problem" loads it as the front ends do
// (text or store, ic under wc; a store's rows read in place), "mapped" as
// they do for ris (with the in-edges), "view" only maps and validates a
// store.
// Prints the wall and CPU seconds of that step, the edge count and the
// resident MiB held once it is done.
// "active" prints the count of a store's vertices with an edge instead,
// "top-degree" the ids of its K vertices of most out-edges (ties by id),
// and "run" runs a command and prints its wall and CPU seconds and peak
// resident MiB.
// Usage: open problem|mapped|view|active FILE [threads]
//        open top-degree FILE K
//        open run COMMAND [ARGS...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "io/binary_store.h"
#include "models/problem.h"

namespace {

double cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + 1e-6 * (double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_sec +
           1e-6 * (double)u.ru_stime.tv_usec;
}

// What the process holds now (MiB): its resident set.
double resident_mib() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0.0;
    unsigned long long size = 0, resident = 0;
    const int got = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    return got == 2 ? (double)resident * 4096.0 / 1048576.0 : 0.0;
}

}  // namespace

// Runs argv[0..] as a child; prints "wall cpu peak_rss_mib" to stderr.
int run_measured(char** argv) {
    const auto w0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const double cpu = (double)u.ru_utime.tv_sec + 1e-6 * (double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_sec +
                       1e-6 * (double)u.ru_stime.tv_usec;
    std::fprintf(stderr, "%.2f %.2f %.0f\n", wall, cpu, (double)u.ru_maxrss / 1024.0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "run") return run_measured(argv + 2);
    if (argc < 3) {
        std::fprintf(stderr, "Usage: open problem|mapped|view|active FILE [threads]\n");
        return 2;
    }
    const std::string how = argv[1], path = argv[2];
    quenor::run_context ctx(argc > 3 && how != "top-degree" ? std::atoi(argv[3]) : 0);
    const double c0 = cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    uint64_t edges = 0;
    double held = 0.0;  // resident MiB with the opened graph still held
    try {
        if (how == "active") {
            const quenor::binary_store s(ctx, path);
            uint64_t active = 0;
            for (uint64_t v = 0; v < s.n(); ++v)
                active += s.fwd_off(v + 1) > s.fwd_off(v) || s.rev_off(v + 1) > s.rev_off(v);
            std::printf("%llu\n", (unsigned long long)active);
            return 0;
        }
        if (how == "top-degree") {
            const quenor::binary_store s(ctx, path);
            std::vector<uint32_t> v(s.n());
            for (uint64_t i = 0; i < s.n(); ++i) v[i] = (uint32_t)i;
            const size_t k = std::min<size_t>(v.size(), argc > 3 ? (size_t)std::atoll(argv[3]) : 100);
            auto deg = [&](uint32_t x) { return s.fwd_off(x + 1) - s.fwd_off(x); };
            std::partial_sort(v.begin(), v.begin() + (std::ptrdiff_t)k, v.end(), [&](uint32_t a, uint32_t b) {
                return deg(a) != deg(b) ? deg(a) > deg(b) : a < b;
            });
            for (size_t i = 0; i < k; ++i)
                std::printf("%llu\n", (unsigned long long)(s.raw_ids() ? s.raw_ids()[v[i]] : v[i]));
            return 0;
        }
        if (how == "view") {
            const quenor::binary_store s(ctx, path);
            edges = s.m();
            held = resident_mib();
        } else {
            quenor::problem_inputs inputs;
            inputs.graph_path = path;
            inputs.model = "ic";
            inputs.probabilities = "wc";
            inputs.in_edges = how == "mapped";
            const quenor::problem p = quenor::load_problem(ctx, inputs);
            edges = p.edge_count();
            held = resident_mib();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s", e.what());
        return 1;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    std::printf("%.3f %.3f %llu %.0f\n", wall, cpu_seconds() - c0, (unsigned long long)edges, held);
    return 0;
}
