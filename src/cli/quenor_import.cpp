// quenor-import: turns a public edge list (SNAP style) into a graph data file
// that Quenor reads, plus the mapping from the new ids back to the original
// ones, and prints the node and edge counts that "config.txt" needs.
//
// The edge list is read by io/edge_list.h (plain or gzip, "-" for standard
// input), strictly two ids per line: the graph data file has no room for a
// third field. Output ids are 0-based and contiguous, in order of first
// appearance.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "cli/import_binary.h"
#include "core/errors.h"
#include "io/edge_list.h"
#include "io/output_paths.h"
#include "io/safe_output.h"

namespace {

using namespace quenor;

const char USAGE[] =
    "Usage: quenor-import [--undirected] [--header auto|skip|edge] <edge list> <graph file>\n"
    "                     <id map file>\n"
    "       quenor-import --binary [--undirected] [--header skip|edge] [--threads T]\n"
    "                     [--block-bytes B] <input> <graph store> <id map file>\n"
    "\n"
    "Reads an edge list (lines \"u v\", ids separated by blanks or tabs, '#' lines\n"
    "are comments, ids are any non-negative integers; plain or gzip-compressed, - is\n"
    "standard input) and writes a graph data file with 0-based contiguous ids in\n"
    "order of first appearance, and a tab-separated id map (header\n"
    "\"new_id\traw_id\", then one line per node). Prints the node and edge counts to\n"
    "put into config.txt. A UTF-8 byte-order mark at the start is skipped; lines\n"
    "may end in LF, CR LF or CR alone.\n"
    "\n"
    "  --undirected  every line is an undirected edge: write u v and v u\n"
    "                (a self-loop once)\n"
    "  --header auto the first edge line is a header when its first two numbers are\n"
    "                the node and edge counts of the rest (the default)\n"
    "  --header skip the first edge line is a header, whatever it holds\n"
    "  --header edge the first edge line is an edge\n"
    "  --binary      write the binary graph store that --graph opens in place,\n"
    "                from a graph data file or an edge list (quenor-import\n"
    "                --binary --help tells more); with it:\n"
    "    --threads T      worker threads (0, the default: every core)\n"
    "    --block-bytes B  bytes of input parsed at a time (default 64 MiB)\n"
    "  --            the words after it are file names, whatever they start with\n"
    "  --help, -h    this text\n"
    "  --version     the version\n";

struct options {
    bool undirected = false;
    header_rule header = header_rule::detect;
    const char* in = nullptr;
    const char* graph = nullptr;
    const char* map = nullptr;
};

// Writes both outputs to their temporary files; the caller commits them
// together, so a failure leaves neither target changed.
void write_outputs(output_set& outs, const options& opt, const edge_list& el) {
    safe_output* graph_out;
    safe_output* map_out;
    try {
        graph_out = &outs.add(opt.graph);
        map_out = &outs.add(opt.map);
    } catch (const error& e) {
        fail("quenor-import: %s", e.what());
    }
    const graph_store& g = *el.graph;
    // The edges go out in file order: the source of every edge record, then
    // the records in the order the file gave them.
    std::vector<int> src_of(g.m());
    for (int v = 0; v < g.size; ++v)
        for (uint32_t p = edge_begin(&g, v); p < edge_end(&g, v); ++p) src_of[p] = v;
    try {
        so_pair(*graph_out, g.size, g.edge_n);
        for (uint32_t p : el.file_order) so_pair(*graph_out, src_of[p], (int)g.target[p]);
    } catch (const error& e) {
        // The graph file's lines go through Quenor's writer, whose message
        // starts "Cannot write": after the prefix it reads in lower case.
        fail("quenor-import: %c%s", std::tolower((unsigned char)e.what()[0]), e.what() + 1);
    }
    // The map goes straight to its stream; the commit flushes and checks it.
    std::fputs("new_id\traw_id\n", map_out->f);
    for (size_t i = 0; i < el.raw_id.size(); ++i) std::fprintf(map_out->f, "%zu\t%" PRIu64 "\n", i, el.raw_id[i]);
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
        } else if (!only_files && (std::strcmp(a, "--header") == 0 || std::strncmp(a, "--header=", 9) == 0)) {
            const char* v = a[8] == '=' ? a + 9 : i + 1 < argc ? argv[++i] : "";
            if (std::strcmp(v, "auto") == 0) opt.header = header_rule::detect;
            else if (std::strcmp(v, "skip") == 0) opt.header = header_rule::skip;
            else if (std::strcmp(v, "edge") == 0) opt.header = header_rule::edge;
            else fail("quenor-import: --header takes auto, skip or edge, not \"%s\".\n", v);
        } else if (!only_files && a[0] == '-' && a[1] != '\0') {
            fail("quenor-import: unknown option %s (see --help).\n", a);
        } else {
            files.push_back(a);
        }
    }
    check_file_arguments("quenor-import", files, {"<edge list>", "<graph file>", "<id map file>"});
    opt.in = files[0];
    opt.graph = files[1];
    opt.map = files[2];
    check_distinct_files("quenor-import", {{"the edge list", opt.in, false},
                                           {"the graph file", opt.graph, true},
                                           {"the id map", opt.map, true}});
    return opt;
}

// What the reader found that the outputs do not show: a dropped header, a
// first line that may be one, edges listed twice over, loops and repeats.
void notes(const options& opt, const edge_list& el) {
    const char* file = std::strcmp(opt.in, "-") == 0 ? "(standard input)" : opt.in;
    for (const std::string& line : edge_list_findings(el, file, opt.undirected, opt.header, true))
        std::fprintf(stderr, "quenor-import: %s", line.c_str());
}

int run(int argc, char** argv) {
    options opt = parse_args(argc, argv);
    edge_list_options how;
    how.undirected = opt.undirected;
    how.values = false;
    how.header = opt.header;
    how.tally = true;
    edge_list el;
    try {
        el = read_edge_list(opt.in, how);
    } catch (const error& e) {
        fail("quenor-import: %s", e.what());
    }
    output_set outs;
    write_outputs(outs, opt, el);
    notes(opt, el);
    std::printf("nodes %d\nedges %d\n", el.graph->size, el.graph->edge_n);
    // The counts are part of what the run gives: when they cannot be shown,
    // the files are not written either.
    check_standard_output("quenor-import");
    try {
        outs.commit();
    } catch (const error& e) {
        fail("quenor-import: %s", e.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--binary") == 0) return quenor::run_front_end(quenor::import_binary, argc, argv);
    return quenor::run_front_end(run, argc, argv);
}
