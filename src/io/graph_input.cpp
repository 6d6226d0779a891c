#include "io/graph_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "core/run_context.h"
#include "core/token_reader.h"
#include "io/binary_store.h"

namespace quenor {

graph_input::graph_input(const std::string& path, const run_context* ctx)
    : path_(path), name_(path == "-" ? "(standard input)" : path) {
    int fd = 0;
    if (path != "-") {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) fail("cannot open %s: %s.\n", path.c_str(), std::strerror(errno));
        struct stat st;
        if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            ::close(fd);  // read by its path; a directory is told by the reader
            return;
        }
    }
    buffered_ = true;
    text_run_check check;
    uint64_t admitted = 0;                // bytes taken when the room was last asked
    const uint64_t ADMIT_STEP = 64u << 20;
    bool gzip = false;
    int err = 0;
    try {
        err = read_to_end(fd, [&](const char* block, size_t got) {
            if (bytes_.empty()) gzip = got >= 2 && (unsigned char)block[0] == 0x1f && (unsigned char)block[1] == 0x8b;
            if (!gzip) check.feed(block, got, name_);
            if (bytes_.size() + got > admitted + ADMIT_STEP) {
                // The copy grows by doubling: its next step needs as much again.
                if (ctx) admit(*ctx, bytes_.size() + got, "reading " + name_);
                admitted = bytes_.size() + got;
            }
            const bool head = bytes_.size() < sizeof STORE_MAGIC;
            bytes_.append(block, got);
            if (head && bytes_.size() >= sizeof STORE_MAGIC &&
                looks_like_store((const unsigned char*)bytes_.data(), bytes_.size()))
                fail("%s: a graph store is read in place, from a regular file; give its path, not a pipe or standard "
                     "input.\n",
                     name_.c_str());
        });
    } catch (...) {
        if (fd != 0) ::close(fd);
        throw;
    }
    if (fd != 0) ::close(fd);
    if (err != 0) fail("cannot read %s: %s.\n", name_.c_str(), std::strerror(err));
}

bool read_bounded_line(std::FILE* f, std::string& line, size_t limit, const std::string& name, long long line_no) {
    line.clear();
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n') {
        if (line.size() >= limit)
            fail("%s:%lld: the line is longer than %zu MiB (reading stopped there).\n", name.c_str(), line_no,
                 limit >> 20);
        line.push_back((char)c);
    }
    return c != EOF || !line.empty();
}

}  // namespace quenor
