/*
 * Returns run_command_line's result as exit status; an uncaught std::bad_alloc gives status 1
 * instead.
 */
#include <cstdio>
#include <new>

#include "command_line.h"

int main(int argc, char** argv) {
    try {
        return run_command_line(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("Not enough memory for this run.\n", stderr);
        return 1;
    }
}
