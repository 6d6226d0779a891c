#include "io/binary_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "core/checksum.h"
#include "core/errors.h"
#include "io/safe_output.h"

namespace quenor {

namespace {

struct header_t {
    char magic[8];
    uint32_t version;
    uint32_t flags;
    uint64_t n;
    uint64_t m;
    uint32_t sections;
    uint32_t header_crc;  // over the header (this field 0) and the section table
    uint8_t reserved[24];
};
static_assert(sizeof(header_t) == 64, "header is 64 bytes");

struct entry_t {
    uint32_t kind;
    uint32_t width;
    uint64_t offset;
    uint64_t size;
    uint32_t crc;
    uint32_t reserved;
};
static_assert(sizeof(entry_t) == 32, "section entry is 32 bytes");

constexpr uint64_t ALIGN = 64;
constexpr uint64_t PIECE = 16u << 20;  // bytes per parallel piece
constexpr uint64_t WINDOW = 2u << 20;  // bytes of the file a writing thread maps at once
constexpr uint32_t MAX_SECTIONS = 16;

uint64_t align_up(uint64_t x) { return (x + ALIGN - 1) / ALIGN * ALIGN; }

const char* section_name(uint32_t kind) {
    switch (kind) {
    case sec_fwd_off: return "forward offsets";
    case sec_fwd_ids: return "forward ids";
    case sec_rev_off: return "reverse offsets";
    case sec_rev_ids: return "reverse ids";
    case sec_order: return "file order";
    case sec_values: return "values";
    case sec_raw_ids: return "raw ids";
    case sec_value_checks: return "value checksums";
    }
    return "unknown";
}

// Runs f(begin, end) over [0, count) in pieces of `grain` on ctx's threads.
template <typename F>
void for_pieces(run_context& ctx, uint64_t count, uint64_t grain, F f) {
    if (count == 0) return;
    const uint64_t pieces = (count + grain - 1) / grain;
    ctx.parallel_for((int)pieces, [&](int i, int) {
        const uint64_t b = (uint64_t)i * grain;
        f(b, std::min(count, b + grain));
    });
}

// Drops the pages wholly inside [p, p + len) of a private read-only file
// mapping from the process: they come back from the file when read again.
// Validation reads every section once; dropping each piece once read keeps
// its peak to the pieces in hand rather than the whole store.
void drop_pages(const void* p, uint64_t len) {
    static const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
    const uint64_t at = (uint64_t)(uintptr_t)p;
    const uint64_t b = (at + page - 1) / page * page, e = (at + len) / page * page;
    if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}

// The reverse rows of the forward ones: sources in increasing forward
// position per target. In-degrees are sums (the same in any order); each
// part then places the in-edges of one range of targets, scanning the
// forward rows in order, so the rows are the same on any thread count.
void reverse_rows(run_context& ctx, const store_parts& p, std::vector<uint64_t>& rev_off,
                  std::vector<uint32_t>& rev_ids) {
    const uint64_t n = p.n, m = p.fwd_ids.size();
    rev_off.assign(n + 1, 0);
    const int parts = (int)std::min<uint64_t>((uint64_t)ctx.threads(), m / 65536 + 1);
    for_pieces(ctx, m, 1u << 20, [&](uint64_t b, uint64_t e) {
        for (uint64_t i = b; i < e; ++i) __atomic_fetch_add(&rev_off[(size_t)p.fwd_ids[i] + 1], 1, __ATOMIC_RELAXED);
    });
    for (uint64_t v = 0; v < n; ++v) rev_off[v + 1] += rev_off[v];
    rev_ids.resize(m);
    std::vector<uint64_t> bound((size_t)parts + 1, n);
    bound[0] = 0;
    for (int k = 1; k < parts; ++k)
        bound[(size_t)k] = (uint64_t)(std::lower_bound(rev_off.begin(), rev_off.end(), m * (uint64_t)k / (uint64_t)parts) -
                                      rev_off.begin());
    ctx.parallel_for(parts, [&](int k, int) {
        const uint64_t lo = std::min(bound[(size_t)k], n), hi = std::max(lo, std::min(bound[(size_t)k + 1], n));
        if (lo >= hi) return;
        std::vector<uint64_t> fill(rev_off.begin() + (std::ptrdiff_t)lo, rev_off.begin() + (std::ptrdiff_t)hi);
        for (uint64_t u = 0; u < n; ++u)
            for (uint64_t e = p.fwd_off[u]; e < p.fwd_off[u + 1]; ++e) {
                const uint64_t v = p.fwd_ids[e];
                if (v >= lo && v < hi) rev_ids[fill[v - lo]++] = (uint32_t)u;
            }
    });
}

// The digest of a row set: the sum over its edges (u, v) of
// source_term(u) · target_term(v), modulo 2^64, the same in any order. A
// row's own vertex factors out of its sum, so a forward row costs an xor
// and an add an edge, a reverse one a multiply; an id changed on one side
// changes the sum (both terms are odd), and the mixing of the sources keeps
// rows of other edges from matching by accident.
inline uint64_t source_term(uint64_t u) {
    uint64_t x = (u ^ 0x5851f42dull) * 0x9e3779b97f4a7c15ull;
    return (x ^ (x >> 29)) | 1;
}
inline uint64_t target_term(uint64_t v) { return (v ^ 0x2545f491ull) << 1 | 1; }

// What one pass over a direction's ids found.
struct rows_digest {
    uint64_t bad_id = UINT64_MAX;     // first position of an id not below n
    uint64_t unordered = UINT64_MAX;  // reverse rows: first vertex whose sources decrease
    uint64_t sum = 0;
};

// The vertices [vb, ve) of one direction, offsets of type O.
template <bool forward, typename O>
void digest_piece(const O* off, const uint32_t* ids, uint64_t vb, uint64_t ve, uint64_t n, rows_digest& d) {
    uint64_t sum = 0;
    uint32_t worst = 0;
    for (uint64_t v = vb; v < ve; ++v) {
        const uint64_t b = off[v], e = off[v + 1];
        uint64_t row = 0;
        if (forward) {
            for (uint64_t i = b; i < e; ++i) {
                worst = std::max(worst, ids[i]);
                row += target_term(ids[i]);
            }
            sum += row * source_term(v);
        } else {
            uint32_t last = 0;
            bool ordered = true;
            for (uint64_t i = b; i < e; ++i) {
                const uint32_t u = ids[i];
                worst = std::max(worst, u);
                ordered &= u >= last;
                last = u;
                row += source_term(u);
            }
            if (!ordered && d.unordered == UINT64_MAX) d.unordered = v;
            sum += row * target_term(v);
        }
    }
    d.sum = sum;
    if (worst >= n)
        for (uint64_t i = off[vb]; i < off[ve]; ++i)
            if (ids[i] >= n) {
                d.bad_id = i;
                break;
            }
}

// One pass over the ids of the forward or reverse rows, whose offsets are
// known to run from 0 to m without decreasing, in pieces of about equal
// edges on ctx's threads, each piece's pages dropped once read.
rows_digest digest_rows(run_context& ctx, const binary_store& s, bool forward) {
    const uint64_t n = s.n(), m = s.m();
    const uint32_t* ids = forward ? s.fwd_ids() : s.rev_ids();
    auto off = [&](uint64_t v) { return forward ? s.fwd_off(v) : s.rev_off(v); };
    const void* rows = forward ? s.fwd_off_data() : s.rev_off_data();
    const bool wide = (s.flags() & store_wide_offsets) != 0;
    const uint64_t pieces =
        std::max<uint64_t>(1, std::min<uint64_t>(n, std::max<uint64_t>(m >> 22, (uint64_t)ctx.threads())));
    // Piece k holds the vertices whose rows start in [m·k/pieces, m·(k+1)/pieces).
    std::vector<uint64_t> bound(pieces + 1, n);
    bound[0] = 0;
    for (uint64_t k = 1; k < pieces; ++k) {
        uint64_t lo = 0, hi = n;
        const uint64_t want = m / pieces * k;
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (off(mid) < want) lo = mid + 1;
            else hi = mid;
        }
        bound[k] = lo;
    }
    std::vector<rows_digest> part(pieces);
    ctx.parallel_for((int)pieces, [&](int k, int) {
        const uint64_t vb = bound[(size_t)k], ve = std::max(vb, bound[(size_t)k + 1]);
        if (vb >= ve) return;
        rows_digest& d = part[(size_t)k];
        if (wide && forward) digest_piece<true>((const uint64_t*)rows, ids, vb, ve, n, d);
        else if (wide) digest_piece<false>((const uint64_t*)rows, ids, vb, ve, n, d);
        else if (forward) digest_piece<true>((const uint32_t*)rows, ids, vb, ve, n, d);
        else digest_piece<false>((const uint32_t*)rows, ids, vb, ve, n, d);
        drop_pages(ids + off(vb), (off(ve) - off(vb)) * 4);
    });
    rows_digest all;
    for (const rows_digest& d : part) {
        all.sum += d.sum;
        all.bad_id = std::min(all.bad_id, d.bad_id);
        all.unordered = std::min(all.unordered, d.unordered);
    }
    return all;
}

// A file whose magic is damaged in a few bytes is a store all the same:
// told as such, not as a file of another kind.
void check_magic(const unsigned char* head, const char* f) {
    if (std::memcmp(head, STORE_MAGIC, sizeof STORE_MAGIC) == 0 || !looks_like_store(head, sizeof STORE_MAGIC)) return;
    char shown[8 * 4 + 1];
    char* at = shown;
    for (size_t i = 0; i < sizeof STORE_MAGIC; ++i)
        at += head[i] >= 0x20 && head[i] < 0x7f && head[i] != '"' && head[i] != '\\'
                  ? std::snprintf(at, 2, "%c", head[i])
                  : std::snprintf(at, 5, "\\x%02X", head[i]);
    fail("%s: damaged graph store: its magic reads \"%s\", not \"QNRSTORE\".\n", f, shown);
}

// The stores this process maps, for the handler of the faults a store
// changed under a run causes: a read past the end of a truncated file is a
// SIGBUS, and rows rewritten after their checks can send a search anywhere
// (SIGSEGV). The handler can only reach static storage, with atomic loads,
// fstat, write and _exit. A slot is free (0), being filled or emptied (1),
// or holds a live mapping (2); a store beyond the slots is simply not told.
constexpr int MAPPED_SLOTS = 32;
struct mapped_file {
    std::atomic<int> state{0};
    const unsigned char* base = nullptr;
    uint64_t size = 0;
    int fd = -1;      // kept open: fstat tells whether the file changed
    struct stat was;  // at opening
    char path[1024];
};
mapped_file mapped_files[MAPPED_SLOTS];
struct sigaction previous_bus, previous_segv;
std::atomic<bool> fault_handlers_set{false};

bool file_changed(const struct stat& was, int fd) {
    struct stat now;
    if (fstat(fd, &now) != 0) return true;
    return now.st_ino != was.st_ino || now.st_size != was.st_size || now.st_mtim.tv_sec != was.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != was.st_mtim.tv_nsec || now.st_ctim.tv_sec != was.st_ctim.tv_sec ||
           now.st_ctim.tv_nsec != was.st_ctim.tv_nsec;
}

void say(const char* text) {
    size_t len = 0;
    while (text[len]) ++len;
    while (len > 0) {
        const ssize_t put = ::write(2, text, len);
        if (put <= 0) return;
        text += put, len -= (size_t)put;
    }
}

extern "C" void on_store_fault(int sig, siginfo_t* info, void*) {
    const unsigned char* at = (const unsigned char*)info->si_addr;
    for (mapped_file& m : mapped_files) {
        if (m.state.load(std::memory_order_acquire) != 2) continue;
        const bool inside = at >= m.base && at < m.base + m.size;
        const bool changed = file_changed(m.was, m.fd);
        if (!(sig == SIGBUS && inside) && !changed) continue;
        say(m.path);
        say(changed ? ": the graph store changed while this run read it (truncated or rewritten in place); the run "
                      "stops.\n"
                    : ": cannot read the graph store where this run maps it (an I/O error); the run stops.\n");
        so_remove_temporaries();
        _exit(1);
    }
    // Not a store's fault: the action there was before, which the faulting
    // instruction meets when it runs again (a signal sent by a process is
    // raised again).
    sigaction(sig, sig == SIGBUS ? &previous_bus : &previous_segv, nullptr);
    if (info->si_code <= 0) raise(sig);
}

void set_fault_handlers() {
    if (fault_handlers_set.exchange(true)) return;
    struct sigaction sa {};
    sa.sa_sigaction = on_store_fault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGBUS, &sa, &previous_bus);
    sigaction(SIGSEGV, &sa, &previous_segv);
}

int register_mapping(const unsigned char* base, uint64_t size, int fd, const struct stat& st, const std::string& path) {
    set_fault_handlers();
    for (int i = 0; i < MAPPED_SLOTS; ++i) {
        int free_slot = 0;
        mapped_file& m = mapped_files[i];
        if (!m.state.compare_exchange_strong(free_slot, 1, std::memory_order_acq_rel)) continue;
        m.base = base, m.size = size, m.fd = fd, m.was = st;
        const size_t len = std::min(path.size(), sizeof m.path - 1);
        std::memcpy(m.path, path.data(), len);
        m.path[len] = '\0';
        m.state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

}  // namespace

uint32_t parallel_crc32(run_context& ctx, const unsigned char* p, uint64_t len, bool mapped) {
    return crc32_in_pieces(ctx, len, PIECE, [&](uint64_t b, uint64_t e) {
        uLong c = crc32(0L, Z_NULL, 0);
        for (uint64_t at = b; at < e;) {
            const uint64_t step = std::min<uint64_t>(e - at, 1u << 30);
            c = crc32(c, p + at, (uInt)step);
            at += step;
        }
        if (mapped) drop_pages(p + b, e - b);
        return c;
    });
}

bool looks_like_store(const unsigned char* head, size_t len) {
    if (len < sizeof STORE_MAGIC) return false;
    int same = 0;
    for (size_t i = 0; i < sizeof STORE_MAGIC; ++i) same += head[i] == (unsigned char)STORE_MAGIC[i];
    return same >= 5;
}

bool has_store_magic(const std::string& path) {
    // Only a regular file, told before opening: opening a pipe would take
    // its writer's bytes from the text reader, or leave the writer without a
    // reader.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    unsigned char m[8];
    const ssize_t got = ::read(fd, m, sizeof m);
    ::close(fd);
    return got == (ssize_t)sizeof m && looks_like_store(m, sizeof m);
}

// ---------------------------------------------------------------- writing

void write_binary_store(run_context& ctx, safe_output& so, const store_parts& p) {
    const std::string& path = so.target;
    const uint64_t n = p.n, m = p.fwd_ids.size();
    if (p.fwd_off.size() != n + 1 || p.fwd_off[0] != 0 || p.fwd_off[n] != m)
        fail("%s: the forward rows do not cover the edges.\n", path.c_str());
    if (n > UINT32_MAX) fail("%s: %" PRIu64 " vertices do not fit 4-byte ids.\n", path.c_str(), n);
    const bool wide = m > UINT32_MAX;
    const uint32_t ow = wide ? 8 : 4;

    std::vector<uint64_t> rev_off;
    std::vector<uint32_t> rev_ids;
    reverse_rows(ctx, p, rev_off, rev_ids);
    auto offsets = [&](const std::vector<uint64_t>& off) {
        std::vector<unsigned char> out((n + 1) * ow);
        if (wide) std::memcpy(out.data(), off.data(), out.size());
        else
            for_pieces(ctx, n + 1, 1u << 22, [&](uint64_t b, uint64_t e) {
                for (uint64_t i = b; i < e; ++i) {
                    const uint32_t x = (uint32_t)off[i];
                    std::memcpy(out.data() + i * 4, &x, 4);
                }
            });
        return out;
    };
    const std::vector<unsigned char> fwd_off = offsets(p.fwd_off), rev_off_bytes = offsets(rev_off);

    struct piece {
        uint32_t kind, width;
        const void* data;
        uint64_t size;
    };
    std::vector<piece> secs = {{sec_fwd_off, ow, fwd_off.data(), fwd_off.size()},
                               {sec_fwd_ids, 4, p.fwd_ids.data(), m * 4},
                               {sec_rev_off, ow, rev_off_bytes.data(), rev_off_bytes.size()},
                               {sec_rev_ids, 4, rev_ids.data(), m * 4}};
    uint32_t flags = wide ? (uint32_t)store_wide_offsets : 0u;
    if (p.order.empty()) flags |= store_canonical_order;
    else {
        if (p.order.size() != m) fail("%s: the file order does not cover the edges.\n", path.c_str());
        secs.push_back({sec_order, 4, p.order.data(), m * 4});
    }
    if (!p.values.empty()) {
        if (p.values.size() != m) fail("%s: the values do not cover the edges.\n", path.c_str());
        flags |= store_values;
        secs.push_back({sec_values, 4, p.values.data(), m * 4});
    }
    if (!p.raw_ids.empty()) {
        if (p.raw_ids.size() != n) fail("%s: the raw ids do not cover the vertices.\n", path.c_str());
        flags |= store_raw_ids;
        secs.push_back({sec_raw_ids, 8, p.raw_ids.data(), n * 8});
    }
    if (p.from_graph_file) flags |= store_from_graph_file;
    const uint32_t value_checks[1] = {floats_crc32(ctx, m, [&](uint64_t e) {
        const uint32_t v = p.fwd_ids[e];
        return in_degree_weight(rev_off[v + 1] - rev_off[v]);
    })};
    secs.push_back({sec_value_checks, 4, value_checks, sizeof value_checks});

    header_t h{};
    std::memcpy(h.magic, STORE_MAGIC, sizeof h.magic);
    h.version = STORE_VERSION;
    h.flags = flags;
    h.n = n;
    h.m = m;
    h.sections = (uint32_t)secs.size();
    std::vector<entry_t> table(secs.size());
    uint64_t at = align_up(sizeof h + secs.size() * sizeof(entry_t));
    for (size_t i = 0; i < secs.size(); ++i) {
        table[i] = entry_t{secs[i].kind, secs[i].width, at, secs[i].size,
                           parallel_crc32(ctx, (const unsigned char*)secs[i].data, secs[i].size), 0};
        at = align_up(at + secs[i].size);
    }
    uLong hc = crc32(0L, Z_NULL, 0);
    hc = crc32(hc, (const Bytef*)&h, sizeof h);
    hc = crc32(hc, (const Bytef*)table.data(), (uInt)(table.size() * sizeof(entry_t)));
    h.header_crc = (uint32_t)hc;

    // The file at its full size, filled a window at a time on ctx's threads
    // (each maps its own piece): page faults on many threads rather than one
    // writer's copies, in the address space of a window per thread.
    const uint64_t total = align_up(at);
    const int fd = fileno(so.f);
    struct segment {
        uint64_t at;
        const void* data;
        uint64_t size;
    };
    std::vector<segment> segs = {{0, &h, sizeof h}, {sizeof h, table.data(), table.size() * sizeof(entry_t)}};
    for (size_t i = 0; i < secs.size(); ++i) segs.push_back({table[i].offset, secs[i].data, secs[i].size});
    std::atomic<int> err{0};
    // The file's blocks are reserved before any is mapped: a store that does
    // not fit fails here with the writer's message, where a write through
    // the mapping into a block the disk cannot give would end the process
    // with SIGBUS.
    if (std::fflush(so.f) != 0) err = errno ? errno : EIO;
    if (!err) {
        const int e = posix_fallocate(fd, 0, (off_t)total);
        if (e != 0) err = e;
    }
    if (!err)
        for_pieces(ctx, total, WINDOW, [&](uint64_t b, uint64_t e) {
            void* map = mmap(nullptr, e - b, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t)b);
            if (map == MAP_FAILED) {
                err = errno;
                return;
            }
            unsigned char* out = (unsigned char*)map;
            for (const segment& g : segs) {
                const uint64_t lo = std::max(b, g.at), hi = std::min(e, g.at + g.size);
                if (lo < hi) std::memcpy(out + (lo - b), (const unsigned char*)g.data + (lo - g.at), hi - lo);
            }
            if (munmap(map, e - b) != 0) err = errno;  // the gaps stay holes, read as zeros
        });
    if (err) {
        so_abandon(so);
        fail("%s: cannot write the graph store (%s).\n", path.c_str(), std::strerror(err));
    }
}

void write_binary_store(run_context& ctx, const std::string& path, const store_parts& parts) {
    safe_output so;
    if (!so_open(so, path)) fail("%s: cannot write the graph store.\n", path.c_str());
    write_binary_store(ctx, so, parts);
    so_commit(so);
}

// ---------------------------------------------------------------- reading

binary_store::binary_store(run_context& ctx, const std::string& path, const open_options& opt) : path_(path) {
    const char* f = path.c_str();
    const int fd = ::open(f, O_RDONLY);
    if (fd < 0) fail("%s: cannot open the graph store (%s).\n", f, std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail("%s: not a regular file.\n", f);
    }
    size_ = (uint64_t)st.st_size;
    if (size_ < sizeof(header_t)) {
        ::close(fd);
        fail("%s: truncated graph store: %" PRIu64 " bytes, shorter than its header.\n", f, size_);
    }
    void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        const int err = errno;
        ::close(fd);
        fail("%s: cannot map the graph store (%s).\n", f, std::strerror(err));
    }
    base_ = (const unsigned char*)map;
    fd_ = fd;
    opened_ = st;
    slot_ = register_mapping(base_, size_, fd, st, path);
    try {
        check_magic(base_, f);
        header_t h;
        std::memcpy(&h, base_, sizeof h);
        if (std::memcmp(h.magic, STORE_MAGIC, sizeof h.magic) != 0) fail("%s: not a Quenor graph store.\n", f);
        if (h.version < STORE_OLDEST_VERSION || h.version > STORE_VERSION)
            fail("%s: graph store version %" PRIu32 ", this build reads versions %" PRIu32 " to %" PRIu32 ".\n", f,
                 h.version, STORE_OLDEST_VERSION, STORE_VERSION);
        version_ = h.version;
        if (h.sections == 0 || h.sections > MAX_SECTIONS)
            fail("%s: damaged graph store: %" PRIu32 " sections.\n", f, h.sections);
        const uint64_t table_end = sizeof h + (uint64_t)h.sections * sizeof(entry_t);
        if (table_end > size_) fail("%s: truncated graph store: the section table ends past the file.\n", f);
        std::vector<entry_t> table(h.sections);
        std::memcpy(table.data(), base_ + sizeof h, table.size() * sizeof(entry_t));
        {
            header_t z = h;
            z.header_crc = 0;
            uLong hc = crc32(0L, Z_NULL, 0);
            hc = crc32(hc, (const Bytef*)&z, sizeof z);
            hc = crc32(hc, (const Bytef*)table.data(), (uInt)(table.size() * sizeof(entry_t)));
            if ((uint32_t)hc != h.header_crc) fail("%s: damaged graph store: the header checksum does not match.\n", f);
        }
        for (uint8_t b : h.reserved)
            if (b) fail("%s: damaged graph store: the header's reserved bytes are not zero.\n", f);
        for (const entry_t& e : table)
            if (e.reserved)
                fail("%s: damaged graph store: the %s section's reserved bytes are not zero.\n", f, section_name(e.kind));
        n_ = h.n, m_ = h.m, flags_ = h.flags;
        wide_ = (flags_ & store_wide_offsets) != 0;
        if (flags_ >> 5) fail("%s: graph store flags 0x%" PRIx32 " unknown to this build.\n", f, flags_);
        if (n_ > UINT32_MAX)
            fail("%s: damaged graph store: %" PRIu64 " vertices, more than a store holds (at most %" PRIu32 ").\n", f,
                 n_, UINT32_MAX);
        if (!wide_ && m_ > UINT32_MAX)
            fail("%s: damaged graph store: %" PRIu64 " edges with 4-byte offsets (at most %" PRIu32 ").\n", f, m_,
                 UINT32_MAX);
        const uint32_t ow = wide_ ? 8 : 4;

        // Each section: where it must be, how big, and in file order.
        struct want_t {
            uint32_t kind, width;
            uint64_t count;
            bool present;
        };
        const want_t wants[] = {{sec_fwd_off, ow, n_ + 1, true},
                                {sec_fwd_ids, 4, m_, true},
                                {sec_rev_off, ow, n_ + 1, true},
                                {sec_rev_ids, 4, m_, true},
                                {sec_order, 4, m_, !(flags_ & store_canonical_order)},
                                {sec_values, 4, m_, (flags_ & store_values) != 0},
                                {sec_raw_ids, 8, n_, (flags_ & store_raw_ids) != 0},
                                {sec_value_checks, 4, 1, version_ >= 2}};
        const void* ptr[9] = {};
        size_t next = 0;
        uint64_t prev_end = table_end;
        for (const want_t& w : wants) {
            if (!w.present) continue;
            if (next >= table.size() || table[next].kind != w.kind)
                fail("%s: damaged graph store: the %s section is missing.\n", f, section_name(w.kind));
            const entry_t& e = table[next++];
            if (e.width != w.width || e.size / w.width != w.count || e.size % w.width != 0)
                fail("%s: damaged graph store: the %s section holds %" PRIu64 " bytes, not %" PRIu64 ".\n", f,
                     section_name(w.kind), e.size, w.count * w.width);
            if (e.offset < prev_end || e.offset % ALIGN != 0)
                fail("%s: damaged graph store: the %s section is misplaced.\n", f, section_name(w.kind));
            if (e.offset > size_ || e.size > size_ - e.offset)
                fail("%s: truncated graph store: the %s section ends past the file (%" PRIu64 " bytes).\n", f,
                     section_name(w.kind), size_);
            prev_end = e.offset + e.size;
            ptr[w.kind] = base_ + e.offset;
            if (w.kind == sec_values) values_crc_ = e.crc;
        }
        if (next != table.size()) fail("%s: damaged graph store: unexpected %s section.\n", f, section_name(table[next].kind));
        if (size_ - prev_end >= ALIGN) fail("%s: damaged graph store: %" PRIu64 " bytes past its last section.\n", f, size_ - prev_end);

        if (opt.checksums) {
            uLong all = crc32(0L, Z_NULL, 0);
            uint64_t at = 0;
            for (const entry_t& e : table) {
                all = crc32(all, base_ + at, (uInt)(e.offset - at));
                const uint32_t c = parallel_crc32(ctx, base_ + e.offset, e.size, true);
                if (c != e.crc)
                    fail("%s: damaged graph store: the %s section's checksum does not match.\n", f,
                         section_name(e.kind));
                all = crc32_combine(all, c, (z_off_t)e.size);
                at = e.offset + e.size;
            }
            all = crc32(all, base_ + at, (uInt)(size_ - at));
            file_crc_ = (uint32_t)all;
        }
        fwd_off_ = ptr[sec_fwd_off];
        rev_off_ = ptr[sec_rev_off];
        fwd_ids_ = (const uint32_t*)ptr[sec_fwd_ids];
        rev_ids_ = (const uint32_t*)ptr[sec_rev_ids];
        order_ = (const uint32_t*)ptr[sec_order];
        values_ = (const float*)ptr[sec_values];
        raw_ids_ = (const uint64_t*)ptr[sec_raw_ids];
        value_checks_ = (const uint32_t*)ptr[sec_value_checks];

        // Contents: offsets from 0 to m, never decreasing; ids below n; the
        // order a permutation of the forward positions.
        auto check_offsets = [&](bool fwd) {
            const char* what = fwd ? "forward" : "reverse";
            if ((fwd ? fwd_off(0) : rev_off(0)) != 0 || (fwd ? fwd_off(n_) : rev_off(n_)) != m_)
                fail("%s: damaged graph store: the %s offsets do not run from 0 to %" PRIu64 ".\n", f, what, m_);
            std::atomic<uint64_t> bad{UINT64_MAX};
            const unsigned char* rows = (const unsigned char*)(fwd ? fwd_off_ : rev_off_);
            for_pieces(ctx, n_, 1u << 22, [&](uint64_t b, uint64_t e) {
                for (uint64_t i = b; i < e; ++i)
                    if ((fwd ? fwd_off(i + 1) : rev_off(i + 1)) < (fwd ? fwd_off(i) : rev_off(i))) {
                        uint64_t cur = bad.load();
                        while (i < cur && !bad.compare_exchange_weak(cur, i)) {
                        }
                        return;
                    }
                drop_pages(rows + b * ow, (e - b) * ow);
            });
            if (bad.load() != UINT64_MAX)
                fail("%s: damaged graph store: the %s offsets decrease after vertex %" PRIu64 ".\n", f, what, bad.load());
        };
        check_offsets(true);
        check_offsets(false);
        auto check_below = [&](const uint32_t* a, uint64_t limit, const char* what) {
            std::atomic<uint64_t> bad{UINT64_MAX};
            for_pieces(ctx, m_, 1u << 24, [&](uint64_t b, uint64_t e) {
                uint32_t worst = 0;
                for (uint64_t i = b; i < e; ++i) worst = std::max(worst, a[i]);
                drop_pages(a + b, (e - b) * 4);
                if (worst >= limit)
                    for (uint64_t i = b; i < e; ++i)
                        if (a[i] >= limit) {
                            uint64_t cur = bad.load();
                            while (i < cur && !bad.compare_exchange_weak(cur, i)) {
                            }
                            return;
                        }
            });
            if (bad.load() != UINT64_MAX)
                fail("%s: damaged graph store: %s %" PRIu64 " is %" PRIu32 ", not below %" PRIu64 ".\n", f, what,
                     bad.load(), a[bad.load()], limit);
        };
        // The ids of each direction, read once: below n, and the edges
        // (source, target) they name summed as a digest, which the two
        // directions must share; in the reverse rows each run's sources never
        // decrease (increasing forward position). Rows that disagree would
        // let a reverse search and a forward one answer for two graphs.
        const rows_digest fwd = digest_rows(ctx, *this, true), rev = digest_rows(ctx, *this, false);
        if (fwd.bad_id != UINT64_MAX)
            fail("%s: damaged graph store: forward id %" PRIu64 " is %" PRIu32 ", not below %" PRIu64 ".\n", f,
                 fwd.bad_id, fwd_ids_[fwd.bad_id], n_);
        if (rev.bad_id != UINT64_MAX)
            fail("%s: damaged graph store: reverse id %" PRIu64 " is %" PRIu32 ", not below %" PRIu64 ".\n", f,
                 rev.bad_id, rev_ids_[rev.bad_id], n_);
        if (rev.unordered != UINT64_MAX)
            fail("%s: damaged graph store: the reverse row of vertex %" PRIu64
                 " does not list its sources in forward order.\n",
                 f, rev.unordered);
        if (fwd.sum != rev.sum)
            fail("%s: damaged graph store: the reverse rows do not hold the edges of the forward rows.\n", f);
        if (order_) {
            check_below(order_, m_, "file order entry");
            std::vector<std::atomic<uint64_t>> seen((m_ + 63) / 64);
            for (auto& w : seen) w.store(0, std::memory_order_relaxed);
            std::atomic<bool> twice{false};
            for_pieces(ctx, m_, 1u << 24, [&](uint64_t b, uint64_t e) {
                for (uint64_t i = b; i < e; ++i) {
                    const uint64_t bit = 1ull << (order_[i] % 64);
                    if (seen[order_[i] / 64].fetch_or(bit, std::memory_order_relaxed) & bit) twice = true;
                }
                drop_pages(order_ + b, (e - b) * 4);
            });
            if (twice) fail("%s: damaged graph store: the file order repeats a position.\n", f);
        }
    } catch (...) {
        unmap();
        throw;
    }
}

bool binary_store::in_degree_values_crc32(uint32_t& crc) const {
    if (!value_checks_) return false;
    std::memcpy(&crc, value_checks_, sizeof crc);
    return true;
}

void binary_store::unmap() {
    // Out of the fault handler's table before the pages go.
    if (slot_ >= 0) mapped_files[slot_].state.store(0, std::memory_order_release);
    slot_ = -1;
    if (base_) munmap(const_cast<unsigned char*>(base_), size_);
    base_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

binary_store::~binary_store() { unmap(); }

void binary_store::check_unchanged() const {
    if (fd_ >= 0 && file_changed(opened_, fd_))
        fail("%s: the graph store changed while this run read it (truncated or rewritten in place); the run's "
             "results are not kept.\n",
             path_.c_str());
}

void binary_store::release_pages() const {
    // A private read-only mapping: the pages come back from the file. A run
    // reads the rows of the vertices it reaches, scattered: each fault brings
    // in its own page rather than a read-ahead window.
    if (!base_) return;
    madvise(const_cast<unsigned char*>(base_), size_, MADV_DONTNEED);
    madvise(const_cast<unsigned char*>(base_), size_, MADV_RANDOM);
}

graph_store mapped_graph(const std::shared_ptr<const binary_store>& s) {
    const uint64_t n = s->n(), m = s->m();
    if (n > (uint64_t)INT32_MAX || m > (uint64_t)INT32_MAX || (s->flags() & store_wide_offsets))
        fail("%s: %" PRIu64 " vertices and %" PRIu64 " edges are more than the engine's graph holds (at most %d of "
             "each).\n",
             s->path().c_str(), n, m, INT32_MAX);
    graph_store g;
    g.size = (int)n;
    g.edge_n = (int)m;
    g.off = row_array<uint32_t>::in_place(s->fwd_off_data32(), n + 1);
    g.target = row_array<uint32_t>::in_place(s->fwd_ids(), m);
    g.in_off = row_array<uint32_t>::in_place(s->rev_off_data32(), n + 1);
    g.in_src = row_array<uint32_t>::in_place(s->rev_ids(), m);
    g.mapping = s;
    return g;
}

store_parts parts_from_graph(const graph_store& g, const std::vector<uint32_t>& file_order) {
    store_parts p;
    p.n = (uint64_t)g.size;
    p.fwd_off.assign(g.off.begin(), g.off.end());
    p.fwd_ids.assign(g.target.begin(), g.target.end());
    // The order is left out when it is the canonical one.
    bool canonical = file_order.size() == g.m();
    for (int u = 0, k = 0; canonical && u < g.size; ++u)
        for (uint32_t e = g.off[(size_t)u + 1]; canonical && e > g.off[(size_t)u]; ++k) canonical = file_order[(size_t)k] == --e;
    if (!canonical) p.order = file_order;
    return p;
}

}  // namespace quenor
