// A synthetic R-MAT graph data file: n = m / 10 vertices (average out-degree
// 10), m edges drawn with the quadrant probabilities 0.57, 0.19, 0.19, 0.05,
// vertex ids shuffled so that the hubs are spread over the id range.
// Usage: rmat M OUTPUT [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct splitmix {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

char* put(char* p, uint32_t v) {
    char tmp[12];
    int k = 0;
    do tmp[k++] = (char)('0' + v % 10), v /= 10;
    while (v);
    while (k) *p++ = tmp[--k];
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rmat M OUTPUT [SEED]\n");
        return 2;
    }
    const uint64_t m = std::strtoull(argv[1], nullptr, 10);
    const uint32_t n = (uint32_t)(m / 10 ? m / 10 : 1);
    splitmix r{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1};
    int scale = 0;
    while ((1ULL << scale) < n) ++scale;
    std::vector<uint32_t> perm(n);
    for (uint32_t i = 0; i < n; ++i) perm[i] = i;
    for (uint32_t i = n; i > 1; --i) std::swap(perm[i - 1], perm[r.next() % i]);
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    std::fprintf(f, "%u %llu\n", n, (unsigned long long)m);
    std::vector<char> buf(1 << 22);
    char* p = buf.data();
    const uint64_t A = (uint64_t)(0.57 * 65536), B = (uint64_t)(0.76 * 65536), C = (uint64_t)(0.95 * 65536);
    for (uint64_t k = 0; k < m;) {
        uint32_t u = 0, v = 0;
        uint64_t bits = 0;
        int left = 0;
        for (int l = 0; l < scale; ++l) {
            if (left == 0) bits = r.next(), left = 4;
            const uint64_t x = bits & 0xffff;
            bits >>= 16, --left;
            u = u << 1 | (x >= B);
            v = v << 1 | ((x >= A && x < B) || x >= C);
        }
        if (u >= n || v >= n) continue;
        p = put(p, perm[u]);
        *p++ = ' ';
        p = put(p, perm[v]);
        *p++ = '\n';
        ++k;
        if (p - buf.data() > (long)buf.size() - 32) std::fwrite(buf.data(), 1, (size_t)(p - buf.data()), f), p = buf.data();
    }
    std::fwrite(buf.data(), 1, (size_t)(p - buf.data()), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
