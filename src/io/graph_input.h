// A graph input opened once. A regular file is read by its path, which each
// reader may open again; anything else (standard input "-", a named pipe,
// a process substitution such as <(zcat g.gz)) can be read only once, so its
// bytes are taken into memory here, and the format check and the reader
// both read that copy. The loader does
//
//     graph_input in(path);
//     if (looks_like_graph_data_file(in)) g = read_graph_data_file(ctx, in, opt);
//     else list = read_edge_list(in, how);
#pragma once
#include <cstdio>
#include <string>

#include "core/token_reader.h"

namespace quenor {

class run_context;

class graph_input {
public:
    // Throws "cannot open <path>: <reason>." or "cannot read ...". An input
    // read into memory is bounded: MAX_TEXT_RUN bytes without a blank or a
    // line end (unless it is gzip data), and the room of ctx's run (every
    // 64 MiB taken is admitted as "reading <name>", core/memory.h), so that
    // a pipe that never ends stops with a message naming it and the bound.
    explicit graph_input(const std::string& path, const run_context* ctx = nullptr);

    const std::string& path() const { return path_; }
    // How messages name it: the path, or "(standard input)".
    const std::string& name() const { return name_; }
    // Whether the bytes were read into memory (the input is no regular file).
    bool buffered() const { return buffered_; }
    const std::string& bytes() const { return bytes_; }

    // Set by the format check when the input turned out to hold nothing but
    // white space (4 GiB of blank lines in a small gzip file, say): the
    // edge-list reader then tells it holds no edges without reading it again.
    bool known_blank() const { return known_blank_; }
    void set_known_blank() const { known_blank_ = true; }

private:
    std::string path_, name_;
    bool buffered_ = false;
    std::string bytes_;
    mutable bool known_blank_ = false;
};

// Reads the next line of f (without its '\n') into `line`: false at the end
// of the file; throws "<name>:<line no>: the line is longer than <limit>."
// past `limit` bytes (a small text file such as a seed or campaign file,
// which a device or a pipe could make endless).
bool read_bounded_line(std::FILE* f, std::string& line, size_t limit, const std::string& name, long long line_no);

}  // namespace quenor
