// Fuzzes the graph-file utilities: repeated-edge removal (option 2),
// connected sampling (option 3) and the power-law edge-list conversion.
// Input: one byte choosing the tool, then the control file, a NUL byte, the
// data file "a", a NUL byte and the data file "b" (any part may be missing).
// Control files name files of the scratch directory only: an input with a
// '/' in a control-file word is skipped, so no output lands elsewhere.
#include <algorithm>
#include <climits>
#include <vector>

#include "core/run_context.h"
#include "core/token_reader.h"
#include "fuzz_common.h"
#include "io/utilities.h"

using namespace quenor;

namespace {

struct part {
    const uint8_t* data;
    size_t size;
};

// Splits at the next NUL byte (the rest when there is none).
part next_part(const uint8_t*& p, const uint8_t* end) {
    const uint8_t* b = p;
    while (p < end && *p) ++p;
    part r{b, (size_t)(p - b)};
    if (p < end) ++p;
    return r;
}

std::vector<std::string> words_of(part t) {
    std::vector<std::string> out;
    for (size_t i = 0; i < t.size;) {
        if (fuzz_space(t.data[i])) {
            ++i;
            continue;
        }
        size_t b = i;
        while (i < t.size && !fuzz_space(t.data[i])) ++i;
        out.emplace_back((const char*)t.data + b, i - b);
    }
    return out;
}

// Large graphs only cost memory and time; the readers' logic is the same.
bool small_counts(const std::vector<std::string>& words, size_t first_n) {
    for (size_t i = 0; i < words.size() && i < first_n; ++i) {
        int v;
        const std::string& w = words[i];
        if (parse_int_token(w.data(), w.data() + w.size(), v) == TOK_OK && v > 20000) return false;
    }
    return true;
}

// One line "%i  %i\n" exactly; advances p past it.
bool pair_line(const char*& p, long long& a, long long& b) {
    long long* out[] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        bool neg = *p == '-';
        if (neg) ++p;
        if (!(*p >= '0' && *p <= '9') || (*p == '0' && p[1] >= '0' && p[1] <= '9')) return false;
        long long v = 0;
        while (*p >= '0' && *p <= '9' && v < (1LL << 40)) v = v * 10 + (*p++ - '0');
        *out[k] = neg ? -v : v;
        if (k == 0 && !(p[0] == ' ' && p[1] == ' ')) return false;
        p += k == 0 ? 2 : 0;
    }
    return *p++ == '\n';
}

// An output of a completed run must be a whole graph data file: the header
// "n  m", then exactly m lines "u  v" (ids below n unless the conversion
// copied them unchecked), and for option 2 no edge twice.
void check_output(const std::string& path, int tool) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    std::fclose(f);
    const char* p = text.c_str();
    long long n, m, u, v;
    FUZZ_CHECK(pair_line(p, n, m) && n >= 0 && m >= 0);
    std::vector<std::pair<long long, long long>> seen;
    for (long long i = 0; i < m; ++i) {
        FUZZ_CHECK(pair_line(p, u, v));
        if (tool != 2) FUZZ_CHECK(u >= 0 && u < n && v >= 0 && v < n);
        if (tool == 0) seen.emplace_back(u, v);
    }
    FUZZ_CHECK(p == text.c_str() + text.size());
    std::sort(seen.begin(), seen.end());
    FUZZ_CHECK(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int tool = data[0] % 3;
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    part ctl = next_part(p, end), a = next_part(p, end), b{p, (size_t)(end - p)};

    std::vector<std::string> words = words_of(ctl);
    for (const std::string& w : words)
        if (w.find('/') != std::string::npos) return 0;
    // Node counts: the first word of each data file, and every word of the
    // control file (a case may name the control file itself as its input).
    if (!small_counts(words_of(a), 1) || !small_counts(words_of(b), 1)) return 0;
    if (!small_counts(words, words.size())) return 0;

    fuzz_clear_dir();
    static const char* const CONTROL[] = {"remove_multiple_edges_config.txt", "sample_graph_config.txt",
                                          "power_law_graph_config.txt"};
    fuzz_write(CONTROL[tool], ctl.data, ctl.size);
    fuzz_write("a", a.data, a.size);
    fuzz_write("b", b.data, b.size);
    // A fresh run per input: sampling draws from the default generator.
    run_context ctx(1);
    try {
        if (tool == 0) dedupe_edge_list(ctx);
        else if (tool == 1) write_graph_samples(ctx);
        else convert_power_law_list(ctx);
    } catch (const quenor::error& e) {
        fuzz_rejection(e);
        return 0;
    }
    // Every case completed: each output word names a whole graph data file.
    const size_t per_case[] = {4, 8, 6};
    const size_t k = per_case[tool];
    for (size_t i = k - 1; i < words.size(); i += k) check_output(words[i], tool);
    return 0;
}
