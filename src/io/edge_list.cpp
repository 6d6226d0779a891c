#include "io/edge_list.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <mutex>
#include <new>
#include <thread>

#include "core/errors.h"
#include "core/token_reader.h"
#include "io/binary_store.h"

namespace quenor {

namespace {

// The longest line (or token) read: an edge line holds two ids and a value,
// so anything this long is damage (or an overlong comment), and must not
// take the memory of a whole file (a gzip bomb inflates to one endless line).
constexpr size_t MAX_LINE = 16 << 20;
struct line_too_long {};

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bytes of a file or of standard input, gzip data inflated, handed out
// in pieces that end just after a break byte (or at the end of the input), so
// a line or a token never straddles two pieces. Gzip data is inflated on a
// thread of its own, a few blocks ahead of the reader, so inflating and
// parsing overlap; an error there reaches the reader after the blocks before
// it.
class text_input {
public:
    explicit text_input(const std::string& path);
    // The bytes of an input already read into memory; name is how messages name it.
    text_input(const std::string& name, const std::string& bytes);
    ~text_input();
    text_input(const text_input&) = delete;
    text_input(const std::string& path, const std::string* bytes, const std::string& name);
    text_input& operator=(const text_input&) = delete;

    template <typename Break>
    bool next(const char*& b, const char*& e, Break is_break);
    const std::string& name() const { return name_; }
    // Inflates the rest of a gzip file, throwing its fault if it has one.
    // Damaged data can inflate to text that a parser rejects first.
    void check_rest();

private:
    size_t read_raw(void* dst, size_t n);
    size_t inflate_some(char* dst, size_t n);
    void inflater();
    size_t take_inflated(char* dst, size_t n);
    void close_fd() {
        if (fd_ >= 0 && !stdin_) ::close(fd_);
        fd_ = -1;
    }

    std::string name_;
    int fd_ = -1;
    bool stdin_ = false;
    const std::string* mem_ = nullptr;  // the input's bytes, when read beforehand
    size_t mem_pos_ = 0;
    std::vector<char> buf_;
    size_t from_ = 0, scanned_ = 0, to_ = 0;  // buf_[from_, to_) not handed out, no break before scanned_
    bool eof_ = false;

    // Gzip input.
    bool gzip_ = false;
    z_stream z_{};
    bool z_live_ = false;
    bool member_done_ = false;  // the last inflate ended a gzip member
    std::vector<unsigned char> zin_;
    // Inflated blocks in a ring: the inflater fills them at tail, the reader
    // empties them at head.
    static constexpr int BLOCKS = 4;
    static constexpr size_t BLOCK = 1 << 18;
    std::vector<char> block_[BLOCKS];
    size_t len_[BLOCKS] = {};
    int head_ = 0, tail_ = 0, filled_ = 0;
    size_t pos_ = 0;  // read from block_[head_]
    bool done_ = false;
    std::exception_ptr error_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
};

text_input::text_input(const std::string& name, const std::string& bytes) : text_input("", &bytes, name) {}

text_input::text_input(const std::string& path) : text_input(path, nullptr, "") {}

text_input::text_input(const std::string& path, const std::string* bytes, const std::string& name) : buf_(1 << 20) {
    if (bytes) {
        name_ = name;
        mem_ = bytes;
    } else if (path == "-") {
        name_ = "(standard input)";
        fd_ = 0;
        stdin_ = true;
    } else {
        name_ = path;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail("cannot open %s: %s.\n", path.c_str(), std::strerror(errno));
    }
    try {
        struct stat st;
        if (!mem_ && fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) fail("%s is a directory.\n", name_.c_str());
        // Gzip is told by its first two bytes; a pipe may hand them over one at a time.
        size_t got;
        while (to_ < sizeof STORE_MAGIC && (got = read_raw(buf_.data() + to_, buf_.size() - to_)) > 0) to_ += got;
        // A graph store (its magic damaged or not) is no text: told as what it is.
        if (looks_like_store((const unsigned char*)buf_.data(), to_))
            fail("%s is a graph store, not an edge list or a graph data file%s.\n", name_.c_str(),
                 stdin_ || mem_ ? " (a store is read in place, from a regular file)" : "");
        if (to_ >= 2 && (unsigned char)buf_[0] == 0x1f && (unsigned char)buf_[1] == 0x8b) {
            gzip_ = true;
            zin_.assign(buf_.begin(), buf_.begin() + (ptrdiff_t)to_);
            zin_.resize(std::max<size_t>(zin_.size(), 1 << 18));
            if (inflateInit2(&z_, 15 + 16) != Z_OK) throw std::bad_alloc();
            z_live_ = true;
            z_.next_in = zin_.data();
            z_.avail_in = (uInt)to_;
            to_ = 0;
            for (std::vector<char>& b : block_) b.resize(BLOCK);
            thread_ = std::thread(&text_input::inflater, this);
        } else if (to_ == 0) {
            eof_ = true;
        }
    } catch (...) {
        if (z_live_) inflateEnd(&z_);
        close_fd();
        throw;
    }
}

text_input::~text_input() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    if (z_live_) inflateEnd(&z_);
    close_fd();
}

size_t text_input::read_raw(void* dst, size_t n) {
    if (mem_) {
        const size_t k = std::min(n, mem_->size() - mem_pos_);
        std::memcpy(dst, mem_->data() + mem_pos_, k);
        mem_pos_ += k;
        return k;
    }
    for (;;) {
        // A pipe that stays silent must not keep a stopped inflater waiting.
        pollfd pfd{fd_, POLLIN, 0};
        while (!stop_ && ::poll(&pfd, 1, 100) == 0) {
        }
        if (stop_) return 0;
        ssize_t got = ::read(fd_, dst, n);
        if (got >= 0) return (size_t)got;
        if (errno != EINTR) fail("cannot read %s: %s.\n", name_.c_str(), std::strerror(errno));
    }
}

size_t text_input::inflate_some(char* dst, size_t n) {
    const uInt want = (uInt)std::min<size_t>(n, UINT_MAX);
    z_.next_out = (Bytef*)dst;
    z_.avail_out = want;
    while (z_.avail_out == want) {
        if (z_.avail_in == 0) {
            size_t got = read_raw(zin_.data(), zin_.size());
            if (got == 0) {
                if (member_done_ || stop_) break;
                fail("cannot read %s: the gzip data ends early.\n", name_.c_str());
            }
            z_.next_in = zin_.data();
            z_.avail_in = (uInt)got;
        }
        if (member_done_) {  // more bytes after a member: the next member
            inflateReset(&z_);
            member_done_ = false;
        }
        int r = inflate(&z_, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            member_done_ = true;
        } else if (r == Z_MEM_ERROR) {
            throw std::bad_alloc();
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            fail("cannot read %s: the gzip data is corrupt (%s).\n", name_.c_str(), z_.msg ? z_.msg : "bad stream");
        }
    }
    return want - z_.avail_out;
}

void text_input::inflater() {
    try {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return stop_ || filled_ < BLOCKS; });
                if (stop_) return;
            }
            // block_[tail_] is free: the reader does not touch it until it is counted.
            size_t got = inflate_some(block_[tail_].data(), BLOCK);
            std::lock_guard<std::mutex> lock(m_);
            if (got == 0) {
                done_ = true;
            } else {
                len_[tail_] = got;
                tail_ = (tail_ + 1) % BLOCKS;
                ++filled_;
            }
            cv_.notify_all();
            if (done_) return;
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_);
        error_ = std::current_exception();
        done_ = true;
        cv_.notify_all();
    }
}

size_t text_input::take_inflated(char* dst, size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return filled_ > 0 || done_; });
    if (filled_ == 0) {
        if (error_) std::rethrow_exception(error_);
        return 0;
    }
    lock.unlock();
    size_t k = std::min(n, len_[head_] - pos_);
    std::memcpy(dst, block_[head_].data() + pos_, k);
    pos_ += k;
    if (pos_ == len_[head_]) {
        pos_ = 0;
        lock.lock();
        head_ = (head_ + 1) % BLOCKS;
        --filled_;
        cv_.notify_all();
    }
    return k;
}

void text_input::check_rest() {
    if (!gzip_ || stdin_) return;  // a pipe may never end
    while (take_inflated(buf_.data(), buf_.size()) > 0) {
    }
}

template <typename Break>
bool text_input::next(const char*& b, const char*& e, Break is_break) {
    for (;;) {
        size_t i = to_;
        while (i > scanned_ && !is_break(buf_[i - 1])) --i;
        if (i > scanned_) {
            b = buf_.data() + from_;
            e = buf_.data() + i;
            from_ = scanned_ = i;
            return true;
        }
        scanned_ = to_;
        if (eof_) {
            if (from_ == to_) return false;
            b = buf_.data() + from_;
            e = buf_.data() + to_;
            from_ = scanned_ = to_;
            return true;
        }
        if (from_ > 0) {  // keep the unfinished line at the front
            std::memmove(buf_.data(), buf_.data() + from_, to_ - from_);
            to_ -= from_;
            scanned_ -= from_;
            from_ = 0;
        }
        if (to_ == buf_.size()) {
            if (to_ >= MAX_LINE) throw line_too_long{};
            buf_.resize(buf_.size() * 2);
        }
        size_t got = gzip_ ? take_inflated(buf_.data() + to_, buf_.size() - to_)
                           : read_raw(buf_.data() + to_, buf_.size() - to_);
        if (got == 0) eof_ = true;
        to_ += got;
    }
}

// Raw id -> new id: open addressing over a power-of-two table (raw ids are
// below 2^63, so all ones marks a free slot).
class id_map {
public:
    id_map() : slot_(1 << 12, entry{FREE, 0}) {}

    // The slot of raw, or the free slot where it goes.
    size_t slot(uint64_t raw) const {
        size_t i = hash(raw);
        while (slot_[i].key != raw && slot_[i].key != FREE) i = (i + 1) & mask();
        return i;
    }
    bool taken(size_t i) const { return slot_[i].key != FREE; }
    int value(size_t i) const { return slot_[i].value; }
    void put(size_t i, uint64_t raw, int v) {
        slot_[i] = entry{raw, v};
        if (++count_ * 2 > slot_.size()) grow();
    }

private:
    struct entry {
        uint64_t key;
        int value;
    };
    static constexpr uint64_t FREE = ~(uint64_t)0;
    size_t mask() const { return slot_.size() - 1; }
    size_t hash(uint64_t raw) const { return (size_t)((raw * 0x9E3779B97F4A7C15ULL) >> shift_); }
    void grow() {
        std::vector<entry> old(slot_.size() * 2, entry{FREE, 0});
        old.swap(slot_);
        --shift_;
        for (const entry& e : old)
            if (e.key != FREE) slot_[slot(e.key)] = e;
    }

    std::vector<entry> slot_;
    size_t count_ = 0;
    int shift_ = 64 - 12;
};

// A line as a message shows it: at most 60 characters, CRs dropped, control
// bytes escaped.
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

struct line_ref {
    const std::string& file;
    uint64_t no;
    const char* b;
    const char* e;
};

[[noreturn]] void bad_line(const line_ref& l, const char* what) {
    const char* p = l.b;
    while (p < l.e && is_blank(*p)) ++p;
    // Only the one at the very start of the input is skipped: files joined together?
    if (l.e - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) what = "the line starts with a UTF-8 byte-order mark";
    if (std::memchr(l.b, '\0', (size_t)(l.e - l.b))) what = "NUL byte in a text line";
    fail("%s:%llu: %s: \"%s\".\n", l.file.c_str(), (unsigned long long)l.no, what,
         shown(l.b, (size_t)(l.e - l.b)).c_str());
}
[[noreturn]] void bad_line(const line_ref& l, const std::string& what) { bad_line(l, what.c_str()); }

// Reads the id at p; returns the position after it.
const char* parse_id(const char* p, const char* end, uint64_t& id, const line_ref& l) {
    const char* start = p;
    uint64_t v = 0;
    for (; p < end && (unsigned)(*p - '0') < 10; ++p) {
        unsigned d = (unsigned)(*p - '0');
        if (p - start >= 18 && v > ((uint64_t)INT64_MAX - d) / 10)
            bad_line(l, "node id too large (the limit is 9223372036854775807)");
        v = v * 10 + d;
    }
    if (p == start || (p < end && !is_blank(*p)))
        bad_line(l, *start == '-' ? "negative node id" : "expected two non-negative integer node ids");
    id = v;
    return p;
}

double parse_value(const char* b, const char* e, const line_ref& l, bool unit) {
    const std::string text(b, e);
    if (e - b > 1 && *b == '+' && b[1] != '-' && b[1] != '+') ++b;
    double v = 0;
    std::from_chars_result r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large, or so close to 0 that no double holds it.
        const char* x = std::find_if(b, e, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = x + 1 < e && x[1] == '-';
        bad_line(l, "the third field " + shown_token(text) +
                        (tiny ? " is too close to 0 to hold (write 0)" : " is too large to hold"));
    }
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) bad_line(l, "the third field is not a real number");
    if (unit && !(v >= 0.0 && v <= 1.0)) bad_line(l, "the third field " + shown_token(text) + " is outside [0, 1]");
    return v;
}

// Reads the two ids a line starts with, if it does; nothing is thrown.
bool leading_ids(const char* p, const char* end, uint64_t& a, uint64_t& c) {
    uint64_t* out[2] = {&a, &c};
    for (uint64_t* id : out) {
        while (p < end && is_blank(*p)) ++p;
        const char* start = p;
        uint64_t v = 0;
        for (; p < end && (unsigned)(*p - '0') < 10 && p - start < 18; ++p) v = v * 10 + (unsigned)(*p - '0');
        if (p == start || (p < end && !is_blank(*p))) return false;
        *id = v;
    }
    return true;
}

// The counts of a tally, from the edges as read_edge_list collects them.
void tally_lines(const std::vector<int>& src, const std::vector<int>& dst, bool undirected, edge_list& out) {
    std::vector<uint64_t> key;  // u v of each line, as the file has it
    key.reserve(undirected ? src.size() / 2 + 1 : src.size());
    for (size_t k = 0; k < src.size(); ++k) {
        key.push_back((uint64_t)(uint32_t)src[k] << 32 | (uint32_t)dst[k]);
        if (src[k] == dst[k]) ++out.self_loops;
        else if (undirected) ++k;  // its copy v u
    }
    std::sort(key.begin(), key.end());
    uint64_t pairs = 0, mirrored = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        uint64_t u = key[i] >> 32, v = key[i] & 0xffffffffu;
        if (u == v) continue;
        ++pairs;
        mirrored += std::binary_search(key.begin(), key.end(), v << 32 | u);
    }
    out.both_directions = pairs > 0 && mirrored == pairs;
    if (undirected) {
        for (uint64_t& x : key) {
            uint64_t u = x >> 32, v = x & 0xffffffffu;
            if (u > v) x = v << 32 | u;
        }
        std::sort(key.begin(), key.end());
    }
    for (size_t i = 1; i < key.size(); ++i) out.repeated += key[i] == key[i - 1];
}

const char BOM[] = "\xEF\xBB\xBF";

}  // namespace

namespace {

edge_list read_edge_list_from(text_input& in, const edge_list_options& opt) {
    const std::string& file = in.name();
    edge_list out;
    id_map ids;
    std::vector<int> src, dst;
    bool all_values = true;  // every edge line so far has a third field
    uint64_t line_no = 0;
    // SNAP files list each source's edges together: its id is looked up once.
    uint64_t last_raw = ~(uint64_t)0;
    int last_id = -1;

    // The first edge line, while it may still be a header.
    bool first_done = opt.header == header_rule::edge;
    bool watch = false;             // detect: it is an edge for now, ids 0 and head_v
    int head_v = 0;
    bool seen_u = false, seen_v = false;  // its ids occur on a later line
    uint64_t head_n = 0, head_m = 0;      // its two numbers
    bool head_has_value = true;
    std::exception_ptr head_error;  // why it is no edge, if it is no header either
    uint64_t rest_lines = 0, rest_max = 0;
    // header_rule::edge: the first edge line, when it holds just two ids.
    uint64_t edge_lines = 0;
    uint64_t first_no = 0;
    bool first_pair = false;
    std::string first_text;

    auto new_id = [&](uint64_t raw, const line_ref& l) {
        if (raw == last_raw) return last_id;
        size_t i = ids.slot(raw);
        int id;
        if (ids.taken(i)) {
            id = ids.value(i);
        } else {
            if (out.raw_id.size() >= (size_t)INT_MAX) bad_line(l, "more nodes than Quenor can hold (at most 2147483647)");
            id = (int)out.raw_id.size();
            out.raw_id.push_back(raw);
            ids.put(i, raw, id);
        }
        last_raw = raw;
        last_id = id;
        return id;
    };

    // Parses an edge line; false for a blank line or a comment.
    auto parse_line = [&](const line_ref& l, uint64_t& a, uint64_t& c, bool& has_value, double& w) {
        const char* p = l.b;
        const char* end = l.e;
        while (p < end && is_blank(*p)) ++p;
        if (p == end) return false;
        if (*p == '#') {
            if (std::memchr(p, '\0', (size_t)(end - p))) bad_line(l, "NUL byte in a text line");
            return false;
        }
        p = parse_id(p, end, a, l);
        while (p < end && is_blank(*p)) ++p;
        if (p == end) bad_line(l, "expected two node ids, found one");
        p = parse_id(p, end, c, l);
        while (p < end && is_blank(*p)) ++p;
        has_value = p != end;
        w = 0;
        if (has_value) {
            if (!opt.values) bad_line(l, "expected two node ids, found more fields");
            const char* q = p;
            while (q < end && !is_blank(*q)) ++q;
            const char* r = q;
            while (r < end && is_blank(*r)) ++r;
            if (r != end) bad_line(l, "expected two node ids and an optional value, found more fields");
            w = parse_value(p, q, l, opt.unit_values);
        }
        return true;
    };

    auto add_edge = [&](uint64_t a, uint64_t c, bool has_value, double w, const line_ref& l) {
        int u = new_id(a, l);
        int v = new_id(c, l);
        int copies = opt.undirected && u != v ? 2 : 1;
        if (src.size() + (size_t)copies > (size_t)INT_MAX) bad_line(l, "more edges than Quenor can hold (at most 2147483647)");
        src.push_back(u);
        dst.push_back(v);
        if (copies == 2) {
            src.push_back(v);
            dst.push_back(u);
        }
        if (all_values && !has_value) {
            all_values = false;
            std::vector<double>().swap(out.values);
        } else if (all_values) {
            out.values.insert(out.values.end(), (size_t)copies, w);
        }
        return std::make_pair(u, v);
    };

    auto read_line = [&](const line_ref& l) {
        if (!first_done) {
            const char* p = l.b;
            while (p < l.e && is_blank(*p)) ++p;
            if (p == l.e || *p == '#') {
                uint64_t a, c;
                bool hv;
                double w;
                parse_line(l, a, c, hv, w);  // checks a comment for NUL bytes
                return;
            }
            first_done = true;
            std::string fields;  // blanks between them told as one space
            for (const char* q = p; q < l.e; ++q)
                if (!is_blank(*q)) fields += (q > p && is_blank(q[-1]) ? " " : "") + std::string(1, *q);
            out.header_text = shown(fields.data(), fields.size());
            if (opt.header == header_rule::skip) {
                out.header_line = l.no;
                return;
            }
            out.header_line = l.no;  // for now
            uint64_t a = 0, c = 0;
            double w = 0;
            try {
                parse_line(l, a, c, head_has_value, w);
            } catch (const error&) {
                if (!leading_ids(l.b, l.e, head_n, head_m)) throw;
                head_error = std::current_exception();
                return;
            }
            head_n = a;
            head_m = c;
            add_edge(a, c, true, w, l);  // its value, if any, is told at the end
            watch = true;
            head_v = a == c ? 0 : 1;
            return;
        }
        uint64_t a, c;
        bool has_value;
        double w;
        if (!parse_line(l, a, c, has_value, w)) return;
        if (++edge_lines == 1 && opt.header == header_rule::edge) {
            first_no = l.no;
            first_pair = !has_value;
            const char* p = l.b;
            while (p < l.e && is_blank(*p)) ++p;
            std::string fields;
            for (const char* q = p; q < l.e; ++q)
                if (!is_blank(*q)) fields += (q > p && is_blank(q[-1]) ? " " : "") + std::string(1, *q);
            first_text = shown(fields.data(), fields.size());
        }
        std::pair<int, int> e = add_edge(a, c, has_value, w, l);
        if (out.header_line) {
            ++rest_lines;
            rest_max = std::max(rest_max, std::max(a, c));
            if (watch) {
                seen_u |= e.first == 0 || e.second == 0;
                seen_v |= e.first == head_v || e.second == head_v;
            }
        }
    };

    try {
        const char* piece;
        const char* piece_end;
        bool start = true, after_cr = false;
        while (in.next(piece, piece_end, [](char c) { return c == '\n' || c == '\r'; })) {
            const char* b = piece;
            if (start && piece_end - b >= 3 && std::memcmp(b, BOM, 3) == 0) b += 3;
            start = false;
            if (after_cr && b < piece_end && *b == '\n') ++b;  // CR LF across two pieces
            after_cr = false;
            while (b < piece_end) {
                const char* e = b;
                while (e < piece_end && *e != '\n' && *e != '\r') ++e;
                read_line(line_ref{file, ++line_no, b, e});
                if (e == piece_end) break;
                if (*e++ == '\r') {
                    if (e == piece_end) after_cr = true;
                    else if (*e == '\n') ++e;
                }
                b = e;
            }
        }
    } catch (const error&) {
        // A rejected line of damaged gzip data is told as the damage.
        in.check_rest();
        if (head_error) std::rethrow_exception(head_error);
        throw;
    } catch (const line_too_long&) {
        fail("%s:%llu: the line is longer than %zu MiB; an edge line holds two ids and an optional value.\n",
             file.c_str(), (unsigned long long)line_no + 1, MAX_LINE >> 20);
    }

    if (opt.header == header_rule::detect && out.header_line) {
        // The ids of the rest: all of them, less the first line's that occur only there.
        const uint64_t first_only = watch ? (uint64_t)!seen_u + (head_v != 0 && !seen_v) : 0;
        const uint64_t rest_nodes = out.raw_id.size() - first_only;
        const bool header =
            rest_lines > 0 && head_m == rest_lines && (head_n == rest_nodes || head_n == rest_max + 1);
        if (!header) {
            if (head_error) std::rethrow_exception(head_error);
            out.header_line = 0;
            out.lone_first_edge = watch && rest_lines > 0 && !seen_u && !seen_v;
            if (!out.lone_first_edge) out.header_text.clear();
            if (!head_has_value && all_values) {
                all_values = false;
                std::vector<double>().swap(out.values);
            }
        } else if (watch) {
            // Take the first edge back out.
            const size_t copies = opt.undirected && head_v != 0 ? 2 : 1;
            src.erase(src.begin(), src.begin() + (ptrdiff_t)copies);
            dst.erase(dst.begin(), dst.begin() + (ptrdiff_t)copies);
            if (all_values) out.values.erase(out.values.begin(), out.values.begin() + (ptrdiff_t)copies);
            // Ids again in order of first appearance, now over the rest.
            std::vector<int> to(out.raw_id.size(), -1);
            std::vector<uint64_t> raw;
            raw.reserve((size_t)rest_nodes);
            for (size_t k = 0; k < src.size(); ++k)
                for (int* x : {&src[k], &dst[k]}) {
                    if (to[(size_t)*x] < 0) {
                        to[(size_t)*x] = (int)raw.size();
                        raw.push_back(out.raw_id[(size_t)*x]);
                    }
                    *x = to[(size_t)*x];
                }
            out.raw_id.swap(raw);
        }
    }
    if (first_pair && edge_lines > 1) {
        // A first line "N M" whose ids occur nowhere else may be a count line
        // that does not match the rest: said, as it is read as an edge.
        const size_t copies = opt.undirected && src[0] != dst[0] ? 2 : 1;
        const int u = src[0], v = dst[0];
        bool again = false;
        for (size_t k = copies; k < src.size() && !again; ++k)
            again = src[k] == u || dst[k] == u || src[k] == v || dst[k] == v;
        if (!again) {
            const uint64_t rest_nodes = out.raw_id.size() - (u == v ? 1 : 2);
            char text[160];
            std::snprintf(text, sizeof text,
                          "\" is read as an edge; as a node and edge count it does not match the rest, %llu "
                          "nodes on %llu edge lines.\n",
                          (unsigned long long)rest_nodes, (unsigned long long)(edge_lines - 1));
            out.note = file + ":" + std::to_string(first_no) + ": \"" + first_text + text;
        }
    }
    if (opt.tally) tally_lines(src, dst, opt.undirected, out);
    if (src.empty()) fail("%s holds no edges.\n", file.c_str());
    out.has_values = all_values;

    // The layout of read_graph_data_file: counts, offsets, then each edge put
    // before the ones already in its run.
    const int n = (int)out.raw_id.size();
    const size_t m = src.size();
    out.raw_id.shrink_to_fit();
    out.graph.reset(empty_graph(n));
    graph_store& g = *out.graph;
    g.edge_n = (int)m;
    for (int u : src) ++g.off[(size_t)u + 1];
    for (int i = 0; i < n; ++i) g.off[(size_t)i + 1] += g.off[i];
    std::vector<uint32_t> cursor(g.off.begin() + 1, g.off.end());
    g.target.resize(m);
    out.file_order.resize(m);
    for (size_t k = 0; k < m; ++k) {
        uint32_t at = --cursor[(size_t)src[k]];
        out.file_order[k] = at;
        g.target[at] = (uint32_t)dst[k];
    }
    return out;
}

bool looks_like_graph_data_file_from(text_input& in, bool* blank = nullptr) {
    // Tokens in order: N and M on the first line with content, then 2·M ids.
    enum { node_count, edge_count, header_end, ids } stage = node_count;
    int N = 0;
    uint64_t left = 0;     // ids still to come
    bool newline = false;  // a line break since the last token
    const char* piece;
    const char* piece_end;
    bool start = true;
    for (;;) {
        try {
            if (!in.next(piece, piece_end, is_space)) break;
        } catch (const line_too_long&) {
            return false;  // no count or id is that long; the edge-list reader tells the line
        }
        // A byte-order mark at the very start is skipped, as the readers skip it.
        if (start && piece_end - piece >= 3 && std::memcmp(piece, BOM, 3) == 0) piece += 3;
        start = false;
        for (const char* p = piece;;) {
            while (p < piece_end && is_space(*p)) newline |= *p++ == '\n';
            if (p == piece_end) break;
            const char* b = p;
            while (p < piece_end && !is_space(*p)) ++p;
            int v;
            if (parse_int_token(b, p, v) != TOK_OK || v < 0) return false;
            switch (stage) {
            case node_count:
                N = v;
                stage = edge_count;
                break;
            case edge_count:
                if (newline) return false;
                left = 2 * (uint64_t)v;
                stage = header_end;
                break;
            case header_end:
                if (!newline) return false;  // a third field on the first line
                stage = ids;
                [[fallthrough]];
            case ids:
                if (left == 0 || v >= N) return false;
                --left;
                break;
            }
            newline = false;
        }
    }
    if (blank) *blank = stage == node_count;
    return (stage == header_end || stage == ids) && left == 0;
}

}  // namespace

edge_list read_edge_list(const std::string& path, const edge_list_options& opt) {
    text_input in(path);
    return read_edge_list_from(in, opt);
}

edge_list read_edge_list(const graph_input& input, const edge_list_options& opt) {
    if (input.known_blank()) fail("%s holds no edges.\n", input.name().c_str());
    if (!input.buffered()) return read_edge_list(input.path(), opt);
    text_input in(input.name(), input.bytes());
    return read_edge_list_from(in, opt);
}

bool looks_like_graph_data_file(const std::string& path) {
    text_input in(path);
    return looks_like_graph_data_file_from(in);
}

bool looks_like_graph_data_file(const graph_input& input) {
    bool blank = false;
    bool yes;
    if (!input.buffered()) {
        text_input in(input.path());
        yes = looks_like_graph_data_file_from(in, &blank);
    } else {
        text_input in(input.name(), input.bytes());
        yes = looks_like_graph_data_file_from(in, &blank);
    }
    if (blank) input.set_known_blank();
    return yes;
}

namespace {

const char* plural(uint64_t n, const char* one, const char* more) { return n == 1 ? one : more; }

std::string loops_and_repeats(const edge_list& el) {
    std::string what;
    if (el.self_loops) what = std::to_string(el.self_loops) + " " + plural(el.self_loops, "self-loop", "self-loops");
    if (el.repeated) {
        const std::string part =
            std::to_string(el.repeated) + " " + plural(el.repeated, "repeated edge", "repeated edges");
        what += what.empty() ? part : ", " + part;
    }
    return what;
}

}  // namespace

std::vector<std::string> edge_list_findings(const edge_list& el, const std::string& file, bool undirected,
                                            header_rule rule, bool importing) {
    std::vector<std::string> lines;
    const std::string quoted = "\"" + el.header_text + "\"";
    if (el.header_line && rule == header_rule::detect)
        lines.push_back(file + ":" + std::to_string(el.header_line) + ": " + quoted +
                        " is the node and edge count of the rest; skipped as a header" +
                        (importing ? " (--header edge keeps it).\n" : ".\n"));
    else if (el.header_line)
        lines.push_back(file + ":" + std::to_string(el.header_line) + ": " + quoted + " skipped as a header.\n");
    if (el.lone_first_edge)
        lines.push_back(file + ": the first edge " + quoted + " is kept, though neither id occurs again" +
                        (importing ? "; if it is a header, --header skip drops it.\n"
                                   : "; as a node and edge count it does not match the rest.\n"));
    if (undirected && el.both_directions)
        lines.push_back("warning: " + file +
                        (importing ? " already lists every edge in both directions, so with --undirected each one is "
                                     "written twice each way; leave --undirected out to write each line once.\n"
                                   : " already lists every edge in both directions, so with --undirected each one is "
                                     "read twice each way; leave --undirected out to read each line once.\n"));
    if (el.self_loops || el.repeated)
        lines.push_back(loops_and_repeats(el) +
                        (importing ? std::string(" (Quenor keeps them") +
                                         (el.repeated ? "; option 2 removes repeated edges" : "") + ").\n"
                                   : std::string(" in ") + file + " (kept: each is an edge of the graph).\n"));
    return lines;
}

}  // namespace quenor
