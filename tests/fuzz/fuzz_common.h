// Shared by the fuzz targets: the check on rejection messages, and inputs
// that become files in a private scratch directory that is the working
// directory.
#pragma once
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"

[[noreturn]] inline void fuzz_fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
#define FUZZ_CHECK(c) ((c) ? (void)0 : fuzz_fail(#c))

// The text of a rejection, which must be a complete sentence: a full stop,
// then a newline (one message of the power-law conversion ends without the
// newline).
inline std::string fuzz_rejection(const quenor::error& e) {
    const std::string m = e.what();
    const size_t n = m.size();
    const bool ok = (n >= 2 && m[n - 2] == '.' && m[n - 1] == '\n') ||
                    (m.rfind("Cannot open i_file/o_file for Case #", 0) == 0 && m[n - 1] == '.');
    if (!ok) {
        std::fprintf(stderr, "malformed rejection message: \"%s\"\n", m.c_str());
        std::abort();
    }
    return m;
}

// Makes a scratch directory (in memory where possible) the working directory.
inline void fuzz_setup() {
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

// Every target starts in its own scratch directory (each target is one
// translation unit, so this definition is made once a program).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}
