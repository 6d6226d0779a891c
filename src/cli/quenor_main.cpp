#include "cli/command_line.h"
#include "cli/front_end.h"

int main(int argc, char** argv) { return quenor::run_front_end(quenor::run_command_line, argc, argv); }
