// What a run may still hold, and the admission of a step that needs more:
// before a run allocates its large arrays it says what they take, and a
// step that cannot fit stops at once with a message naming its need and the
// room there is, rather than being killed by the kernel halfway.
#pragma once
#include <cstdint>
#include <string>

namespace quenor {

class run_context;

// The room a process has, and what bounds it: the memory the system has
// available (MemAvailable, a cgroup's limit less its use), the address-space
// limit (RLIMIT_AS) less what the process maps, and a run's own cap
// (--max-memory) less what it holds, whichever is least.
struct memory_room {
    uint64_t bytes = 0;
    std::string bound;  // "available memory", "the address-space limit", "--max-memory"
};
memory_room room_for(uint64_t max_memory);

// The memory the process holds now (resident set) and maps (address space).
uint64_t resident_bytes();
uint64_t mapped_bytes();

// Refuses `step` (what it is, as the message names it: "the model state of
// lt", "ris's RR sets") when `need` bytes do not fit in the room of ctx's
// run: "<step> needs about <need>; <bound> leaves <room>." Nothing otherwise.
void admit(const run_context& ctx, uint64_t need, const std::string& step);

// Bytes as messages give them: "1.5 GiB", "640 MiB", "12 KiB", "800 bytes".
std::string shown_bytes(uint64_t bytes);

// A byte count as --max-memory takes it: digits with an optional K, M, G or
// T (powers of 1024); false when the text is none.
bool parse_bytes(const std::string& text, uint64_t& bytes);

}  // namespace quenor
