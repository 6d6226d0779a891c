// Everything the research front ends share: the options (CLI11), the loaded
// problem and the run record (JSON). A file that needs only one part
// includes its own header instead.
#pragma once
#include "cli/research_options.h"
#include "cli/research_record.h"
#include "cli/research_run.h"
