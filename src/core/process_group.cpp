#include "core/process_group.h"

#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace quenor {

namespace {

class one_process final : public process_group {
public:
    int rank() const override { return 0; }
    int size() const override { return 1; }
    void all_gather(char*, const uint64_t*) override {}
    std::string agree(const std::string& failure) override { return failure; }
};

}  // namespace

process_group& single_process() {
    static one_process one;  // stateless
    return one;
}

std::vector<uint64_t> gather_values(process_group& group, uint64_t mine) {
    const int ranks = group.size();
    std::vector<uint64_t> all((size_t)ranks, 0);
    all[(size_t)group.rank()] = mine;
    std::vector<uint64_t> offsets((size_t)ranks + 1);
    for (int r = 0; r <= ranks; ++r) offsets[(size_t)r] = (uint64_t)r * sizeof(uint64_t);
    group.all_gather(reinterpret_cast<char*>(all.data()), offsets.data());
    return all;
}

std::vector<char> gather_bytes(process_group& group, const std::vector<char>& mine, std::vector<uint64_t>& offsets) {
    const std::vector<uint64_t> sizes = gather_values(group, mine.size());
    offsets.assign(sizes.size() + 1, 0);
    for (size_t r = 0; r < sizes.size(); ++r) offsets[r + 1] = offsets[r] + sizes[r];
    std::vector<char> all((size_t)offsets.back());
    if (!mine.empty()) std::memcpy(all.data() + offsets[(size_t)group.rank()], mine.data(), mine.size());
    group.all_gather(all.data(), offsets.data());
    return all;
}

void check_same_input(process_group& group, const std::string& label, uint64_t bytes, uint32_t crc) {
    if (group.size() == 1) return;
    const std::vector<uint64_t> size = gather_values(group, bytes);
    const std::vector<uint64_t> sum = gather_values(group, crc);
    for (int r = 1; r < group.size(); ++r) {
        if (size[(size_t)r] == size[0] && sum[(size_t)r] == sum[0]) continue;
        char text[256];
        std::snprintf(text, sizeof text,
                      ": rank 0 read %llu bytes with CRC-32 %08x, rank %d %llu bytes with CRC-32 %08x; every rank "
                      "must read the same input.\n",
                      (unsigned long long)size[0], (unsigned)sum[0], r, (unsigned long long)size[(size_t)r],
                      (unsigned)sum[(size_t)r]);
        throw agreed_error(label + text);
    }
}

void check_same_input(process_group& group, const std::string& label, const void* data, size_t bytes) {
    if (group.size() == 1) return;
    uLong crc = crc32(0L, Z_NULL, 0);
    const Bytef* p = static_cast<const Bytef*>(data);
    for (size_t left = bytes; left > 0;) {
        const uInt n = (uInt)std::min<size_t>(left, 1u << 30);
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    check_same_input(group, label, (uint64_t)bytes, (uint32_t)crc);
}

}  // namespace quenor
