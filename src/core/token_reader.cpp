#include "core/token_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/errors.h"

namespace quenor {

void text_run_check::feed(const char* p, size_t n, const std::string& name) {
    for (size_t i = 0; i < n; ++i) run = p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r') ? 0 : run + 1;
    if (run > MAX_TEXT_RUN)
        fail("%s: %zu MiB without a blank or a line end: not a text Quenor reads (reading stopped there).\n",
             name.c_str(), MAX_TEXT_RUN >> 20);
}

bool tr_open(token_reader& tr, const std::string& path) {
    tr.path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    tr.data.clear();
    // A regular file's bytes as it was opened are taken as they are; what
    // follows them (a device, a pipe, a file still growing) is checked as it
    // is read.
    size_t known = 0;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        known = (size_t)st.st_size;
        tr.data.reserve(known + 1);  // room for the terminating NUL: appending it does not move the buffer
    }
    text_run_check check;
    int err = 0;
    try {
        err = read_to_end(fd, [&](const char* block, size_t got) {
            const size_t skip = tr.data.size() >= known ? 0 : std::min(got, known - tr.data.size());
            check.feed(block + skip, got - skip, path);
            tr.data.insert(tr.data.end(), block, block + got);
        });
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (err != 0) return false;
    tr.data.push_back('\0');
    tr.p = tr.data.data();
    tr.end = tr.data.data() + tr.data.size() - 1;
    tr.line = tr.tok_line = 1;
    return true;
}

static inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips white space and delimits the next token; false at end of input.
static inline bool next_token(token_reader& tr, const char*& b, const char*& e) {
    const char* p = tr.p;
    while (p < tr.end && is_space(*p)) {
        if (*p == '\n') ++tr.line;
        ++p;
    }
    if (p >= tr.end) {
        tr.p = p;
        return false;
    }
    b = p;
    while (p < tr.end && !is_space(*p)) ++p;
    e = p;
    tr.p = p;
    tr.tok_line = tr.line;
    return true;
}

tok_status parse_int_token(const char* b, const char* e, int& out) {
    const char* p = b;
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
    if (p >= e) return TOK_MALFORMED;
    unsigned base = 10;
    if (*p == '0') {
        if (p + 1 < e && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
            if (p >= e) return TOK_MALFORMED;
        } else {
            base = 8;
        }
    }
    uint64_t v = 0;
    bool range = false;
    for (; p < e; ++p) {
        unsigned c = (unsigned char)*p, d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return TOK_MALFORMED;
        if (d >= base) return TOK_MALFORMED;
        v = v * base + d;
        if (v > 2147483648ULL) range = true, v = 2147483648ULL;
    }
    if (range || (!neg && v > 2147483647ULL)) return TOK_RANGE;
    out = neg ? (int)(-(int64_t)v) : (int)v;
    return TOK_OK;
}

tok_status tr_int(token_reader& tr, int& out) {
    // Fast path: a plain decimal of at most nine digits, parsed while it is
    // delimited.
    const char* p = tr.p;
    while (p < tr.end && is_space(*p)) {
        if (*p == '\n') ++tr.line;
        ++p;
    }
    tr.p = p;  // at the token, so the general path does not count these lines again
    if (p < tr.end && *p >= '1' && *p <= '9') {
        const char* b = p;
        uint32_t v = 0;
        while ((unsigned)(*p - '0') < 10) v = v * 10 + (uint32_t)(*p++ - '0');  // the NUL after the data stops it
        if (p - b <= 9 && (p == tr.end || is_space(*p))) {
            tr.p = p;
            tr.tok_line = tr.line;
            out = (int)v;
            return TOK_OK;
        }
    }
    const char* b;
    const char* e;
    if (!next_token(tr, b, e)) return TOK_EOF;
    tok_status st = parse_int_token(b, e, out);
    if (st != TOK_OK) tr.tok.assign(b, e);
    return st;
}

tok_status tr_word(token_reader& tr, std::string& out) {
    const char* b;
    const char* e;
    if (!next_token(tr, b, e)) return TOK_EOF;
    out.assign(b, e);
    return TOK_OK;
}

template <typename T, typename F>
static tok_status read_real(token_reader& tr, T& out, F conv) {
    const char* b;
    const char* e;
    if (!next_token(tr, b, e)) return TOK_EOF;
    tr.tok.assign(b, e);
    char* stop = nullptr;
    errno = 0;
    T v = conv(tr.tok.c_str(), &stop);
    if (stop != tr.tok.c_str() + tr.tok.size() || tr.tok.empty()) return TOK_MALFORMED;
    out = v;
    return TOK_OK;
}

tok_status tr_double(token_reader& tr, double& out) { return read_real(tr, out, std::strtod); }
tok_status tr_float(token_reader& tr, float& out) { return read_real(tr, out, std::strtof); }

// A token as a message quotes it: control bytes, which a terminal would not
// show (and a NUL would cut the message short), and bytes past ASCII (binary
// data, which would garble the terminal) are written as \xHH.
std::string shown_token(const std::string& tok) {
    std::string s;
    for (unsigned char c : tok) {
        if (c < 0x20 || c >= 0x7f) {
            static const char HEX[] = "0123456789ABCDEF";
            s += "\\x";
            s += HEX[c >> 4];
            s += HEX[c & 15];
        } else {
            s += (char)c;
        }
    }
    return s;
}

std::string tok_problem(tok_status st, const char* kind, const std::string& tok) {
    switch (st) {
    case TOK_EOF: return std::string("missing ") + kind;
    case TOK_RANGE: return std::string(kind) + " \"" + shown_token(tok) + "\" is out of range";
    default: return std::string("malformed ") + kind + " \"" + shown_token(tok) + "\"";
    }
}

std::string tok_problem(const token_reader& tr, tok_status st, const char* kind) { return tok_problem(st, kind, tr.tok); }

}  // namespace quenor
