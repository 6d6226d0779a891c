#include "io/graph_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace quenor {

graph_input::graph_input(const std::string& path) : path_(path), name_(path == "-" ? "(standard input)" : path) {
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
    char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int err = errno;
            if (fd != 0) ::close(fd);
            fail("cannot read %s: %s.\n", name_.c_str(), std::strerror(err));
        }
        if (got == 0) break;
        bytes_.append(block, (size_t)got);
    }
    if (fd != 0) ::close(fd);
}

}  // namespace quenor
