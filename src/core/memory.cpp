#include "core/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/run_context.h"

namespace quenor {

namespace {

// A "Key:   N kB" line of a /proc file, in bytes; 0 when absent.
uint64_t proc_field(const char* file, const char* key) {
    std::ifstream in(file);
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(k, 0) == 0) return std::strtoull(line.c_str() + k.size(), nullptr, 10) * 1024u;
    return 0;
}

// A number in a file of its own (a cgroup's limit), or UINT64_MAX for "max"
// or none.
uint64_t file_number(const char* file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text.empty() || !std::isdigit((unsigned char)text[0])) return UINT64_MAX;
    return std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

uint64_t resident_bytes() { return proc_field("/proc/self/status", "VmRSS"); }
uint64_t mapped_bytes() { return proc_field("/proc/self/status", "VmSize"); }

memory_room room_for(uint64_t max_memory) {
    memory_room r;
    r.bytes = proc_field("/proc/meminfo", "MemAvailable");
    r.bound = "available memory";
    if (r.bytes == 0) r.bytes = UINT64_MAX;  // no /proc: nothing known
    const uint64_t limit = file_number("/sys/fs/cgroup/memory.max");
    if (limit != UINT64_MAX) {
        const uint64_t used = file_number("/sys/fs/cgroup/memory.current");
        const uint64_t left = used == UINT64_MAX || used > limit ? 0 : limit - used;
        if (left < r.bytes) r.bytes = left, r.bound = "the memory limit of the process's group";
    }
#ifndef QUENOR_SANITIZE  // a sanitizer maps far beyond what the run holds
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const uint64_t mapped = mapped_bytes();
        const uint64_t left = mapped > as.rlim_cur ? 0 : (uint64_t)as.rlim_cur - mapped;
        if (left < r.bytes) r.bytes = left, r.bound = "the address-space limit";
    }
#endif
    if (max_memory) {
        const uint64_t held = resident_bytes();
        const uint64_t left = held > max_memory ? 0 : max_memory - held;
        if (left < r.bytes) r.bytes = left, r.bound = "--max-memory";
    }
    return r;
}

std::string shown_bytes(uint64_t b) {
    char text[48];
    const double x = (double)b;
    if (b >= (1ull << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", x / (double)(1ull << 30));
    else if (b >= (1ull << 20))
        std::snprintf(text, sizeof text, "%.0f MiB", x / (double)(1ull << 20));
    else if (b >= (1ull << 10))
        std::snprintf(text, sizeof text, "%.0f KiB", x / 1024.0);
    else
        std::snprintf(text, sizeof text, "%llu bytes", (unsigned long long)b);
    return text;
}

void admit(const run_context& ctx, uint64_t need, const std::string& step) {
    if (need == 0) return;
    const memory_room room = room_for(ctx.max_memory);
    if (need <= room.bytes) return;
    fail("%s needs about %s; %s leaves %s.\n", step.c_str(), shown_bytes(need).c_str(), room.bound.c_str(),
         shown_bytes(room.bytes).c_str());
}

bool parse_bytes(const std::string& text, uint64_t& bytes) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit((unsigned char)text[digits])) ++digits;
    if (digits == 0 || digits > 19) return false;
    const std::string unit = text.substr(digits);
    int shift = 0;
    if (unit == "K" || unit == "k")
        shift = 10;
    else if (unit == "M" || unit == "m")
        shift = 20;
    else if (unit == "G" || unit == "g")
        shift = 30;
    else if (unit == "T" || unit == "t")
        shift = 40;
    else if (!unit.empty())
        return false;
    errno = 0;
    const unsigned long long v = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    if (errno == ERANGE || (shift && v > (UINT64_MAX >> shift))) return false;
    bytes = (uint64_t)v << shift;
    return true;
}

}  // namespace quenor
