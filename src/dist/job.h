// The processes of one research run: the ranks of an MPI job in the
// distributed build (-DQUENOR_MPI=ON), this process alone otherwise. Every
// rank runs the whole front end on its own copy of the graph; the work
// items split over the ranks meet in the run context's process group.
// Rank 0 alone writes outputs: the others' standard output and error are
// muted once the job starts.
#pragma once
#include <exception>
#include <functional>
#include <string>

#include "core/process_group.h"

namespace quenor {

class job {
public:
    // Joins the job started by mpirun (a plain start is a job of one).
    job(int& argc, char**& argv);
    ~job();
    job(const job&) = delete;
    job& operator=(const job&) = delete;

    process_group& processes() { return *group_; }
    int rank() const { return group_->rank(); }
    int size() const { return group_->size(); }
    bool writes_outputs() const { return group_->rank() == 0; }
    // Whether this is the distributed build (whose records say how many
    // processes ran).
    static bool distributed();

    // Runs the front end's whole body and gives its exit status; main is
    // `return processes.run([&] { return body(...); });`. An agreed_error
    // (what agreed() and check_same_input throw on every rank alike) is told
    // by rank 0 and every rank returns 1. Any other failure, a quenor::error
    // or running out of memory, on a rank of several, is one the others
    // cannot know of: they would wait for it in their next collective step
    // forever. It is told naming the rank ("rank r of R: Not enough memory
    // for this run.") and ends the whole job with status 1. In a job of one,
    // as run_front_end: the message and status 1.
    int run(const std::function<int()>& body);

    // Runs a step that may fail differently on each rank (loading the
    // graph, reading the seeds) and makes every rank agree: when one fails,
    // every rank throws (as agreed_error) the lowest failing rank's message,
    // which names it.
    void agreed(const std::function<void()>& step);
    // Runs a step in which the ranks meet. A rank that fails inside one
    // cannot tell the others, which would wait forever: it prints its
    // message, naming itself, and ends the whole job with status 1.
    void together(const std::function<void()>& step);

private:
    // Tells this rank's failure on its own standard error and ends the job.
    [[noreturn]] void end_job(const std::exception_ptr& failure);

    process_group* group_;
    int saved_stderr_ = -1;  // a muted rank's own standard error
};

}  // namespace quenor
