#include "cli/run_files.h"

#include <cstdio>

#include "core/errors.h"
#include "io/safe_output.h"
#include "models/evaluation.h"

namespace quenor {

void check_run_files(const char* program, const run_request& r, const research_outputs& o, std::vector<run_file> more) {
    std::vector<run_file> files = {{"--graph", r.graph_path, false}};
    if (!o.json_path.empty()) files.push_back({"--json", o.json_path, true});
    if (!o.export_probabilities.empty())
        files.push_back({"--export-probabilities", o.export_probabilities, true});
    for (run_file& f : more)
        if (!f.path.empty()) files.push_back(std::move(f));
    check_distinct_files(program, files);
}

void run_outputs::open(const std::string& key, const std::string& path) {
    if (path.empty()) return;
    safe_output* file = nullptr;
    if (path != "-") try {
            file = &files_.add(path);
        } catch (const error& e) {
            fail("%s: %s: %s", program_, key.c_str(), e.what());
        }
    outputs_.push_back(output{key, file, std::string()});
}

void run_outputs::set(const std::string& key, const std::string& text) {
    for (output& o : outputs_)
        if (o.key == key) o.text = text;
}

void run_outputs::commit() {
    for (const output& o : outputs_)
        if (!o.file) std::fputs(o.text.c_str(), stdout);
    check_standard_output(program_);
    for (output& o : outputs_)
        if (o.file) so_write(*o.file, o.text);
    try {
        files_.commit();
    } catch (const error& e) {
        fail("%s: %s", program_, e.what());
    }
}


uint32_t export_edge_values(run_context& ctx, const problem& g, const research_outputs& o) {
    if (!o.export_probabilities.empty()) write_text_file(o.export_probabilities, edge_values_text(g));
    return edge_values_crc32(ctx, g);
}


void write_text_file(const std::string& path, const std::string& text) {
    safe_output so;
    if (!so_open(so, path)) fail("Cannot write %s.\n", path.c_str());
    so_write(so, text);
    so_commit(so);
}


}  // namespace quenor
