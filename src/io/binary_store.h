// The binary graph store: a directed graph as compressed sparse rows in both
// directions, read through mmap. Little-endian, every section aligned to 64
// bytes and carrying its own CRC-32:
//
//   header (64 bytes)  magic "QNRSTORE", version, flags, n, m, section count,
//                      CRC-32 of the header and section table
//   section table      one 32-byte entry per section: kind, element width,
//                      offset, size, CRC-32
//   fwd_off  (n+1)     out-edge run of u: fwd_ids[fwd_off[u] .. fwd_off[u+1])
//   fwd_ids  (m, u32)  targets, each run in the engine's adjacency order
//   rev_off  (n+1)     in-edge run of v: rev_ids[rev_off[v] .. rev_off[v+1])
//   rev_ids  (m, u32)  sources, each run in increasing forward position
//   order    (m, u32)  [k]: forward position of the k-th edge of the source
//                      file; absent under flag canonical_order
//   values   (m, f32)  per-edge values by forward position (flag values)
//   raw_ids  (n, u64)  the source file's id of each vertex (flag raw_ids)
//   value checksums (1, u32), from version 2 on: the CRC-32 of the in-degree
//                      setting's edge values (in_degree_weight of each
//                      edge's target, by forward position), which a run's
//                      record gives, computed once when the store is written
//
// Offsets are 4 bytes, or 8 under flag wide_offsets (m >= 2^32). Version 1
// stores (no value checksums) are read too; their runs compute the checksum.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/graph.h"
#include "core/run_context.h"

namespace quenor {

constexpr char STORE_MAGIC[8] = {'Q', 'N', 'R', 'S', 'T', 'O', 'R', 'E'};
constexpr uint32_t STORE_VERSION = 2;       // what this build writes
constexpr uint32_t STORE_OLDEST_VERSION = 1;  // the oldest it reads

enum store_flags : uint32_t {
    store_wide_offsets = 1u << 0,
    store_canonical_order = 1u << 1,  // file edge k: sources ascending, each run from its end
    store_values = 1u << 2,
    store_raw_ids = 1u << 3,
    store_from_graph_file = 1u << 4,  // converted from a graph data file (the ids are the vertices)
};

enum store_section : uint32_t {
    sec_fwd_off = 1,
    sec_fwd_ids = 2,
    sec_rev_off = 3,
    sec_rev_ids = 4,
    sec_order = 5,
    sec_values = 6,
    sec_raw_ids = 7,
    sec_value_checks = 8,
};

// What a writer is given: the forward rows; the reverse rows are derived.
struct store_parts {
    uint64_t n = 0;
    std::vector<uint64_t> fwd_off;     // n+1 entries
    std::vector<uint32_t> fwd_ids;     // m entries
    std::vector<uint32_t> order;       // m entries, or empty under canonical order
    std::vector<float> values;         // by forward position, or empty
    std::vector<uint64_t> raw_ids;     // n entries, or empty
    bool from_graph_file = false;
};

// Writes the store (replacing `path` only once complete); the reverse rows
// are built on ctx's threads. Throws an error naming the file.
void write_binary_store(run_context& ctx, const std::string& path, const store_parts& parts);
// The same into an output opened by the caller (so_open, or one of an
// output_set), left for the caller to commit with its other outputs; on a
// failure the output is abandoned.
struct safe_output;
void write_binary_store(run_context& ctx, safe_output& out, const store_parts& parts);

// True when the bytes begin with the store's magic, or with one damaged in
// a few bytes (such a file is a store, refused as damaged, not text).
bool looks_like_store(const unsigned char* head, size_t len);
// True when the file is a regular file whose first bytes look like a store.
bool has_store_magic(const std::string& path);

// A mapped, validated store. Pointers stay valid while the object lives.
class binary_store {
public:
    struct open_options {
        bool checksums = true;  // verify every section's CRC-32
    };
    // Maps and validates: sizes, offsets monotone and in range, ids below n,
    // the order a permutation, checksums. Any fault throws an error naming the
    // file and what is wrong.
    binary_store(run_context& ctx, const std::string& path, const open_options& opt);
    explicit binary_store(run_context& ctx, const std::string& path) : binary_store(ctx, path, open_options{}) {}
    ~binary_store();
    binary_store(const binary_store&) = delete;
    binary_store& operator=(const binary_store&) = delete;

    uint64_t n() const { return n_; }
    uint64_t m() const { return m_; }
    uint32_t flags() const { return flags_; }
    uint64_t fwd_off(uint64_t u) const { return wide_ ? ((const uint64_t*)fwd_off_)[u] : ((const uint32_t*)fwd_off_)[u]; }
    uint64_t rev_off(uint64_t v) const { return wide_ ? ((const uint64_t*)rev_off_)[v] : ((const uint32_t*)rev_off_)[v]; }
    const uint32_t* rev_off_data32() const { return wide_ ? nullptr : (const uint32_t*)rev_off_; }
    const void* fwd_off_data() const { return fwd_off_; }  // 4- or 8-byte offsets (flag wide_offsets)
    const void* rev_off_data() const { return rev_off_; }
    const uint32_t* fwd_off_data32() const { return wide_ ? nullptr : (const uint32_t*)fwd_off_; }
    const uint32_t* fwd_ids() const { return fwd_ids_; }
    const uint32_t* rev_ids() const { return rev_ids_; }
    const uint32_t* order() const { return order_; }      // null under canonical order
    const float* values() const { return values_; }       // null without values
    const uint64_t* raw_ids() const { return raw_ids_; }  // null without raw ids
    uint32_t version() const { return version_; }
    // The CRC-32 of the in-degree setting's edge values, kept from version 2
    // on; false for an older store.
    bool in_degree_values_crc32(uint32_t& crc) const;
    uint32_t values_crc32() const { return values_crc_; }  // the values section's, as its table gives it
    uint64_t file_bytes() const { return size_; }
    uint32_t file_crc32() const { return file_crc_; }  // of the whole file (0 unless checksums were verified)
    const std::string& path() const { return path_; }
    // Drops the mapped pages from the process (they stay readable, faulted
    // in again from the file when read): once the checks are done, a run
    // that reads a few of the rows holds only those.
    void release_pages() const;
    // Throws an error naming the file when it is no longer the file that was
    // checked (truncated, rewritten in place or replaced under the same
    // descriptor): what a run read from it since may be anything. A run
    // checks it before its record; a read that faults on a changed store
    // ends the process at once with status 1 and a message naming it.
    void check_unchanged() const;

private:
    void unmap();
    int fd_ = -1;
    int slot_ = -1;  // in the table of the fault handler
    struct stat opened_ {};
    std::string path_;
    const unsigned char* base_ = nullptr;
    uint64_t size_ = 0;
    uint64_t n_ = 0, m_ = 0;
    uint32_t flags_ = 0, version_ = 0;
    bool wide_ = false;
    const uint32_t* value_checks_ = nullptr;
    uint32_t values_crc_ = 0;
    const void* fwd_off_ = nullptr;
    const void* rev_off_ = nullptr;
    const uint32_t* fwd_ids_ = nullptr;
    const uint32_t* rev_ids_ = nullptr;
    const uint32_t* order_ = nullptr;
    const float* values_ = nullptr;
    const uint64_t* raw_ids_ = nullptr;
    uint32_t file_crc_ = 0;
};

// The store's rows as the engine's graph, read in place: the forward rows
// and the in-edges (n + 1 in-degree offsets, the sources), the store kept
// mapped by the graph. Needs n and m below 2^31.
graph_store mapped_graph(const std::shared_ptr<const binary_store>& s);

// The parts of a store from the engine's graph store and its file order.
store_parts parts_from_graph(const graph_store& g, const std::vector<uint32_t>& file_order);

// CRC-32 (zlib's) of a memory range, computed in pieces on ctx's threads;
// with `mapped` (a store's read-only file mapping) each piece's pages are
// dropped once read.
uint32_t parallel_crc32(run_context& ctx, const unsigned char* p, uint64_t len, bool mapped = false);

}  // namespace quenor
