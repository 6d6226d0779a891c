// The job of the build without MPI: this process alone.
#include "dist/job.h"

namespace quenor {

job::job(int&, char**&) : group_(&single_process()) {}
job::~job() = default;

bool job::distributed() { return false; }

void job::agreed(const std::function<void()>& step) { step(); }
void job::together(const std::function<void()>& step) { step(); }

}  // namespace quenor
