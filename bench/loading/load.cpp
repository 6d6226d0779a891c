// One load of a graph data file with the levels drawn (as Quenor 1 loads
// it), or with "read" only its bytes read into a fresh buffer; prints the
// seconds taken, the process's resident and address-space peaks, and what
// stays resident after it.
// Usage: load FILE [read]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "models/problem.h"

namespace {

std::string status_field(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return line.substr(std::strlen(key));
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string path = argv[1];
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t edges = 0;
    quenor::problem g;
    if (argc > 2 && std::string(argv[2]) == "read") {
        const int fd = open(path.c_str(), O_RDONLY);
        const off_t size = lseek(fd, 0, SEEK_END);
        char* buf = (char*)std::malloc((size_t)size);
        for (off_t at = 0; at < size;) {
            const ssize_t got = pread(fd, buf + at, (size_t)(size - at), at);
            if (got <= 0) return 1;
            at += got;
        }
        edges = (uint64_t)(unsigned char)buf[size / 2];
        close(fd);
    } else {
        int N = 0, M = 0;
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (!f || std::fscanf(f, "%d %d", &N, &M) != 2) return 1;
        std::fclose(f);
        quenor::problem_inputs in;
        in.graph_path = path;
        in.classic = true;
        in.classic_model = 1;
        in.declared_nodes = N;
        in.declared_edges = M;
        quenor::run_context ctx(0);
        g = quenor::load_problem(ctx, in);
        edges = g.edge_count();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("seconds %.3f edges %llu VmHWM%s VmPeak%s VmRSS%s\n", secs, (unsigned long long)edges,
                status_field("VmHWM:").c_str(), status_field("VmPeak:").c_str(), status_field("VmRSS:").c_str());
    return 0;
}
