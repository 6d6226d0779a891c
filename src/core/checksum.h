// CRC-32 (zlib's) computed in pieces on threads: of a sequence of 4-byte
// floats given by position (the checksum a record gives of a run's edge
// values) and, through crc32_in_pieces, of a store's sections.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/run_context.h"

namespace quenor {

// The CRC-32 of `len` bytes in pieces of `piece` bytes: crc_of(b, e) gives
// the CRC-32 of bytes [b, e) on one of ctx's threads, and the pieces' CRCs
// are combined in order (the result does not depend on the piece size).
template <class F>
uint32_t crc32_in_pieces(run_context& ctx, uint64_t len, uint64_t piece, F crc_of) {
    const uint64_t pieces = (len + piece - 1) / piece;
    std::vector<uLong> crc((size_t)pieces);
    ctx.parallel_for((int)pieces, [&](int i, int) {
        const uint64_t b = (uint64_t)i * piece;
        crc[(size_t)i] = crc_of(b, std::min(len, b + piece));
    });
    uLong all = crc32(0L, Z_NULL, 0);
    for (uint64_t i = 0; i < pieces; ++i)
        all = crc32_combine(all, crc[(size_t)i], (z_off_t)(std::min(len, (i + 1) * piece) - i * piece));
    return (uint32_t)all;
}

// The CRC-32 of the bytes of value(0), ..., value(count - 1), in pieces on
// ctx's threads: a pass over the values, not a copy.
template <class F>
uint32_t floats_crc32(run_context& ctx, uint64_t count, F value) {
    constexpr uint64_t bytes = sizeof(float);
    return crc32_in_pieces(ctx, count * bytes, (1u << 20) * bytes, [&](uint64_t b, uint64_t e) {
        float block[4096];
        uLong c = crc32(0L, Z_NULL, 0);
        for (uint64_t at = b / bytes, end = e / bytes; at < end;) {
            size_t k = 0;
            for (; k < 4096 && at < end; ++k, ++at) block[k] = value(at);
            c = crc32_z(c, reinterpret_cast<const Bytef*>(block), k * sizeof(float));
        }
        return c;
    });
}

// The same of `count` copies of one value, in O(log count) combines.
uint32_t repeated_float_crc32(float value, uint64_t count);

}  // namespace quenor
