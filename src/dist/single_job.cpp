// The job of the build without MPI: this process alone.
#include "dist/job.h"

#include "core/errors.h"


namespace quenor {

job::job(int&, char**&) : group_(&single_process()) {}
job::~job() = default;

bool job::distributed() { return false; }

int job::run(const std::function<int()>& body) { return run_reporting_failures(body); }

void job::end_job(const std::exception_ptr& failure) { std::rethrow_exception(failure); }

void job::agreed(const std::function<void()>& step) { step(); }
void job::together(const std::function<void()>& step) { step(); }

}  // namespace quenor
