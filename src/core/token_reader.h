// Whitespace-separated tokens of a whole text file, read the way the C
// library's "%i", "%s", "%f" and "%lf" conversions read them, but strict: a
// number must be the whole token. Tracks line numbers for error messages.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace quenor {

// The most bytes a text input holds with no blank or line end (16 MiB): an
// id or a value takes a few. A character device (/dev/zero) or binary data
// given as text stops there, rather than filling the memory.
constexpr size_t MAX_TEXT_RUN = size_t(16) << 20;

// Fed a text piece by piece as it is read (from a device or a pipe), throws
// "<name>: 16 MiB without a blank or a line end: not a text Quenor reads
// (reading stopped there)." at the first run longer than MAX_TEXT_RUN.
struct text_run_check {
    size_t run = 0;
    void feed(const char* p, size_t n, const std::string& name);
};

// Reads fd to its end in blocks of 64 KiB, each given to take(block, bytes)
// as it arrives; a read interrupted by a signal is retried. 0 at the end of
// the input, else the errno of the read that failed.
template <class F>
int read_to_end(int fd, F take) {
    char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        take(block, (size_t)got);
    }
}

enum tok_status { TOK_OK, TOK_EOF, TOK_MALFORMED, TOK_RANGE };

struct token_reader {
    std::string path;       // as given, for messages
    std::vector<char> data; // file content followed by a NUL
    const char* p = nullptr;
    const char* end = nullptr;
    uint64_t line = 1;      // line of the current position
    uint64_t tok_line = 1;  // line where the last token started
    std::string tok;        // text of the last token read (for messages)
};

// Loads the file; false when it cannot be opened or read.
bool tr_open(token_reader& tr, const std::string& path);

// "%i": optional sign, then 0x/0X hexadecimal, leading 0 octal, else decimal.
tok_status tr_int(token_reader& tr, int& out);
// "%s": one word.
tok_status tr_word(token_reader& tr, std::string& out);
// "%lf" and "%f".
tok_status tr_double(token_reader& tr, double& out);
tok_status tr_float(token_reader& tr, float& out);

// A "%i" token alone (the whole string must be one integer).
tok_status parse_int_token(const char* b, const char* e, int& out);

// "what" for a failed read, e.g. "malformed integer \"12abc\"".
std::string tok_problem(const token_reader& tr, tok_status st, const char* kind);
// The same for a token given as its text.
std::string tok_problem(tok_status st, const char* kind, const std::string& tok);
// A token as messages quote it: control bytes and bytes past ASCII as \xHH.
std::string shown_token(const std::string& tok);

}  // namespace quenor
