// CRC-32 (zlib's) of a sequence of 4-byte floats given by position, the
// checksum a record gives of a run's edge values.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/run_context.h"

namespace quenor {

// The CRC-32 of the bytes of value(0), ..., value(count - 1), in pieces on
// ctx's threads combined in order: a pass over the values, not a copy.
template <class F>
uint32_t floats_crc32(run_context& ctx, uint64_t count, F value) {
    const uint64_t piece = 1u << 20, pieces = (count + piece - 1) / piece;
    std::vector<uLong> crc((size_t)pieces);
    ctx.parallel_for((int)pieces, [&](int i, int) {
        const uint64_t b = (uint64_t)i * piece, e = std::min(count, b + piece);
        float block[4096];
        uLong c = crc32(0L, Z_NULL, 0);
        for (uint64_t at = b; at < e;) {
            size_t k = 0;
            for (; k < 4096 && at < e; ++k, ++at) block[k] = value(at);
            c = crc32_z(c, reinterpret_cast<const Bytef*>(block), k * sizeof(float));
        }
        crc[(size_t)i] = c;
    });
    uLong all = crc32(0L, Z_NULL, 0);
    for (uint64_t i = 0; i < pieces; ++i)
        all = crc32_combine(all, crc[(size_t)i], (z_off_t)((std::min(count, (i + 1) * piece) - i * piece) * sizeof(float)));
    return (uint32_t)all;
}

// The same of `count` copies of one value, in O(log count) combines.
uint32_t repeated_float_crc32(float value, uint64_t count);

}  // namespace quenor
