/*
 * Checks how text tokens become numbers, both straight from memory and through a reader opened on
 * a scratch file. Integer rows take both routes and must agree on status and value. The remaining
 * tests read a file token by token, so each expectation depends on the reads before it: status
 * first, then the line number or the message built from the reader's current token.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "test_util.h"
#include "core/token_reader.h"

namespace {

// The end comes from the string's size, so the token is passed as a half-open range.
tok_status parse(const std::string& s, int& out) { return parse_int_token(s.data(), s.data() + s.size(), out); }

// Reads one "%i" token from a file holding `text`, through the fast path too.
tok_status read_one(const std::string& text, int& out) {
    scratch_dir d;
    write_file(d.path / "t.txt", text);
    token_reader tr;
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(tr_open(tr, (d.path / "t.txt").string()));
    return tr_int(tr, out);
}

}  // namespace

// The prefix picks the base: 0x is hexadecimal, another leading 0 octal, anything else decimal. So
// "012" is 1*8 + 2 = 10, while "09" is malformed because 9 is no octal digit. The sign counts in
// the range check: octal 020000000000 is 2^31, out of range when positive but exactly INT_MIN when
// negated.
TEST(TokenReader, IntegerFormsOfPercentI) {
    struct row {
        const char* tok;
        tok_status st;
        int value;
    } rows[] = {
        {"0", TOK_OK, 0},
        {"-0", TOK_OK, 0},
        {"7", TOK_OK, 7},
        {"+7", TOK_OK, 7},
        {"-7", TOK_OK, -7},
        {"123456789", TOK_OK, 123456789},    // longest token of the fast path
        {"1234567890", TOK_OK, 1234567890},  // first past it
        {"2147483647", TOK_OK, INT_MAX},
        {"-2147483648", TOK_OK, INT_MIN},
        {"0x1f", TOK_OK, 31},
        {"0X1F", TOK_OK, 31},
        {"-0xaBc", TOK_OK, -2748},
        {"0x7fffffff", TOK_OK, INT_MAX},
        {"-0x80000000", TOK_OK, INT_MIN},
        {"0x0", TOK_OK, 0},
        {"012", TOK_OK, 10},
        {"00", TOK_OK, 0},
        {"-017777777777", TOK_OK, -2147483647},
        {"-020000000000", TOK_OK, INT_MIN},
        {"000000000000000000000000012", TOK_OK, 10},  // leading zeros never overflow
        {"09", TOK_MALFORMED, 0},
        {"08", TOK_MALFORMED, 0},
        {"12abc", TOK_MALFORMED, 0},
        {"1a", TOK_MALFORMED, 0},
        {"0x", TOK_MALFORMED, 0},
        {"-0x", TOK_MALFORMED, 0},
        {"0xg", TOK_MALFORMED, 0},
        {"0x-1", TOK_MALFORMED, 0},
        {"-", TOK_MALFORMED, 0},
        {"+", TOK_MALFORMED, 0},
        {"+-1", TOK_MALFORMED, 0},
        {"--1", TOK_MALFORMED, 0},
        {"1.0", TOK_MALFORMED, 0},
        {"1e3", TOK_MALFORMED, 0},
        {"abc", TOK_MALFORMED, 0},
        {"2147483648", TOK_RANGE, 0},
        {"-2147483649", TOK_RANGE, 0},
        {"0x80000000", TOK_RANGE, 0},
        {"020000000000", TOK_RANGE, 0},
        {"4294967296", TOK_RANGE, 0},  // would wrap to 0 in 32 bits
        {"4294967303", TOK_RANGE, 0},  // would wrap to 7
        {"99999999999999999999999999", TOK_RANGE, 0},
        {"-0xffffffffffffffffffff", TOK_RANGE, 0},
    };
    for (const row& r : rows) {
        // No row expects 12345, so a TOK_OK that leaves the output unwritten fails the value
        // checks below.
        int a = 12345, b = 12345;
        EXPECT_EQ(parse(r.tok, a), r.st) << r.tok;
        EXPECT_EQ(read_one(std::string(" \n") + r.tok + "\n", b), r.st) << r.tok;
        if (r.st == TOK_OK) {
            EXPECT_EQ(a, r.value) << r.tok;
            EXPECT_EQ(b, r.value) << r.tok;
        }
    }
}

TEST(TokenReader, LineNumbersAndMessages) {
    scratch_dir d;
    write_file(d.path / "t.txt", "first 1\n\n  0x10\r\n\t-3 \f 4\n\n12abc 5 half 99999999999");
    token_reader tr;
    ASSERT_TRUE(tr_open(tr, (d.path / "t.txt").string()));
    EXPECT_EQ(tr.path, (d.path / "t.txt").string());
    std::string w;
    int v = 0;
    double x = 0;
    ASSERT_EQ(tr_word(tr, w), TOK_OK);
    EXPECT_EQ(w, "first");
    EXPECT_EQ(tr.tok_line, 1u);
    struct step {
        int value;
        uint64_t line;
    } steps[] = {{1, 1}, {16, 3}, {-3, 4}, {4, 4}};
    for (const step& s : steps) {
        ASSERT_EQ(tr_int(tr, v), TOK_OK);
        EXPECT_EQ(v, s.value);
        EXPECT_EQ(tr.tok_line, s.line) << s.value;
    }
    // A malformed token is consumed whole: the next read returns 5, not the rest of "12abc".
    ASSERT_EQ(tr_int(tr, v), TOK_MALFORMED);
    EXPECT_EQ(tr.tok_line, 6u);
    // The message quotes the token just read, so it is checked before the next read.
    EXPECT_EQ(tok_problem(tr, TOK_MALFORMED, "vertex id"), "malformed vertex id \"12abc\"");
    ASSERT_EQ(tr_double(tr, x), TOK_OK);
    EXPECT_EQ(x, 5.0);
    ASSERT_EQ(tr_double(tr, x), TOK_MALFORMED);
    EXPECT_EQ(tok_problem(tr, TOK_MALFORMED, "number"), "malformed number \"half\"");
    ASSERT_EQ(tr_int(tr, v), TOK_RANGE);
    EXPECT_EQ(tok_problem(tr, TOK_RANGE, "integer"), "integer \"99999999999\" is out of range");
    // The end of input is a lasting state: a second read, of another kind, reports it again.
    EXPECT_EQ(tr_int(tr, v), TOK_EOF);
    EXPECT_EQ(tr_word(tr, w), TOK_EOF);
    EXPECT_EQ(tok_problem(tr, TOK_EOF, "edge count"), "missing edge count");
}

// The whole token must be a number, so "0.5x" fails despite its valid start. "0x1p3" is
// hexadecimal with a binary exponent, 1 * 2^3 = 8.
TEST(TokenReader, RealNumbersAsPercentLf) {
    struct row {
        const char* tok;
        tok_status st;
        double value;
    } rows[] = {
        {"0.5", TOK_OK, 0.5}, {"-2", TOK_OK, -2.0},    {".25", TOK_OK, 0.25},     {"5e-1", TOK_OK, 0.5},
        {"0x1p3", TOK_OK, 8.0}, {"half", TOK_MALFORMED, 0}, {"0.5x", TOK_MALFORMED, 0}, {"1,5", TOK_MALFORMED, 0},
        {"-", TOK_MALFORMED, 0},
    };
    for (const row& r : rows) {
        scratch_dir d;
        write_file(d.path / "t.txt", r.tok);
        token_reader tr;
        ASSERT_TRUE(tr_open(tr, (d.path / "t.txt").string()));
        double x = -99;
        EXPECT_EQ(tr_double(tr, x), r.st) << r.tok;
        if (r.st == TOK_OK) {
            EXPECT_EQ(x, r.value) << r.tok;
        }
    }
}

TEST(TokenReader, OpenFailsForMissingFilesAndDirectories) {
    scratch_dir d;
    token_reader tr;
    EXPECT_FALSE(tr_open(tr, (d.path / "missing").string()));
    // A directory exists, so a check for existence alone would not reject it.
    EXPECT_FALSE(tr_open(tr, d.path.string()));
}
