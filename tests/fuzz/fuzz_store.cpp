// Fuzzes the binary graph store's opening: any bytes as a store file, its
// checksums checked or not (the first byte chooses; then the file). A store
// that opens must be one the engine can read without a fault: offsets from
// 0 to m never decreasing, ids below n, the reverse rows the forward ones,
// the file order a permutation.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/run_context.h"
#include "fuzz_common.h"
#include "io/binary_store.h"

using namespace quenor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    fuzz_write("s.qs", data + 1, size - 1);
    run_context ctx(2);
    try {
        const binary_store s(ctx, "s.qs", binary_store::open_options{(data[0] & 1) != 0});
        const uint64_t n = s.n(), m = s.m();
        FUZZ_CHECK(s.fwd_off(0) == 0 && s.fwd_off(n) == m && s.rev_off(0) == 0 && s.rev_off(n) == m);
        std::vector<std::pair<uint32_t, uint32_t>> fwd, rev;
        for (uint64_t u = 0; u < n && fwd.size() <= (1u << 20); ++u) {
            FUZZ_CHECK(s.fwd_off(u) <= s.fwd_off(u + 1) && s.rev_off(u) <= s.rev_off(u + 1));
            for (uint64_t e = s.fwd_off(u); e < s.fwd_off(u + 1); ++e) {
                FUZZ_CHECK(s.fwd_ids()[e] < n);
                fwd.push_back({(uint32_t)u, s.fwd_ids()[e]});
            }
            for (uint64_t e = s.rev_off(u); e < s.rev_off(u + 1); ++e) {
                FUZZ_CHECK(s.rev_ids()[e] < n);
                rev.push_back({s.rev_ids()[e], (uint32_t)u});
            }
        }
        std::sort(fwd.begin(), fwd.end());
        std::sort(rev.begin(), rev.end());
        FUZZ_CHECK(fwd == rev);
        if (s.order()) {
            std::vector<bool> seen(m, false);
            for (uint64_t k = 0; k < m; ++k) {
                FUZZ_CHECK(s.order()[k] < m && !seen[s.order()[k]]);
                seen[s.order()[k]] = true;
            }
        }
    } catch (const error& e) {
        fuzz_rejection(e);
    }
    fuzz_clear_dir();
    return 0;
}
