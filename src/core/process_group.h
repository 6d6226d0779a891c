// The processes a run is spread over (the ranks of an MPI job, say). Work
// whose items have a known place in the random stream is split into blocks
// of items, each run by one rank, and the blocks' results are gathered back
// on every rank, so every rank continues with the results a single process
// would have. The default is a single process, for which a
// gather and an agreement are nothing; the front end of a distributed build
// provides the real one. The library never depends on how ranks talk.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"

namespace quenor {

// A failure that every rank of a group throws alike, after they agreed on it
// (so no rank is left waiting for the others): the front end tells it once
// and every rank ends normally with status 1.
class agreed_error : public error {
public:
    using error::error;
};

class process_group {
public:
    virtual ~process_group() = default;
    virtual int rank() const = 0;
    virtual int size() const = 0;
    // Collective: block r of buffer is bytes [offsets[r], offsets[r+1]), which
    // rank r has filled; afterwards every rank holds every block. Every rank
    // passes the same offsets (size() + 1 of them).
    virtual void all_gather(char* buffer, const uint64_t* offsets) = 0;
    // Collective: each rank gives "" or the message of its failure; every
    // rank gets the message of the lowest failing rank ("rank r of R: "
    // first when there are several ranks), "" when none failed.
    virtual std::string agree(const std::string& failure) = 0;
};

// The one-process group (stateless, shared by every run).
process_group& single_process();

// Where rank r's block starts when `items` are cut into one contiguous block
// per rank of `ranks` (it ends where rank r + 1's starts).
inline uint64_t block_begin(uint64_t items, int rank, int ranks) {
    return (uint64_t)((unsigned __int128)items * (unsigned)rank / (unsigned)ranks);
}

// Collective: every rank's `mine`, in rank order.
std::vector<uint64_t> gather_values(process_group& group, uint64_t mine);
// Collective: every rank's bytes, concatenated in rank order; offsets (size()
// + 1 entries) gives where each rank's bytes are.
std::vector<char> gather_bytes(process_group& group, const std::vector<char>& mine, std::vector<uint64_t>& offsets);

// Collective: checks that every rank read the same input (a file each rank
// reads itself, such as a seed file, or values it derived from one), given
// its size in bytes and its CRC-32; throws the same agreed_error on every
// rank when one differs from rank 0: "<label>: rank 0 read N bytes with
// CRC-32 X, rank r M bytes with CRC-32 Y; every rank must read the same
// input." Nothing to do for one process.
void check_same_input(process_group& group, const std::string& label, uint64_t bytes, uint32_t crc);
// The same for bytes in memory (the CRC-32 is computed here).
void check_same_input(process_group& group, const std::string& label, const void* data, size_t bytes);

}  // namespace quenor
