#include "io/store_convert.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace quenor {

namespace {

// Raw id -> slot, open addressing filled by many threads at once; raw ids
// are below 2^63, so ~0 is free. Per slot: the first position the id takes
// in the file (then its vertex) and its out-degree, on the key's cache line.
class id_table {
public:
    static constexpr uint64_t FREE = ~(uint64_t)0;
    struct slot_t {
        uint64_t key;
        uint64_t first;
        uint64_t deg;
    };
    std::vector<slot_t> slot;
    uint64_t count = 0;  // keys held (exact between blocks)

    id_table() { resize(1u << 12); }
    // Between blocks only: room for `most` keys at most 7/8 full, and for
    // the keys held at most half full.
    void reserve(uint64_t most) {
        size_t size = slot.size();
        while (most > size / 8 * 7 || count * 2 > size) size *= 2;
        if (size == slot.size()) return;
        std::vector<slot_t> old;
        old.swap(slot);
        resize(size);
        for (const slot_t& e : old)
            if (e.key != FREE) {
                size_t j = hash(e.key);
                while (slot[j].key != FREE) j = (j + 1) & mask_;
                slot[j] = e;
            }
    }
    // The slot of raw, taking a free one when raw is new.
    size_t insert(uint64_t raw, uint64_t& added) {
        for (size_t i = hash(raw);; i = (i + 1) & mask_) {
            uint64_t k = __atomic_load_n(&slot[i].key, __ATOMIC_RELAXED);
            if (k == raw) return i;
            if (k == FREE) {
                if (__atomic_compare_exchange_n(&slot[i].key, &k, raw, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
                    ++added;
                    return i;
                }
                if (k == raw) return i;
            }
        }
    }
    // The slot of raw, or SIZE_MAX when it is not held (the input changed
    // between the passes).
    size_t find(uint64_t raw) const {
        for (size_t i = hash(raw);; i = (i + 1) & mask_) {
            if (slot[i].key == raw) return i;
            if (slot[i].key == FREE) return SIZE_MAX;
        }
    }
    void first_at(size_t i, uint64_t pos) {
        uint64_t cur = __atomic_load_n(&slot[i].first, __ATOMIC_RELAXED);
        while (pos < cur && !__atomic_compare_exchange_n(&slot[i].first, &cur, pos, true, __ATOMIC_RELAXED,
                                                         __ATOMIC_RELAXED)) {
        }
    }

private:
    void resize(size_t size) {
        slot.assign(size, slot_t{FREE, FREE, 0});
        mask_ = size - 1;
        shift_ = 64;
        for (size_t s = size; s > 1; s >>= 1) --shift_;
    }
    size_t hash(uint64_t raw) const { return (size_t)((raw * 0x9E3779B97F4A7C15ULL) >> shift_) & mask_; }
    size_t mask_ = 0;
    int shift_ = 64;
};

// One piece of a block, parsed: two raw ids per edge line, and its value
// (NaN when the line has none).
struct piece_out {
    std::vector<uint64_t> ids;
    std::vector<double> values;
    bool ok = true;
};

inline bool blank(char c) { return c == ' ' || c == '\t'; }

// The lines of [b, e) (each ending in '\n'); false when one is outside what
// this parser takes.
bool parse_piece(const char* p, const char* e, piece_out& out) {
    out.ids.clear();
    out.values.clear();
    while (p < e) {
        const char* nl = (const char*)std::memchr(p, '\n', (size_t)(e - p));
        const char* end = nl;
        if (end > p && end[-1] == '\r') --end;  // CR LF
        while (p < end && blank(*p)) ++p;
        if (p < end && *p == '#') {
            if (std::memchr(p, '\0', (size_t)(end - p)) || std::memchr(p, '\r', (size_t)(end - p))) return false;
        } else if (p < end) {
            for (int f = 0; f < 2; ++f) {
                const char* s = p;
                uint64_t v = 0;
                while (p < end && (unsigned)(*p - '0') < 10) v = v * 10 + (unsigned)(*p++ - '0');
                if (p == s || p - s > 18 || (p < end && !blank(*p))) return false;
                out.ids.push_back(v);
                while (p < end && blank(*p)) ++p;
            }
            double w = std::numeric_limits<double>::quiet_NaN();
            if (p < end) {
                const char* q = p;
                while (q < end && !blank(*q)) ++q;
                const char* r = q;
                while (r < end && blank(*r)) ++r;
                if (r != end) return false;
                const char* b = p;
                if (q - b > 1 && *b == '+' && b[1] != '-' && b[1] != '+') ++b;
                std::from_chars_result fc = std::from_chars(b, q, w);
                if (fc.ec != std::errc() || fc.ptr != q || !std::isfinite(w)) return false;
            }
            out.values.push_back(w);
        }  // a lone CR is no blank, so a line holding one is refused above
        p = nl + 1;
    }
    return true;
}

}  // namespace

bool convert_edge_list(run_context& ctx, const std::string& path, const convert_options& opt, store_parts* parts) {
    if (path == "-") return false;
    const uint64_t block = std::max<uint64_t>(opt.block_bytes, 64);
    const int npieces = std::max(1, ctx.threads() * 2);
    std::vector<piece_out> outs((size_t)npieces);
    std::vector<uint64_t> line_base((size_t)npieces), edge_base((size_t)npieces), added((size_t)npieces);
    std::vector<char> buf(block + 1);

    id_table ids;
    uint64_t m = 0, lines_done = 0;
    bool all_values = true;
    store_parts& P = *parts;
    std::vector<uint32_t> fill, inv;  // pass 2: edges placed per vertex; file index by position

    // Runs `pass` over the input's blocks; false when a piece is refused.
    auto run_pass = [&](int pass) {
        gzFile f = gzopen(path.c_str(), "rb");
        if (!f) return false;
        gzbuffer(f, 1u << 20);
        size_t have = 0;
        bool eof = false, first = true, ok = true;
        lines_done = 0;
        uint64_t k0 = 0;
        while (ok) {
            while (!eof && have < block) {
                const int got = gzread(f, buf.data() + have, (unsigned)std::min<uint64_t>(block - have, 1u << 30));
                if (got < 0) ok = false;
                if (got <= 0) eof = true;
                else have += (size_t)got;
            }
            if (!ok) break;
            if (first && have >= 3 && std::memcmp(buf.data(), "\xEF\xBB\xBF", 3) == 0) {
                ok = false;
                break;
            }
            first = false;
            size_t end;
            if (eof) {
                if (have > 0 && buf[have - 1] != '\n') buf[have++] = '\n';
                end = have;
            } else {
                const char* nl = (const char*)memrchr(buf.data(), '\n', have);
                if (!nl) {
                    ok = false;  // a line longer than a block
                    break;
                }
                end = (size_t)(nl - buf.data()) + 1;
            }
            // Pieces cut at line ends, parsed in parallel.
            std::vector<size_t> cut((size_t)npieces + 1, end);
            cut[0] = 0;
            for (int i = 1; i < npieces; ++i) {
                size_t at = std::max(cut[(size_t)i - 1], end * (size_t)i / (size_t)npieces);
                const char* nl = at < end ? (const char*)std::memchr(buf.data() + at, '\n', end - at) : nullptr;
                cut[(size_t)i] = nl ? (size_t)(nl - buf.data()) + 1 : end;
            }
            ctx.parallel_for(npieces, [&](int i, int) {
                piece_out& o = outs[(size_t)i];
                o.ok = parse_piece(buf.data() + cut[(size_t)i], buf.data() + cut[(size_t)i + 1], o);
                if (!o.ok || pass != 2) return;
                // Vertices, and the edges the piece's lines give.
                uint64_t edges = 0;
                for (size_t l = 0; l < o.values.size(); ++l) {
                    const uint64_t a = o.ids[2 * l], b = o.ids[2 * l + 1];
                    edges += opt.undirected && a != b ? 2 : 1;
                    const size_t sa = ids.find(a), sb = ids.find(b);
                    if (sa == SIZE_MAX || sb == SIZE_MAX) {
                        o.ok = false;
                        return;
                    }
                    o.ids[2 * l] = ids.slot[sa].first;
                    o.ids[2 * l + 1] = ids.slot[sb].first;
                }
                edge_base[(size_t)i] = edges;
            });
            for (const piece_out& o : outs) ok = ok && o.ok;
            if (!ok) break;
            uint64_t lines = 0;
            for (int i = 0; i < npieces; ++i) {
                line_base[(size_t)i] = lines_done + lines;
                lines += outs[(size_t)i].values.size();
            }
            if (pass == 1) {
                // First positions (two per line, u before v) and out-degrees.
                ids.reserve(ids.count + 2 * lines);
                std::vector<char> no_value((size_t)npieces, 0);
                std::vector<uint64_t> edges((size_t)npieces, 0);
                ctx.parallel_for(npieces, [&](int i, int) {
                    const piece_out& o = outs[(size_t)i];
                    uint64_t add = 0, e = 0;
                    for (size_t l = 0; l < o.values.size(); ++l) {
                        const uint64_t pos = 2 * (line_base[(size_t)i] + l);
                        const size_t su = ids.insert(o.ids[2 * l], add), sv = ids.insert(o.ids[2 * l + 1], add);
                        ids.first_at(su, pos);
                        ids.first_at(sv, pos + 1);
                        __atomic_fetch_add(&ids.slot[su].deg, 1, __ATOMIC_RELAXED);
                        ++e;
                        if (opt.undirected && su != sv) __atomic_fetch_add(&ids.slot[sv].deg, 1, __ATOMIC_RELAXED), ++e;
                        if (std::isnan(o.values[l])) no_value[(size_t)i] = 1;
                    }
                    added[(size_t)i] = add, edges[(size_t)i] = e;
                });
                for (int i = 0; i < npieces; ++i) {
                    ids.count += added[(size_t)i], m += edges[(size_t)i];
                    if (no_value[(size_t)i]) all_values = false;
                }
                if (m > (uint64_t)INT_MAX || ids.count > (uint64_t)INT_MAX) ok = false;
            } else {
                // Every edge into its vertex's run, with its file index.
                for (int i = 0; i < npieces; ++i) {
                    const uint64_t e = edge_base[(size_t)i];
                    edge_base[(size_t)i] = k0;
                    k0 += e;
                }
                if (k0 > m) ok = false;
                if (!ok) break;
                std::atomic<bool> overflow{false};
                ctx.parallel_for(npieces, [&](int i, int) {
                    const piece_out& o = outs[(size_t)i];
                    uint64_t k = edge_base[(size_t)i];
                    auto place = [&](uint32_t a, uint32_t b, float w) {
                        const uint64_t pos = P.fwd_off[a] + __atomic_fetch_add(&fill[a], 1, __ATOMIC_RELAXED);
                        if (pos >= P.fwd_off[(size_t)a + 1]) {  // the input changed between the passes
                            overflow = true;
                            return;
                        }
                        P.fwd_ids[pos] = b;
                        inv[pos] = (uint32_t)k++;
                        if (all_values) P.values[pos] = w;
                    };
                    for (size_t l = 0; l < o.values.size(); ++l) {
                        const uint32_t u = (uint32_t)o.ids[2 * l], v = (uint32_t)o.ids[2 * l + 1];
                        const float w = (float)o.values[l];
                        place(u, v, w);
                        if (opt.undirected && u != v) place(v, u, w);
                    }
                });
                if (overflow) ok = false;
            }
            lines_done += lines;
            std::memmove(buf.data(), buf.data() + end, have - end);
            have -= end;
            if (eof && have == 0) break;
        }
        gzclose(f);
        return ok && (pass == 1 || k0 == m);
    };

    if (!run_pass(1) || m == 0) {
        *parts = store_parts();
        return false;
    }
    // Vertices in order of first appearance.
    const uint64_t n = ids.count;
    std::vector<std::pair<uint64_t, uint64_t>> by_first;  // (first position, slot)
    by_first.reserve(n);
    for (size_t i = 0; i < ids.slot.size(); ++i)
        if (ids.slot[i].key != id_table::FREE) by_first.push_back({ids.slot[i].first, i});
    std::sort(by_first.begin(), by_first.end());
    P.n = n;
    P.fwd_off.assign(n + 1, 0);
    std::vector<uint64_t> raw_of(n);
    for (uint64_t v = 0; v < n; ++v) {
        const size_t slot = by_first[v].second;
        raw_of[v] = ids.slot[slot].key;
        P.fwd_off[v + 1] = P.fwd_off[v] + ids.slot[slot].deg;
        ids.slot[slot].first = v;  // from now on: the slot's vertex
    }
    std::vector<std::pair<uint64_t, uint64_t>>().swap(by_first);
    fill.assign(n, 0);
    P.fwd_ids.resize(m);
    inv.resize(m);
    if (all_values) P.values.resize(m);
    if (!run_pass(2)) {
        *parts = store_parts();
        return false;
    }
    std::vector<id_table::slot_t>().swap(ids.slot);
    std::vector<uint32_t>().swap(fill);
    // Each run in reverse file order, as the edge-list reader lays it out.
    const uint64_t chunk = 1u << 12;
    ctx.parallel_for((int)((n + chunk - 1) / chunk), [&](int c, int) {
        struct rec {
            uint32_t k, v;
            float w;
        };
        std::vector<rec> run;
        for (uint64_t u = (uint64_t)c * chunk, hi = std::min(n, u + chunk); u < hi; ++u) {
            const uint64_t b = P.fwd_off[u], e = P.fwd_off[u + 1];
            if (e - b < 2) continue;
            run.clear();
            for (uint64_t p = b; p < e; ++p) run.push_back({inv[p], P.fwd_ids[p], all_values ? P.values[p] : 0.0f});
            std::sort(run.begin(), run.end(), [](const rec& x, const rec& y) { return x.k > y.k; });
            for (uint64_t p = b; p < e; ++p) {
                const rec& r = run[p - b];
                inv[p] = r.k, P.fwd_ids[p] = r.v;
                if (all_values) P.values[p] = r.w;
            }
        }
    });
    P.order.resize(m);
    const uint64_t grain = 1u << 22;
    ctx.parallel_for((int)((m + grain - 1) / grain), [&](int c, int) {
        for (uint64_t p = (uint64_t)c * grain, hi = std::min(m, p + grain); p < hi; ++p) P.order[inv[p]] = (uint32_t)p;
    });
    std::vector<uint32_t>().swap(inv);
    // The order is left out when it is the canonical one, the ids when they
    // are the vertices.
    bool canonical = true;
    for (uint64_t u = 0, j = 0; canonical && u < n; ++u)
        for (uint64_t e = P.fwd_off[u + 1]; canonical && e > P.fwd_off[u]; ++j) canonical = P.order[j] == --e;
    if (canonical) std::vector<uint32_t>().swap(P.order);
    bool identity = true;
    for (uint64_t v = 0; identity && v < n; ++v) identity = raw_of[v] == v;
    if (!identity) P.raw_ids = std::move(raw_of);
    return true;
}

}  // namespace quenor
