// quenor-generate: synthetic graphs (R-MAT, Erdős–Rényi, Chung–Lu) written as
// a graph data file or straight into the binary graph store; the same graph
// for a seed whatever the thread count.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/front_end.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/run_context.h"
#include "io/graph_generator.h"

namespace {

using namespace quenor;

const char USAGE[] =
    "Usage: quenor-generate --kind rmat|er|chung-lu --edges M --log2-nodes K\n"
    "                       [--a A --b B --c C] [--exponent G] --seed S [--binary]\n"
    "                       [--threads T] --output FILE\n"
    "\n"
    "Writes M directed edges over the 2^K vertices 0..2^K-1 (self-loops and\n"
    "repeats kept) as a graph data file (\"N M\", then one \"u v\" line per edge),\n"
    "or with --binary as the binary graph store. The graph depends only on the\n"
    "kind, its numbers and the seed (Philox4x32-10 counted by edge), never on T.\n"
    "\n"
    "  --kind rmat      R-MAT: quadrant probabilities a, b, c and d = 1 - a - b - c\n"
    "                   (default 0.57, 0.19, 0.19)\n"
    "  --kind er        Erdős–Rényi G(n, m): endpoints uniform\n"
    "  --kind chung-lu  endpoints drawn with weight rank^(-1/(G-1)): power-law\n"
    "                   degrees of exponent G (default 2.5)\n"
    "  --edges M        the edges to draw\n"
    "  --log2-nodes K   2^K vertices\n"
    "  --a A, --b B, --c C  rmat's quadrant probabilities\n"
    "  --exponent G     chung-lu's degree exponent\n"
    "  --seed S         the seed the graph is drawn from\n"
    "  --binary         write the binary graph store instead of a graph data file\n"
    "  --threads T      worker threads (0, the default: every core)\n"
    "  --output FILE    the file to write (replaced only when complete)\n"
    "  --help, -h       this text\n"
    "  --version        the version\n";

uint64_t to_count(const char* flag, const char* v) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long x = std::strtoull(v, &end, 10);
    if (!*v || *end || errno || v[0] == '-') fail("quenor-generate: %s takes a non-negative integer, not \"%s\".\n", flag, v);
    return x;
}

double to_real(const char* flag, const char* v) {
    char* end = nullptr;
    const double x = std::strtod(v, &end);
    if (!*v || *end || !std::isfinite(x)) fail("quenor-generate: %s takes a number, not \"%s\".\n", flag, v);
    return x;
}

int run(int argc, char** argv) {
    generator_options o;
    bool binary = false, have_kind = false, have_edges = false, have_k = false, have_seed = false;
    int threads = 0;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("quenor-generate " QUENOR_VERSION);
            return 0;
        }
        if (a == "--binary") {
            binary = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) fail("quenor-generate: unexpected argument \"%s\" (see --help).\n", a.c_str());
        if (i + 1 >= argc) fail("quenor-generate: %s needs a value.\n", a.c_str());
        const char* v = argv[++i];
        if (a == "--kind") {
            const std::string k = v;
            if (k == "rmat") o.kind = generator_kind::rmat;
            else if (k == "er") o.kind = generator_kind::er;
            else if (k == "chung-lu") o.kind = generator_kind::chung_lu;
            else fail("quenor-generate: --kind takes rmat, er or chung-lu, not \"%s\".\n", v);
            have_kind = true;
        } else if (a == "--edges") {
            o.edges = to_count("--edges", v), have_edges = true;
        } else if (a == "--log2-nodes") {
            const uint64_t k = to_count("--log2-nodes", v);
            o.log2_nodes = k > 64 ? 64 : (int)k, have_k = true;
        } else if (a == "--a") {
            o.a = to_real("--a", v);
        } else if (a == "--b") {
            o.b = to_real("--b", v);
        } else if (a == "--c") {
            o.c = to_real("--c", v);
        } else if (a == "--exponent") {
            o.exponent = to_real("--exponent", v);
        } else if (a == "--seed") {
            o.seed = to_count("--seed", v), have_seed = true;
        } else if (a == "--threads") {
            const uint64_t t = to_count("--threads", v);
            threads = t > 4096 ? 4096 : (int)t;
        } else if (a == "--output") {
            output = v;
        } else {
            fail("quenor-generate: unknown option %s (see --help).\n", a.c_str());
        }
    }
    std::vector<std::string> missing;
    for (const auto& [given, flag] : {std::pair<bool, const char*>{have_kind, "--kind"}, {have_edges, "--edges"},
                                      {have_k, "--log2-nodes"}, {have_seed, "--seed"}, {!output.empty(), "--output"}})
        if (!given) missing.push_back(flag);
    if (!missing.empty()) {
        std::string names;
        for (size_t i = 0; i < missing.size(); ++i)
            names += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        fail("quenor-generate: %s %s needed (see --help).\n", names.c_str(), missing.size() == 1 ? "is" : "are");
    }
    // Every refusal before the work.
    if (!binary) check_fits_graph_text(o);
    run_context ctx(threads);
    admit(ctx, generation_bytes(o, binary),
          "quenor-generate: the graph of " + std::to_string(o.edges) + " edges over 2^" +
              std::to_string(o.log2_nodes) + " vertices");
    const store_parts parts = generate_graph(ctx, o);
    if (binary) write_binary_store(ctx, output, parts);
    else write_graph_text(ctx, output, parts);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return quenor::run_front_end(run, argc, argv); }
