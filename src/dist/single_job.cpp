// The job of the build without MPI: this process alone.
#include "dist/job.h"

#include <cstdio>
#include <new>

namespace quenor {

job::job(int&, char**&) : group_(&single_process()) {}
job::~job() = default;

bool job::distributed() { return false; }

int job::run(const std::function<int()>& body) {
    try {
        return body();
    } catch (const error& e) {
        std::fputs(e.what(), stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("Not enough memory for this run.\n", stderr);
    }
    return 1;
}

void job::end_job(const std::exception_ptr& failure) { std::rethrow_exception(failure); }

void job::agreed(const std::function<void()>& step) { step(); }
void job::together(const std::function<void()>& step) { step(); }

}  // namespace quenor
