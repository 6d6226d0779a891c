// Output files that never destroy data: a file is written to a temporary file
// in the target's directory and moved over the target only when it is
// complete. Until then the target keeps its old content, so a case that fails
// halfway, or one whose output names its own input, loses nothing. An output
// that is destroyed before it is committed (an error) removes its temporary
// file.
//
// A temporary file lives in a small per-process table while it exists, so
// that SIGINT, SIGTERM and SIGHUP remove it before the process ends with the
// signal (a handler is installed for those only where the default action
// stands). SIGKILL cannot be caught; the next run of the same command
// replaces the target it finds. A child made by fork() shares the table
// until it calls exec (which restores the default actions): commit or
// abandon outputs before forking.
#pragma once
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quenor {

struct safe_output {
    safe_output() = default;
    safe_output(const safe_output&) = delete;
    safe_output& operator=(const safe_output&) = delete;
    ~safe_output();

    std::string target;  // where the file ends up (symbolic links followed)
    std::string temp;    // the temporary file being written
    std::FILE* f = nullptr;
    int slot = -1;       // its entry in the table of live temporary files
    // Buffered text not yet handed to f.
    char buf[1 << 16];
    size_t len = 0;
};

// Creates the temporary file for `path`; false when the output cannot be
// opened (directory missing or not writable, target is a directory or not
// writable), in which case nothing was created.
bool so_open(safe_output& so, const std::string& path);

// Appends "%i  %i\n", the line format of graph data files.
void so_pair(safe_output& so, long long a, long long b);
// Appends text as it is.
void so_write(safe_output& so, const std::string& text);

// Flushes, closes and renames the file over its target; throws an error
// naming the target when the data cannot be written.
void so_commit(safe_output& so);

// Closes and removes the temporary file; the target stays as it was.
void so_abandon(safe_output& so);

// The two halves of so_commit: so_finish flushes and closes the file, false
// (with errno set) when its data could not all be written; so_rename then
// moves the temporary file over the target, false when it cannot.
bool so_finish(safe_output& so);
bool so_rename(safe_output& so);

// The outputs of one run, written as one: each goes to its temporary file,
// and commit() replaces the targets only once every one of them has been
// written in full. An error before then, or a set destroyed uncommitted,
// removes every temporary file and leaves every target as it was.
//
//     output_set outs;
//     safe_output& json = outs.add(json_path);   // throws "cannot write ..."
//     safe_output& seeds = outs.add(seeds_path);
//     so_write(json, ...); so_write(seeds, ...);
//     outs.commit();                              // throws "cannot write ..."
//
// The renames at the end are in the targets' own directories and do not
// fail in practice; should one fail, the targets before it are already
// replaced.
class output_set {
public:
    output_set() = default;
    output_set(const output_set&) = delete;
    output_set& operator=(const output_set&) = delete;
    ~output_set() { abandon(); }

    // Opens the output for path; throws "cannot write <path>." when it
    // cannot be opened (nothing of the set is written then either).
    safe_output& add(const std::string& path);
    // Writes every output out, then moves each over its target; throws
    // "cannot write <target>: <reason>." naming the first that failed, after
    // removing every temporary file.
    void commit();
    // Removes every temporary file.
    void abandon();

private:
    std::vector<std::unique_ptr<safe_output>> outputs_;
};

// While a run can end early with what it has: the first SIGINT or SIGTERM
// raises `flag` (a lock-free store, all the handler does) instead of ending
// the process, and a second one ends it at once, removing the temporary
// files as before. Installs the handlers where the default action stands
// (an ignored signal stays ignored). null: back to ending at the first.
void so_stop_on_signal(std::atomic<bool>* flag);
// The signal that raised the flag given last (0: none yet).
int so_stop_signal();

// Removes every live temporary file of the process at once; safe in a
// signal handler (a fault that ends the process with a message of its own).
void so_remove_temporaries();

// Flushes standard output and checks that everything written to it went
// out; throws "<program>: cannot write standard output: <reason>." when not
// (a full disk behind a redirection, a closed pipe).
void check_standard_output(const char* program);

}  // namespace quenor
