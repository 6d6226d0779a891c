// quenor-select: runs one selection algorithm on a graph under a model and
// reports the seeds it chose, the spread it estimated and a run record.
#include "cli/front_end.h"
#include "cli/select_command.h"

int main(int argc, char** argv) {
    quenor::job processes(argc, argv);
    return processes.run([&] { return quenor::run_select(quenor::builtin_algorithms(), processes, argc, argv); });
}
