// Shared by the fuzz targets: fatal errors come back as exceptions, inputs
// become files in a private scratch directory that is the working directory.
#pragma once
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors.h"

struct fuzz_fatal {
    std::string message;
};

// Every rejection must be a complete sentence: a full stop, then a newline
// (one message of the power-law conversion has no newline, as specified).
[[noreturn]] inline void fuzz_fatal_hook(const char* message) {
    std::string m = message;
    size_t n = m.size();
    bool ok = (n >= 2 && m[n - 2] == '.' && m[n - 1] == '\n') ||
              (m.rfind("Cannot open i_file/o_file for Case #", 0) == 0 && m[n - 1] == '.');
    if (!ok) {
        std::fprintf(stderr, "malformed fatal message: \"%s\"\n", message);
        std::abort();
    }
    throw fuzz_fatal{m};
}

[[noreturn]] inline void fuzz_fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
#define FUZZ_CHECK(c) ((c) ? (void)0 : fuzz_fail(#c))

// Makes a scratch directory (in memory where possible) the working directory
// and installs the hook.
inline void fuzz_setup() {
    fatal_hook = fuzz_fatal_hook;
    char tmpl[64];
    std::snprintf(tmpl, sizeof tmpl, "%s/quenor-fuzz-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
        std::perror("scratch directory");
        std::exit(2);
    }
    static std::string dir = tmpl;
    std::atexit([] {
        if (chdir("/") == 0) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
        }
    });
}

// Removes every file of the working directory (the targets never create
// subdirectories: paths with '/' are not used).
inline void fuzz_clear_dir() {
    DIR* d = opendir(".");
    if (!d) return;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlink(e->d_name);
    closedir(d);
}

inline void fuzz_write(const char* name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) fuzz_fail("cannot create an input file");
    if (size && std::fwrite(data, 1, size, f) != size) fuzz_fail("cannot write an input file");
    std::fclose(f);
}

inline bool fuzz_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
