// The processes of one research run: the ranks of an MPI job in the
// distributed build (-DQUENOR_MPI=ON), this process alone otherwise. Every
// rank runs the whole front end on its own copy of the graph; the work
// items split over the ranks meet in the run context's process group.
// Rank 0 alone writes outputs: the others' standard output and error are
// muted once the job starts.
#pragma once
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

    // Runs a step that may fail differently on each rank (loading the
    // graph, reading the seeds) and makes every rank agree: when one fails,
    // every rank throws the lowest failing rank's message, which names it.
    void agreed(const std::function<void()>& step);
    // Runs a step in which the ranks meet. A rank that fails inside one
    // cannot tell the others, which would wait forever: it prints its
    // message, naming itself, and ends the whole job with status 1.
    void together(const std::function<void()>& step);

private:
    process_group* group_;
    int saved_stderr_ = -1;  // a muted rank's own standard error
};

}  // namespace quenor
