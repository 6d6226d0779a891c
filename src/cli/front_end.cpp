#include "cli/front_end.h"


#include "core/errors.h"

namespace quenor {

int run_front_end(int (*body)(int, char**), int argc, char** argv) {
    return run_front_end([&] { return body(argc, argv); });
}

int run_front_end(const std::function<int()>& body) { return run_reporting_failures(body); }

void check_file_arguments(const char* program, const std::vector<const char*>& given,
                          const std::vector<std::string>& names, const char* help) {
    if (given.size() > names.size())
        fail("%s: \"%s\" is one argument too many: it takes %zu files (see %s).\n", program, given[names.size()],
             names.size(), help);
    if (given.size() == names.size()) return;
    std::string missing;
    for (size_t i = given.size(); i < names.size(); ++i)
        missing += (i == given.size() ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    fail("%s: %s %s missing (see %s).\n", program, missing.c_str(), names.size() - given.size() == 1 ? "is" : "are",
         help);
}

}  // namespace quenor
