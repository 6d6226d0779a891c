#include "core/process_group.h"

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

}  // namespace quenor
