// quenor-import: turns a public edge list (SNAP style) into a graph data file
// that Quenor reads, plus the mapping from the new ids back to the original
// ones, and prints the node and edge counts that "config.txt" needs.
//
// Input: one edge "u v" per line, the two ids separated by blanks or tabs;
// lines whose first visible character is '#' are comments; blank lines are
// skipped. Ids are arbitrary non-negative decimal numbers. Output ids are
// 0-based and contiguous, in order of first appearance.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/front_end.h"
#include "core/errors.h"
#include "io/safe_output.h"

namespace {

using namespace quenor;

const char USAGE[] =
    "Usage: quenor-import [--undirected] <edge list> <graph file> <id map file>\n"
    "\n"
    "Reads an edge list (lines \"u v\", ids separated by blanks or tabs, '#' lines\n"
    "are comments, ids are any non-negative integers) and writes a graph data file\n"
    "with 0-based contiguous ids in order of first appearance, and a tab-separated\n"
    "id map (header \"new_id\traw_id\", then one line per node). Prints the node and\n"
    "edge counts to put into config.txt.\n"
    "\n"
    "  --undirected  every line is an undirected edge: write u v and v u\n"
    "                (a self-loop once)\n"
    "  --help, -h    this text\n"
    "  --version     the version\n";

struct options {
    bool undirected = false;
    const char* in = nullptr;
    const char* graph = nullptr;
    const char* map = nullptr;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Shows a line in a message: at most 60 characters, control characters escaped.
std::string shown(const char* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && out.size() < 60; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c == '\r') continue;
        if (c < 32 || c == 127) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    if (out.size() >= 60) out += "...";
    return out;
}

[[noreturn]] void bad_line(const char* file, long long line_no, const char* line, size_t n,
                           const char* what) {
    fail("quenor-import: %s:%lld: %s: \"%s\".\n", file, line_no, what, shown(line, n).c_str());
}

// Reads one id at p; returns the position after it, or nullptr when the
// field is not a non-negative decimal number that fits in 63 bits.
const char* parse_id(const char* p, const char* end, uint64_t& id, const char*& why) {
    const char* start = p;
    uint64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        unsigned d = (unsigned)(*p - '0');
        if (v > ((uint64_t)INT64_MAX - d) / 10) {
            why = "node id too large (the limit is 9223372036854775807)";
            return nullptr;
        }
        v = v * 10 + d;
        ++p;
    }
    if (p == start || (p < end && !is_blank(*p))) {
        why = (*start == '-') ? "negative node id" : "expected two non-negative integer node ids";
        return nullptr;
    }
    id = v;
    return p;
}

struct edge_list {
    std::vector<std::pair<int, int>> edges;
    std::vector<uint64_t> raw_of;  // raw id of every new id
};

int new_id(std::unordered_map<uint64_t, int>& ids, edge_list& g, uint64_t raw, const char* file,
           long long line_no, const char* line, size_t n) {
    auto it = ids.find(raw);
    if (it != ids.end()) return it->second;
    if (g.raw_of.size() >= (size_t)INT_MAX) bad_line(file, line_no, line, n, "more nodes than Quenor can hold");
    int id = (int)g.raw_of.size();
    ids.emplace(raw, id);
    g.raw_of.push_back(raw);
    return id;
}

void add_edge(edge_list& g, int u, int v, const char* file, long long line_no, const char* line,
              size_t n) {
    if (g.edges.size() >= (size_t)INT_MAX) bad_line(file, line_no, line, n, "more edges than Quenor can hold");
    g.edges.emplace_back(u, v);
}

edge_list read_edge_list(const options& opt) {
    std::FILE* f = std::fopen(opt.in, "rb");
    if (!f) fail("quenor-import: cannot open %s: %s.\n", opt.in, std::strerror(errno));
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) fail("quenor-import: %s is a directory.\n", opt.in);
    edge_list g;
    std::unordered_map<uint64_t, int> ids;
    char* buf = nullptr;
    size_t cap = 0;
    long long line_no = 0;
    ssize_t got;
    while ((got = getline(&buf, &cap, f)) >= 0) {
        ++line_no;
        size_t n = (size_t)got;
        if (n && buf[n - 1] == '\n') --n;
        if (line_no == 1 && n >= 2 && (unsigned char)buf[0] == 0x1f && (unsigned char)buf[1] == 0x8b)
            fail("quenor-import: %s is gzip-compressed; decompress it first (gunzip).\n", opt.in);
        const char* p = buf;
        const char* end = buf + n;
        if (std::memchr(p, '\0', n)) bad_line(opt.in, line_no, buf, n, "NUL byte in a text line");
        while (p < end && is_blank(*p)) ++p;
        if (p == end || *p == '#') continue;
        uint64_t a, b;
        const char* why = nullptr;
        p = parse_id(p, end, a, why);
        if (!p) bad_line(opt.in, line_no, buf, n, why);
        while (p < end && is_blank(*p)) ++p;
        if (p == end) bad_line(opt.in, line_no, buf, n, "expected two node ids, found one");
        p = parse_id(p, end, b, why);
        if (!p) bad_line(opt.in, line_no, buf, n, why);
        while (p < end && is_blank(*p)) ++p;
        if (p != end) bad_line(opt.in, line_no, buf, n, "expected two node ids, found more fields");
        int u = new_id(ids, g, a, opt.in, line_no, buf, n);
        int v = new_id(ids, g, b, opt.in, line_no, buf, n);
        add_edge(g, u, v, opt.in, line_no, buf, n);
        if (opt.undirected && u != v) add_edge(g, v, u, opt.in, line_no, buf, n);
    }
    if (std::ferror(f)) fail("quenor-import: cannot read %s: %s.\n", opt.in, std::strerror(errno));
    std::free(buf);
    std::fclose(f);
    if (g.edges.empty()) fail("quenor-import: %s holds no edges.\n", opt.in);
    return g;
}

void open_output(safe_output& so, const char* path) {
    if (!so_open(so, path)) fail("quenor-import: cannot write %s.\n", path);
}

void write_outputs(const options& opt, const edge_list& g) {
    // Both outputs are opened before either is written, and each replaces its
    // target only when complete.
    safe_output graph_out, map_out;
    open_output(graph_out, opt.graph);
    open_output(map_out, opt.map);
    so_pair(graph_out, (long long)g.raw_of.size(), (long long)g.edges.size());
    for (const auto& e : g.edges) so_pair(graph_out, e.first, e.second);
    // The map goes straight to its stream; so_commit flushes and checks it.
    std::fputs("new_id\traw_id\n", map_out.f);
    for (size_t i = 0; i < g.raw_of.size(); ++i) std::fprintf(map_out.f, "%zu\t%" PRIu64 "\n", i, g.raw_of[i]);
    so_commit(graph_out);
    so_commit(map_out);
}

options parse_args(int argc, char** argv) {
    options opt;
    std::vector<const char*> files;
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!only_files && std::strcmp(a, "--") == 0) {
            only_files = true;
        } else if (!only_files && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (!only_files && std::strcmp(a, "--version") == 0) {
            std::puts("quenor-import " QUENOR_VERSION);
            std::exit(0);
        } else if (!only_files && std::strcmp(a, "--undirected") == 0) {
            opt.undirected = true;
        } else if (!only_files && a[0] == '-' && a[1] != '\0') {
            fail("quenor-import: unknown option %s (see --help).\n", a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 3) fail("%s", USAGE);
    opt.in = files[0];
    opt.graph = files[1];
    opt.map = files[2];
    if (std::strcmp(opt.graph, opt.map) == 0) fail("quenor-import: the graph file and the id map must differ.\n");
    return opt;
}

int run(int argc, char** argv) {
    options opt = parse_args(argc, argv);
    edge_list g = read_edge_list(opt);
    write_outputs(opt, g);
    std::printf("nodes %zu\nedges %zu\n", g.raw_of.size(), g.edges.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return quenor::run_front_end(run, argc, argv); }
