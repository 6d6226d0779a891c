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
#include <string>

namespace quenor {

class graph_input {
public:
    // Throws "cannot open <path>: <reason>." or "cannot read ...".
    explicit graph_input(const std::string& path);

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

}  // namespace quenor
