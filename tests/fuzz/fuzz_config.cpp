// Fuzzes the run configuration reader: the input is "config.txt". Whatever
// it holds, read_config either returns the eight values or rejects the file
// with the message that an independent reading (strtol and strtod on each
// whitespace-separated token) predicts.
#include <cerrno>
#include <climits>
#include <vector>

#include "io/config.h"
#include "fuzz_common.h"

using namespace quenor;

namespace {

struct token {
    std::string text;
    unsigned long long line;
};

std::vector<token> tokens_of(const uint8_t* data, size_t size) {
    std::vector<token> out;
    unsigned long long line = 1;
    for (size_t i = 0; i < size;) {
        if (fuzz_space(data[i])) {
            line += data[i++] == '\n';
            continue;
        }
        size_t b = i;
        while (i < size && !fuzz_space(data[i])) ++i;
        out.push_back({std::string((const char*)data + b, i - b), line});
    }
    return out;
}

// "%i" of one whole token, as the C library reads it.
enum { INT_OK, INT_BAD, INT_RANGE };
int c_int(const std::string& t, int& out) {
    if (t.empty() || t.find('\0') != std::string::npos || fuzz_space((uint8_t)t[0])) return INT_BAD;
    // strtol skips white space and accepts "0x" before a sign-less hex
    // number only after the sign; both already hold for a token.
    if (t[0] != '+' && t[0] != '-' && !(t[0] >= '0' && t[0] <= '9')) return INT_BAD;
    const char* s = t.c_str();
    size_t digits = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (digits >= t.size() || !(t[digits] >= '0' && t[digits] <= '9')) return INT_BAD;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 0);
    if (end != s + t.size()) return INT_BAD;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return INT_RANGE;
    out = (int)v;
    return INT_OK;
}

// Tokens in messages show control bytes as \xHH.
std::string shown(const std::string& t) {
    std::string s;
    char buf[8];
    for (unsigned char c : t) {
        if (c < 0x20 || c >= 0x7f) std::snprintf(buf, sizeof buf, "\\x%02X", c), s += buf;
        else s += (char)c;
    }
    return s;
}

std::string expected_rejection(const std::vector<token>& toks, config_t& want) {
    static const char* fields[] = {"node_n", "edge_n", "J", "sample_n", "ratio", "alg", "model"};
    int* slots[] = {&want.node_n, &want.edge_n, &want.J, &want.sample_n, nullptr, &want.alg, &want.model};
    auto at = [&](size_t i) { return std::to_string(toks[i].line); };
    if (toks.empty()) return "config.txt: line 1: graph file: missing graph file path.\n";
    want.g_file = toks[0].text;
    for (size_t f = 0; f < 7; ++f) {
        const size_t i = f + 1;
        const bool real = slots[f] == nullptr;
        const std::string head = "config.txt: line ";
        if (i >= toks.size())
            return head + at(toks.size() - 1) + ": " + fields[f] + ": missing " + (real ? "number" : "integer") + ".\n";
        const std::string& t = toks[i].text;
        if (real) {
            const char* s = t.c_str();
            char* end = nullptr;
            double v = std::strtod(s, &end);
            if (end != s + t.size()) return head + at(i) + ": ratio: malformed number \"" + shown(t) + "\".\n";
            want.ratio = v;
            continue;
        }
        int st = c_int(t, *slots[f]);
        if (st == INT_BAD) return head + at(i) + ": " + fields[f] + ": malformed integer \"" + shown(t) + "\".\n";
        if (st == INT_RANGE) return head + at(i) + ": " + fields[f] + ": integer \"" + shown(t) + "\" is out of range.\n";
    }
    if (want.node_n < 0) return "config.txt: node_n is " + std::to_string(want.node_n) + "; it must not be negative.\n";
    if (want.edge_n < 0) return "config.txt: edge_n is " + std::to_string(want.edge_n) + "; it must not be negative.\n";
    if (want.sample_n < 1)
        return "config.txt: sample_n is " + std::to_string(want.sample_n) + "; it must be at least 1.\n";
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write("config.txt", data, size);
    config_t want{};
    const std::string expect = expected_rejection(tokens_of(data, size), want);
    try {
        const config_t c = read_config();
        FUZZ_CHECK(expect.empty());
        FUZZ_CHECK(c.g_file == want.g_file);
        FUZZ_CHECK(c.node_n == want.node_n && c.edge_n == want.edge_n);
        FUZZ_CHECK(c.J == want.J && c.sample_n == want.sample_n);
        FUZZ_CHECK(c.ratio == want.ratio || (c.ratio != c.ratio && want.ratio != want.ratio));
        FUZZ_CHECK(c.alg == want.alg && c.model == want.model);
    } catch (const quenor::error& e) {
        const std::string got = fuzz_rejection(e);
        if (got != expect) {
            std::fprintf(stderr, "got      %s\nexpected %s\n", got.c_str(), expect.c_str());
            fuzz_fail("rejection message");
        }
    }
    return 0;
}
