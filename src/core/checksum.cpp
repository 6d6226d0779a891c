#include "core/checksum.h"

namespace quenor {

uint32_t repeated_float_crc32(float value, uint64_t count) {
    // Square and multiply: `run` is the CRC of `run_bytes` bytes of copies,
    // doubled at each bit of the count; the set bits' runs are appended.
    uLong run = crc32(0L, reinterpret_cast<const Bytef*>(&value), sizeof value), all = crc32(0L, Z_NULL, 0);
    uint64_t run_bytes = sizeof value;
    for (uint64_t left = count; left; left >>= 1) {
        if (left & 1) all = crc32_combine(all, run, (z_off_t)run_bytes);
        if (left > 1) {
            run = crc32_combine(run, run, (z_off_t)run_bytes);
            run_bytes *= 2;
        }
    }
    return (uint32_t)all;
}

}  // namespace quenor
