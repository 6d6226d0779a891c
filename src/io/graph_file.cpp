#include "io/graph_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/token_reader.h"

namespace quenor {

namespace {

// The file's bytes, read at any offset: a regular file through pread, so
// that no copy of the whole file is ever held; anything else (a pipe) once
// into memory.
class byte_source {
public:
    bool open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return false;
        struct stat st;
        if (fstat(fd_, &st) != 0) return false;
        if (S_ISREG(st.st_mode)) {
            size_ = (uint64_t)st.st_size;
            return true;
        }
        text_run_check check;  // a device that never ends (/dev/zero) stops here
        const int err = read_to_end(fd_, [&](const char* block, size_t got) {
            check.feed(block, got, path);
            mem_.insert(mem_.end(), block, block + got);
        });
        if (err != 0) return false;
        ::close(fd_);
        fd_ = -1;
        size_ = mem_.size();
        return true;
    }
    // Bytes already in memory (an input read once), which must outlive the source.
    void open_memory(const std::string& bytes) {
        ext_ = &bytes;
        size_ = bytes.size();
    }
    ~byte_source() {
        if (fd_ >= 0) ::close(fd_);
    }
    uint64_t size() const { return size_; }
    // Exactly n bytes at pos (within the size); false on a read error or a
    // file that shrank.
    bool read_at(char* dst, size_t n, uint64_t pos) const {
        if (fd_ < 0) {
            std::memcpy(dst, (ext_ ? ext_->data() : mem_.data()) + pos, n);
            return true;
        }
        while (n > 0) {
            const ssize_t got = ::pread(fd_, dst, n, (off_t)pos);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            dst += got, pos += (uint64_t)got, n -= (size_t)got;
        }
        return true;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<char> mem_;
    const std::string* ext_ = nullptr;
};

constexpr size_t BLOCK = 1 << 20;         // bytes read at a time
constexpr uint64_t MIN_CHUNK = 4u << 20;  // chunks smaller than this are not worth a thread

inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One token of the file, read as "%i" reads it.
struct token {
    uint64_t index;  // within the scanned range, from 0
    uint64_t line;   // line where it starts
    tok_status st;
    int value;
    const char* b;
    const char* e;
};

// Tokenizes [p, e), which holds whole tokens only: e is just past white
// space, or at the end of the file with a NUL after it. False when visit
// asks to stop.
template <typename Visit>
bool scan_span(const char* p, const char* e, uint64_t& index, uint64_t& line, Visit& visit) {
    for (;;) {
        while (p < e && is_space(*p)) line += *p++ == '\n';
        if (p >= e) return true;
        token t;
        t.index = index++;
        t.line = line;
        t.b = p;
        t.st = TOK_OK;
        // Fast path: a plain decimal of at most nine digits (or a lone 0).
        uint32_t v = 0;
        if (*p >= '1' && *p <= '9') {
            while ((unsigned)(*p - '0') < 10) v = v * 10 + (uint32_t)(*p++ - '0');
        } else if (*p == '0') {
            ++p;
        }
        if (p > t.b && p - t.b <= 9 && (p == e || is_space(*p))) {
            t.value = (int)v;
        } else {
            while (p < e && !is_space(*p)) ++p;
            t.st = parse_int_token(t.b, p, t.value);
        }
        t.e = p;
        if (!visit(t)) return false;
    }
}

// Reads [b, e) of the file in blocks through `buf` and tokenizes it from
// `line`; `e` must be the file's end or just past white space. The CRC-32 of
// every byte of the range goes to *crc when given, even past a stop. Returns
// the file offset just past the token that stopped the scan, or e.
template <typename Visit>
uint64_t scan_range(const byte_source& src, std::vector<char>& buf, uint64_t b, uint64_t e, uint64_t line,
                    uLong* crc, Visit visit, uint64_t* lines_out = nullptr) {
    const size_t want = (size_t)std::min<uint64_t>(BLOCK, e - b) + 1;  // a small file, a small buffer
    if (buf.size() < want) buf.resize(want);
    size_t left = 0;  // bytes of a token cut by the last block, at buf[0..left)
    uint64_t pos = b, index = 0;
    bool scanning = true;
    uint64_t stop_at = e;
    while (pos < e) {
        if (left == buf.size() - 1) buf.resize(2 * buf.size() - 1);  // a token longer than the buffer
        const size_t n = (size_t)std::min<uint64_t>(buf.size() - 1 - left, e - pos);
        if (!src.read_at(buf.data() + left, n, pos)) fail("Cannot read the graph data file.\n");
        if (crc) *crc = crc32(*crc, reinterpret_cast<const Bytef*>(buf.data() + left), (uInt)n);
        const uint64_t base = pos - left;  // file offset of buf[0]
        pos += n;
        size_t have = left + n, cut = have;
        if (pos < e) {
            while (cut > 0 && !is_space(buf[cut - 1])) --cut;
        } else {
            buf[have] = '\0';
        }
        if (scanning) {
            const char* s = buf.data();
            const char* stop = nullptr;
            auto watch = [&](const token& t) {
                if (visit(t)) return true;
                stop = t.e;
                return false;
            };
            if (!scan_span(s, s + cut, index, line, watch)) {
                scanning = false;
                stop_at = base + (uint64_t)(stop - s);
                if (!crc) break;
            }
        }
        left = have - cut;
        std::memmove(buf.data(), buf.data() + cut, left);
    }
    if (lines_out) *lines_out = line;
    return stop_at;
}

[[noreturn]] void reject_at(const std::string& path, uint64_t line, const std::string& what) {
    fail("%s: line %llu: %s.\n", path.c_str(), (unsigned long long)line, what.c_str());
}

std::string outside(int u, int v, uint64_t edge_no, int N) {
    return "edge " + std::to_string(edge_no) + " (" + std::to_string(u) + ", " + std::to_string(v) +
           ") has an endpoint outside " +
           (N > 0 ? "0.." + std::to_string(N - 1) : std::string("a graph without vertices"));
}

// The header's two counts and where the pairs begin.
struct header {
    int N = 0, M = 0;
    uint64_t line = 1;  // line of the edge count
    uint64_t end = 0;   // file offset just past it
};

header read_header(const byte_source& src, const std::string& path, uint64_t start) {
    header h;
    uint64_t last_line = 1;  // line of the last token read, which a missing one is reported at
    int got = 0;
    std::vector<char> buf;
    h.end = scan_range(src, buf, start, src.size(), 1, nullptr, [&](const token& t) {
        const char* kind = got == 0 ? "node count" : "edge count";
        if (t.st != TOK_OK) reject_at(path, t.line, tok_problem(t.st, kind, std::string(t.b, t.e)));
        (got == 0 ? h.N : h.M) = t.value;
        last_line = t.line;
        return ++got < 2;
    });
    if (got < 2) reject_at(path, last_line, got == 0 ? "missing node count" : "missing edge count");
    h.line = last_line;
    return h;
}

// One byte range of the pairs and what its scans found.
struct chunk {
    uint64_t begin = 0, end = 0;
    uint64_t tokens = 0;     // tokens scanned (up to a bad one, which counts)
    uint64_t newlines = 0;   // line breaks scanned
    bool bad = false;        // a token that is malformed or no vertex id
    uint64_t bad_index = 0;  // its index in the range
    int first = 0, last = 0; // first and last token's values
    uLong crc = 0;
    // Placed by the serial pass over the chunks.
    uint64_t t0 = 0;    // pair tokens before the range
    uint64_t take = 0;  // of its tokens, those that belong to the pairs
    uint64_t line0 = 0; // line at its start
    int next = 0;       // first pair token after the range (the target of a pair cut by its end)
    rng_t draws{};      // the stream at the first pair it places
    // Per source: edges of the range, then the slot cursor.
    std::unique_ptr<uint32_t[]> count;
};

// Chunk boundaries: about every `step` bytes from `from`, moved forward to
// just past a line break within the next `step` bytes, else past the next
// white space, so that no token and, in the usual layout, no pair is cut.
std::vector<chunk> cut_chunks(const byte_source& src, uint64_t from, uint64_t step) {
    const uint64_t size = src.size();
    std::vector<chunk> cs;
    std::vector<char> buf(BLOCK);
    for (uint64_t at = from; at < size;) {
        chunk c;
        c.begin = at;
        c.end = size;
        for (uint64_t q = size - at <= step + step / 2 ? size : at + step; q < size;) {
            const size_t n = (size_t)std::min<uint64_t>(BLOCK, size - q);
            if (!src.read_at(buf.data(), n, q)) fail("Cannot read the graph data file.\n");
            const void* nl = std::memchr(buf.data(), '\n', (size_t)std::min<uint64_t>(n, step));
            size_t i = nl ? (size_t)((const char*)nl - buf.data()) : 0;
            if (!nl)
                while (i < n && !is_space(buf[i])) ++i;
            if (i < n) {
                c.end = q + i + 1;
                break;
            }
            q += n;
        }
        at = c.end;
        cs.push_back(std::move(c));
    }
    return cs;
}

class loader {
public:
    loader(run_context& ctx, const byte_source& src, const std::string& path, const graph_read_options& opt, int N,
           int pairs)
        : ctx_(ctx), src_(src), path_(path), opt_(opt), N_(N), limit_(2 * (uint64_t)pairs) {}

    std::unique_ptr<graph_store> run(const header& h, int M, const char* wanted) {
        cs_ = cut_chunks(src_, h.end, chunk_step(h.end));
        if (opt_.before_rows) {
            // The rows, each chunk's source counts, the values and the order;
            // no edges where the file is too short to hold them (which the
            // count then reports).
            const uint64_t n = (uint64_t)N_, m = limit_ / 2 <= src_.size() / 4 + 1 ? limit_ / 2 : 0;
            const uint64_t per_edge = 4 + (opt_.values ? 4 : 0) + (opt_.file_order ? 4 : 0);
            opt_.before_rows(n, m, 4 * (n + 1) + per_edge * m + (limit_ > 0 ? 4 * n * cs_.size() : 0));
        }
        std::unique_ptr<graph_store> g(empty_graph(N_));
        g->edge_n = M;
        bufs_.resize((size_t)std::max(ctx_.threads(), ctx_.worker() + 1));
        if (limit_ > 0)
            for (chunk& c : cs_) c.count.reset(new uint32_t[(size_t)N_]);
        uLong crc = crc32(0L, Z_NULL, 0);
        if (opt_.crc32) crc = header_crc(h.end);
        count_pass(*g);
        if (opt_.crc32) {
            for (const chunk& c : cs_) crc = crc32_combine(crc, c.crc, (z_off_t)(c.end - c.begin));
            *opt_.crc32 = (uint32_t)crc;
        }
        if (opt_.bytes) *opt_.bytes = src_.size();
        const std::vector<int> redo = settle(h.line, wanted);
        if (opt_.exact_end) check_end(h);
        parallel(redo, [&](chunk& c, int w) { count_chunk(c, w, c.t0 & 1, c.take, nullptr); });
        if (limit_ == 0) return g;
        offsets(*g);
        g->target.resize((size_t)(limit_ / 2));  // when the file was too short to tell
        if (opt_.values) opt_.values->resize((size_t)(limit_ / 2));
        if (opt_.file_order) opt_.file_order->resize((size_t)(limit_ / 2));
        std::vector<int> all;
        for (size_t i = 0; i < cs_.size(); ++i)
            if (cs_[i].take > 0) all.push_back((int)i);
        parallel(all, [&](chunk& c, int w) { place_chunk(c, w, *g); });
        cs_.clear();
        return g;
    }

private:
    run_context& ctx_;
    const byte_source& src_;
    const std::string& path_;
    const graph_read_options& opt_;
    const int N_;
    const uint64_t limit_;  // pair tokens wanted: two per pair
    std::vector<chunk> cs_;
    std::vector<std::vector<char>> bufs_;  // a block buffer per worker

    // Nothing but white space may follow the pairs: reads on from the last
    // chunk that holds pair tokens, past them.
    void check_end(const header& h) {
        uint64_t from = h.end, line = h.line, skip = 0;
        for (const chunk& c : cs_)
            if (c.take > 0) from = c.begin, line = c.line0, skip = c.take;
        uint64_t seen = 0;
        scan_range(src_, bufs_[0], from, src_.size(), line, nullptr, [&](const token& t) {
            if (seen++ < skip) return true;
            std::string text(t.b, (size_t)std::min<ptrdiff_t>(t.e - t.b, 40));
            for (char& ch : text)
                if ((unsigned char)ch < 32 || ch == 127) ch = '?';
            reject_at(path_, t.line,
                      "the header announces " + std::to_string(limit_ / 2) + " edge pair" + (limit_ == 2 ? "" : "s") +
                          ", but more follows (\"" + text + "\")");
        });
    }

    // One chunk per thread, but no more than keep the source counts (4 bytes
    // per vertex and chunk) within 8 bytes per pair.
    uint64_t chunk_step(uint64_t from) const {
        const uint64_t bytes = src_.size() - from;
        if (opt_.chunk_bytes > 0) return opt_.chunk_bytes;
        uint64_t n = (uint64_t)std::max(1, ctx_.threads() > 0 ? ctx_.threads() : hardware_threads());
        if (N_ > 0) n = std::min<uint64_t>(n, std::max<uint64_t>(1, limit_ / (uint64_t)N_));
        return std::max<uint64_t>(MIN_CHUNK, (bytes + n - 1) / n);
    }

    uLong header_crc(uint64_t end) {
        uLong crc = crc32(0L, Z_NULL, 0);
        scan_range(src_, bufs_[0], 0, end, 1, &crc, [](const token&) { return true; });
        return crc;
    }

    template <typename F>
    void parallel(const std::vector<int>& items, F f) {
        ctx_.parallel_for((int)items.size(), [&](int i, int w) { f(cs_[(size_t)items[(size_t)i]], w); });
    }

    // Counts every chunk's sources. The edge array is made meanwhile, by the
    // first task, unless the file is too short to hold the pairs (one takes
    // at least 4 bytes, "0 0 "), which the count then reports.
    void count_pass(graph_store& g) {
        const uint64_t m = limit_ / 2;
        const bool fits = m <= src_.size() / 4 + 1;
        ctx_.parallel_for((int)cs_.size() + 1, [&](int i, int w) {
            if (i == 0) {
                if (fits) {
                    g.target.resize((size_t)m);
                    if (opt_.values) opt_.values->resize((size_t)m);
                }
                return;
            }
            chunk& c = cs_[(size_t)i - 1];
            uLong crc = crc32(0L, Z_NULL, 0);
            if (limit_ == 0) {
                if (opt_.crc32)
                    scan_range(src_, bufs_[(size_t)w], c.begin, c.end, 0, &crc, [](const token&) { return false; });
            } else {
                // Guessed even: the chunks start at line breaks.
                count_chunk(c, w, 0, UINT64_MAX, opt_.crc32 ? &crc : nullptr);
            }
            c.crc = crc;
        });
    }

    // Counts the sources of a chunk: its token i is a source when i + parity
    // is even, and only its first `take` tokens belong to the pairs. Stops at
    // the first token that is malformed or no vertex id.
    void count_chunk(chunk& c, int worker, uint64_t parity, uint64_t take, uLong* crc) {
        uint32_t* cnt = c.count.get();
        std::fill(cnt, cnt + N_, 0u);
        const unsigned n = (unsigned)N_;
        c.bad = false;
        uint64_t seen = 0;
        // Sources go in batches, their counters fetched together (see
        // place_chunk).
        constexpr size_t BATCH = 256;
        int us[BATCH];
        size_t b = 0;
        auto flush = [&]() {
            for (size_t i = 0; i < b; ++i) __builtin_prefetch(cnt + us[i], 1);
            for (size_t i = 0; i < b; ++i) ++cnt[us[i]];
            b = 0;
        };
        scan_range(
            src_, bufs_[(size_t)worker], c.begin, c.end, 0, crc,
            [&](const token& t) {
                if (t.index >= take) return false;
                seen = t.index + 1;
                if (t.st != TOK_OK || (unsigned)t.value >= n) {
                    c.bad = true;
                    c.bad_index = t.index;
                    return false;
                }
                if (t.index == 0) c.first = t.value;
                c.last = t.value;
                if (((t.index + parity) & 1) == 0) {
                    us[b] = t.value;
                    if (++b == BATCH) flush();
                }
                return true;
            },
            &c.newlines);
        flush();
        c.tokens = seen;
    }

    // Lays the chunks end to end: where each starts in the pairs and which
    // of its tokens belong to them. Reports the first bad pair or a short
    // file; returns the chunks whose count guessed the wrong parity or
    // counted tokens past the pairs.
    std::vector<int> settle(uint64_t header_line, const char* wanted) {
        std::vector<int> redo;
        uint64_t t = 0, line = header_line;
        chunk* open = nullptr;  // the last chunk with pair tokens
        for (size_t i = 0; i < cs_.size(); ++i) {
            chunk& c = cs_[i];
            c.t0 = t;
            c.line0 = line;
            c.take = 0;
            if (t >= limit_) {
                c.count.reset();
                continue;
            }
            if (c.bad && t + c.bad_index < limit_) report(c, open ? open->last : 0, wanted);
            line += c.newlines;
            c.take = std::min(c.tokens, limit_ - t);
            if (c.take == 0) continue;
            if ((t & 1) || c.take < c.tokens) redo.push_back((int)i);
            if (open) open->next = c.first;
            open = &c;
            if (opt_.draws) {
                c.draws = *opt_.draws;
                rng_jump(c.draws, (t + 1) / 2);
            }
            t += c.take;
        }
        if (t < limit_)
            fail("%s: the file ends after %llu edge pairs; %s.\n", path_.c_str(), (unsigned long long)(t / 2), wanted);
        return redo;
    }

    // The first bad token of the pairs lies in chunk c: reads on from there
    // the way a single pass does, which reports it.
    [[noreturn]] void report(const chunk& c, int pending_u, const char* wanted) {
        uint64_t pair = c.t0 / 2;
        bool have_u = c.t0 & 1;
        int u = pending_u;
        const unsigned n = (unsigned)N_;
        scan_range(src_, bufs_[0], c.begin, src_.size(), c.line0, nullptr, [&](const token& t) {
            if (t.st != TOK_OK) reject_at(path_, t.line, tok_problem(t.st, "vertex id", std::string(t.b, t.e)));
            if (!have_u) {
                u = t.value;
                have_u = true;
                return true;
            }
            if ((unsigned)u >= n || (unsigned)t.value >= n) reject_at(path_, t.line, outside(u, t.value, pair + 1, N_));
            have_u = false;
            return ++pair < limit_ / 2;
        });
        fail("%s: the file ends after %llu edge pairs; %s.\n", path_.c_str(), (unsigned long long)pair, wanted);
    }

    // Each vertex's run starts after the earlier vertices' edges; within it,
    // later chunks' edges come first. Turns each chunk's counts into the
    // cursor just past its part of the run.
    void offsets(graph_store& g) {
        std::vector<chunk*> live;
        for (chunk& c : cs_)
            if (c.take > 0) live.push_back(&c);
        const size_t n = (size_t)N_;
        constexpr size_t SPAN = 1 << 14;
        const int spans = (int)((n + SPAN - 1) / SPAN);
        uint32_t* off = g.off.data();
        ctx_.parallel_for(spans, [&](int s, int) {
            const size_t b = (size_t)s * SPAN, e = std::min(n, b + SPAN);
            std::fill(off + b + 1, off + e + 1, 0u);
            for (chunk* c : live)
                for (size_t u = b; u < e; ++u) off[u + 1] += c->count[u];
        });
        for (size_t u = 0; u < n; ++u) off[u + 1] += off[u];
        ctx_.parallel_for(spans, [&](int s, int) {
            const size_t b = (size_t)s * SPAN, e = std::min(n, b + SPAN);
            uint32_t acc[SPAN];
            std::copy(off + b, off + e, acc);
            for (size_t i = live.size(); i-- > 0;) {
                uint32_t* cnt = live[i]->count.get();
                for (size_t u = b; u < e; ++u) cnt[u] = acc[u - b] += cnt[u];
            }
        });
    }

    // Places the pairs whose source the chunk holds, each source's in
    // reverse file order, with the draws of their file positions.
    void place_chunk(chunk& c, int worker, graph_store& g) {
        const uint64_t parity = c.t0 & 1;
        uint64_t k = (c.t0 + 1) / 2;  // file position of the first pair it places
        uint32_t* cur = c.count.get();
        uint32_t* target = g.target.data();
        float* value = opt_.values ? opt_.values->data() : nullptr;
        uint32_t* order = opt_.file_order ? opt_.file_order->data() : nullptr;
        rng_t r = c.draws;
        // Pairs go in batches: the cursors of a batch are fetched together,
        // then its edge slots, so that the cache misses of these scattered
        // accesses overlap rather than follow one another.
        constexpr size_t BATCH = 256;
        int us[BATCH], vs[BATCH];
        uint32_t draw[BATCH], slots[BATCH];
        size_t n = 0;
        auto flush = [&]() {
            for (size_t i = 0; i < n; ++i) __builtin_prefetch(cur + us[i], 1);
            if (opt_.draws) rng_fill(r, draw, n);
            for (size_t i = 0; i < n; ++i) {
                slots[i] = --cur[us[i]];
                __builtin_prefetch(target + slots[i], 1);
            }
            for (size_t i = 0; i < n; ++i) target[slots[i]] = (uint32_t)vs[i];
            if (value)
                for (size_t i = 0; i < n; ++i) value[slots[i]] = opt_.level(draw_to_unit(draw[i]));
            if (order) std::copy(slots, slots + n, order + k);
            k += n;
            n = 0;
        };
        auto put = [&](int u, int v) {
            us[n] = u, vs[n] = v;
            if (++n == BATCH) flush();
        };
        int u = 0;
        const uint64_t take = c.take;
        scan_range(src_, bufs_[(size_t)worker], c.begin, c.end, 0, nullptr, [&](const token& t) {
            if (t.index >= take) return false;
            if (((t.index + parity) & 1) == 0)
                u = t.value;
            else if (t.index > 0)
                put(u, t.value);
            return true;
        });
        if (((parity + take) & 1) == 1) put(u, c.next);  // a pair cut by the chunk's end
        flush();
    }
};

std::unique_ptr<graph_store> read(run_context& ctx, const std::string& path, bool of_config, int node_n, int pairs,
                              const graph_read_options& opt, const std::string* bytes = nullptr) {
    byte_source src;
    if (bytes)
        src.open_memory(*bytes);
    else if (!src.open(path))
        of_config ? fail("Cannot open the graph data file.\n")
                  : fail("Cannot open the graph data file %s.\n", path.c_str());
    // A UTF-8 byte-order mark at the start is skipped, as the edge-list
    // reader and the format check skip it; Quenor's own reads (of_config)
    // take the file as it is.
    uint64_t start = 0;
    char mark[3];
    if (!of_config && src.size() >= 3 && src.read_at(mark, 3, 0) && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) start = 3;
    char magic[2];
    if (src.size() >= 2 && src.read_at(magic, 2, 0) && (unsigned char)magic[0] == 0x1f &&
        (unsigned char)magic[1] == 0x8b)
        reject_at(path, 1, "the file is gzip-compressed; a graph data file is plain text (quenor-import and the "
                           "research front ends read gzip-compressed edge lists)");
    const header h = read_header(src, path, start);
    if (h.N < 0) reject_at(path, h.line, "the node count " + std::to_string(h.N) + " is negative");
    if (of_config) {
        if (h.N > node_n)
            reject_at(path, h.line,
                      "the node count " + std::to_string(h.N) + " is larger than node_n " + std::to_string(node_n) +
                          " of config.txt");
        return loader(ctx, src, path, opt, h.N, pairs).run(h, h.M, "config.txt asks for more");
    }
    if (h.M < 0) reject_at(path, h.line, "the edge count " + std::to_string(h.M) + " is negative");
    const std::string wanted = "its header announces " + std::to_string(h.M);
    return loader(ctx, src, path, opt, h.N, h.M).run(h, h.M, wanted.c_str());
}

}  // namespace

std::unique_ptr<graph_store> read_graph_data_file(run_context& ctx, const std::string& path, int node_n, int pairs,
                                              const graph_read_options& opt) {
    return read(ctx, path, true, node_n, pairs, opt);
}

std::unique_ptr<graph_store> read_graph_data_file(run_context& ctx, const std::string& path,
                                              const graph_read_options& opt) {
    return read(ctx, path, false, 0, 0, opt);
}

std::unique_ptr<graph_store> read_graph_data_file(run_context& ctx, const graph_input& in, const graph_read_options& opt) {
    return read(ctx, in.name(), false, 0, 0, opt, in.buffered() ? &in.bytes() : nullptr);
}

std::unique_ptr<graph_store> read_graph_data_file(const std::string& path, int node_n, int pairs,
                                              std::vector<uint32_t>& file_order) {
    run_context ctx(1);
    graph_read_options opt;
    opt.file_order = &file_order;
    return read(ctx, path, true, node_n, pairs, opt);
}

std::unique_ptr<graph_store> read_graph_data_file(const std::string& path, std::vector<uint32_t>& file_order) {
    run_context ctx(1);
    graph_read_options opt;
    opt.file_order = &file_order;
    return read(ctx, path, false, 0, 0, opt);
}

}  // namespace quenor
