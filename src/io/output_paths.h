// Whether the files a run reads and writes are distinct. Two names are the
// same file when they reach one existing file (the same device and inode,
// whatever the links and spellings on the way) or, for a file not created
// yet, when they give the same name in the same directory (the directory's
// resolved path). An output that is one of the inputs would destroy it; two
// outputs that are one file would leave only the last. "-" is the standard
// stream (input or output) and is compared as the file it is redirected
// from or to. Devices and pipes (/dev/null, say) hold no data to lose and
// are not compared.
#pragma once
#include <string>
#include <vector>

namespace quenor {

struct run_file {
    std::string label;  // how messages name it: "--json", "the graph file"
    std::string path;
    bool output = true;
};

// Throws "<program>: <label a> "<path a>" and <label b> "<path b>" are the
// same file; ..." for the first pair of files that are one, an output among
// them (two inputs may well be one file); nothing otherwise.
void check_distinct_files(const char* program, const std::vector<run_file>& files);

// The same for many outputs that are distinct by construction (a sweep's
// run folders): each output against each input only.
void check_inputs_kept(const char* program, const std::vector<run_file>& inputs, const std::vector<run_file>& outputs);

// Whether two paths name the same file, as check_distinct_files compares them.
bool same_file(const std::string& a, const std::string& b);

}  // namespace quenor
