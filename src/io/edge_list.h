// SNAP-style edge lists: one edge "u v" or "u v w" per line, the fields
// separated by blanks or tabs, lines whose first visible character is '#' are
// comments, blank lines are skipped. Lines end in LF, CR LF or a lone CR (old
// Mac files); a UTF-8 byte-order mark at the start of the input is skipped.
// A line longer than 16 MiB is refused, naming it.
// Ids are non-negative decimal integers below 2^63, gaps allowed; the third
// field is a real number (a probability or a weight). The file may be
// gzip-compressed (told by its first two bytes); "-" reads standard input.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/graph.h"
#include "io/graph_input.h"

namespace quenor {

// What the first edge line (the first that is neither blank nor a comment) is.
enum class header_rule {
    edge,    // an edge like any other
    skip,    // a header, dropped whatever it holds
    detect,  // a header when it starts with two integers N M, M being the number of
             // edge lines after it (not doubled when undirected) and N the number of
             // distinct ids on them or their largest id + 1; an edge otherwise
};

struct edge_list_options {
    bool undirected = false;  // each line u v gives u -> v then v -> u (a self-loop once)
    bool values = true;       // a third field is read; false rejects it as one field too many
    header_rule header = header_rule::edge;
    bool tally = false;       // fill in self_loops, repeated and both_directions
    bool unit_values = false; // a third field outside [0, 1] is an error at its line
};

struct edge_list {
    // Vertices 0..n-1 in order of first appearance (u before v on each line),
    // laid out as read_graph_data_file lays out the same pairs: each run holds
    // its out-edges in reverse file order; edge_n = edge count.
    std::unique_ptr<graph_store> graph;
    std::vector<uint32_t> file_order;  // [k]: edge array position of the k-th edge
    std::vector<uint64_t> raw_id;      // [v]: the file's id of vertex v
    bool has_values = false;           // every edge line had a third field
    std::vector<double> values;        // [k]: the k-th edge's third field (when has_values)

    uint64_t header_line = 0;     // the line dropped as a header, 0 when none
    std::string header_text;      // that line (or the lone first edge) as messages show it,
                                  // its fields one space apart
    bool lone_first_edge = false; // detect: the first edge line is kept, though neither of
                                  // its ids occurs again (a header with wrong counts?)
    // header_rule::edge: when the first edge line holds just two ids that
    // occur on no other line, a note for the user, one line ending in '\n':
    // "<file>:<line>: "N M" is read as an edge; as a node and edge count it
    // does not match the rest, R nodes on L edge lines." Empty otherwise.
    std::string note;

    // With tally, counted over the edge lines read:
    uint64_t self_loops = 0;       // lines u u
    uint64_t repeated = 0;         // lines that repeat an earlier one (either way round when undirected)
    bool both_directions = false;  // there are lines u v with u != v, and for each one a line v u
};

// Reads an edge list. A file that cannot be opened or read, a directory, a
// malformed line ("<file>:<line>: <problem>: \"<line>\".") or a file without
// edges throws an error; the name of standard input is "(standard input)".
// Under header_rule::detect a malformed first edge line (such as "N M 0 0 1")
// is told only once the rest shows it is no header, and before any later one.
edge_list read_edge_list(const std::string& path, const edge_list_options& opt = {});

// True when the content is a graph data file: the first line with content
// holds just two non-negative integers N M, and exactly 2·M integers in
// 0..N-1 follow, in any layout (read as the graph data file reader reads
// them, "%i"). Anything else, a '#' comment, a third field on the first line,
// more or fewer ids, an id of N or more, is an edge list. Gzip input is
// inflated. Reads the input once, and stops as soon as the answer is known;
// "-" is standard input, which a later read will not see again. Throws as
// read_edge_list does when the input cannot be opened or read.
bool looks_like_graph_data_file(const std::string& path);

// The same on an input opened once (io/graph_input.h): an input that is no
// regular file is read from the bytes taken in when it was opened, so the
// check and the reader that follows see the same data.
edge_list read_edge_list(const graph_input& in, const edge_list_options& opt = {});
bool looks_like_graph_data_file(const graph_input& in);

// What the reader found that the graph does not show, one line each (ending
// in '\n') for standard error: a count line dropped as a header, a first
// edge that may be one, a symmetric list read with `undirected`, and the
// self-loops and repeated edges (with tally). `file` names the input as the
// messages show it. `importing`: the lines speak of quenor-import's --header
// and of the file it writes; otherwise of the graph a run reads.
std::vector<std::string> edge_list_findings(const edge_list& el, const std::string& file, bool undirected,
                                            header_rule rule, bool importing);

}  // namespace quenor
