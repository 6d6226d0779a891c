#include "io/store_convert.h"

#include <zlib.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace quenor {

namespace {

// Raw id -> vertex, open addressing; raw ids are below 2^63, so ~0 is free.
class id_table {
public:
    id_table() : slot_(1u << 12, entry{FREE, 0}) {}
    // The vertex of raw, numbering it next when new.
    uint32_t number(uint64_t raw, std::vector<uint64_t>& raw_of) {
        size_t i = hash(raw);
        while (slot_[i].key != raw && slot_[i].key != FREE) i = (i + 1) & mask();
        if (slot_[i].key == raw) return slot_[i].value;
        const uint32_t v = (uint32_t)raw_of.size();
        raw_of.push_back(raw);
        slot_[i] = entry{raw, v};
        if (++count_ * 2 > slot_.size()) grow();
        return v;
    }
    uint32_t find(uint64_t raw) const {
        size_t i = hash(raw);
        while (slot_[i].key != raw) i = (i + 1) & mask();
        return slot_[i].value;
    }

private:
    struct entry {
        uint64_t key;
        uint32_t value;
    };
    static constexpr uint64_t FREE = ~(uint64_t)0;
    size_t mask() const { return slot_.size() - 1; }
    size_t hash(uint64_t raw) const { return (size_t)((raw * 0x9E3779B97F4A7C15ULL) >> shift_); }
    void grow() {
        std::vector<entry> old(slot_.size() * 2, entry{FREE, 0});
        old.swap(slot_);
        --shift_;
        for (const entry& e : old)
            if (e.key != FREE) {
                size_t i = hash(e.key);
                while (slot_[i].key != FREE) i = (i + 1) & mask();
                slot_[i] = e;
            }
    }
    std::vector<entry> slot_;
    size_t count_ = 0;
    int shift_ = 64 - 12;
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
    std::vector<char> buf(block + 1);

    id_table ids;
    std::vector<uint64_t> raw_of;
    std::vector<uint64_t> deg;  // pass 1: out-degrees
    uint64_t m = 0;
    bool all_values = true;
    store_parts& P = *parts;
    std::vector<uint32_t> fill;
    uint64_t k = 0;

    // Runs `pass` over the input's blocks; false when a piece is refused.
    auto run_pass = [&](int pass) {
        gzFile f = gzopen(path.c_str(), "rb");
        if (!f) return false;
        gzbuffer(f, 1u << 20);
        size_t have = 0;
        bool eof = false, first = true, ok = true;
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
                if (o.ok && pass == 2) {
                    for (uint64_t& x : o.ids) x = ids.find(x);
                }
            });
            for (const piece_out& o : outs) ok = ok && o.ok;
            if (!ok) break;
            for (const piece_out& o : outs) {
                const size_t lines = o.values.size();
                for (size_t l = 0; l < lines; ++l) {
                    if (pass == 1) {
                        const uint32_t u = ids.number(o.ids[2 * l], raw_of);
                        const uint32_t v = ids.number(o.ids[2 * l + 1], raw_of);
                        if (deg.size() < raw_of.size()) deg.resize(raw_of.size() * 3 / 2 + 16, 0);
                        ++deg[u];
                        ++m;
                        if (opt.undirected && u != v) ++deg[v], ++m;
                        if (std::isnan(o.values[l])) all_values = false;
                    } else {
                        const uint32_t u = (uint32_t)o.ids[2 * l], v = (uint32_t)o.ids[2 * l + 1];
                        const float w = (float)o.values[l];
                        auto place = [&](uint32_t a, uint32_t b) {
                            const uint64_t pos = P.fwd_off[(size_t)a + 1] - 1 - fill[a]++;
                            P.fwd_ids[pos] = b;
                            P.order[k++] = (uint32_t)pos;
                            if (all_values) P.values[pos] = w;
                        };
                        place(u, v);
                        if (opt.undirected && u != v) place(v, u);
                    }
                }
            }
            if (pass == 1 && (m > (uint64_t)INT_MAX || raw_of.size() > (uint64_t)INT_MAX)) ok = false;
            std::memmove(buf.data(), buf.data() + end, have - end);
            have -= end;
            if (eof && have == 0) break;
        }
        gzclose(f);
        return ok;
    };

    if (!run_pass(1) || m == 0) {
        *parts = store_parts();
        return false;
    }
    const uint64_t n = raw_of.size();
    P.n = n;
    P.fwd_off.assign(n + 1, 0);
    for (uint64_t u = 0; u < n; ++u) P.fwd_off[u + 1] = P.fwd_off[u] + deg[u];
    std::vector<uint64_t>().swap(deg);
    fill.assign(n, 0);
    P.fwd_ids.resize(m);
    P.order.resize(m);
    if (all_values) P.values.resize(m);
    if (!run_pass(2) || k != m) {
        *parts = store_parts();
        return false;
    }
    std::vector<uint32_t>().swap(fill);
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
