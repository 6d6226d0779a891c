#include "cli/evaluate_command.h"

#include <filesystem>
#include <memory>
#include <cstdio>
#include <sstream>

#include "runs/run.h"
#include "core/errors.h"
#include "io/graph_input.h"
#include "core/token_reader.h"

namespace quenor {

namespace {

// The graph a seed file names in its first line, as --seeds-out writes it:
// "# graph: crc32 XXXXXXXX, B bytes". Empty when the file has no such line.
struct named_graph {
    std::string crc32;
    unsigned long long bytes = 0;
    bool given = false;
};

named_graph graph_named_in(const std::string& line) {
    named_graph n;
    char crc[16] = {0};
    if (std::sscanf(line.c_str(), "# graph: crc32 %8[0-9a-f], %llu bytes", crc, &n.bytes) == 2)
        n.crc32 = crc, n.given = true;
    return n;
}

}  // namespace

void read_seed_ids(evaluate_command_line& line, uint32_t file_crc32, uint64_t file_bytes) {
    std::vector<std::pair<uint64_t, std::string>>& ids = line.request.seeds;  // with where each was given
    ids.clear();
    if (!line.seeds_file.empty()) {
        const std::string& path = line.seeds_file;
        std::FILE* file = stdin;
        if (path != "-") {
            std::error_code ec;
            if (std::filesystem::is_directory(path, ec))
                fail("--seeds: %s is a directory, not a file of seed ids.\n", path.c_str());
            file = std::fopen(path.c_str(), "r");
            if (!file) fail("--seeds: cannot open %s.\n", path.c_str());
        }
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file == stdin ? nullptr : file, std::fclose);
        const std::string name = path == "-" ? "(standard input)" : path;
        std::string text;
        for (int no = 1; read_bounded_line(file, text, MAX_TEXT_RUN, "--seeds: " + name, no); ++no) {
            if (no == 1) {
                // A UTF-8 byte-order mark, as editors write it, is no part of an id.
                if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
                const named_graph named = graph_named_in(text);
                if (named.given && (named.crc32 != hex32(file_crc32) || named.bytes != file_bytes))
                    std::fprintf(stderr,
                                 "warning: --seeds: %s was written for a graph with CRC-32 %s and %llu bytes; %s "
                                 "has CRC-32 %s and %llu bytes: the seeds may name other nodes.\n",
                                 name.c_str(), named.crc32.c_str(), named.bytes,
                                 line.request.common.graph_path.c_str(), hex32(file_crc32).c_str(),
                                 (unsigned long long)file_bytes);
            }
            // An adaptive run's file holds a set for each realization, no one set.
            if (text.rfind("# realizations: ", 0) == 0)
                fail("--seeds: %s holds a seed set for each realization of an adaptive run (one a line); give one "
                     "set, such as one of its lines, in a file of its own.\n",
                     name.c_str());
            const size_t hash = text.find('#');
            std::istringstream words(text.substr(0, hash));
            for (std::string tok; words >> tok;)
                ids.push_back({parse_seed_id(tok, name + ":" + std::to_string(no)), name + ":" + std::to_string(no)});
        }
        if (ids.empty()) fail("%s: the file names no seeds.\n", name.c_str());
    } else {
        std::stringstream list(line.seed_list);
        for (std::string tok; std::getline(list, tok, ',');)
            ids.push_back({parse_seed_id(tok, "--seed-list"), "--seed-list"});
    }
}

evaluate_command_line parse_evaluate(int argc, char** argv) {
    evaluate_command_line line;
    evaluate_request& o = line.request;
    CLI::App app("Estimates the spread of a seed set, with a confidence interval.", "quenor-evaluate");
    add_research_options(app, o.common, line.outputs);
    auto* file = app.add_option("--seeds", line.seeds_file,
                                "a file of seed ids, whitespace-separated, # comments; - for standard input");
    auto* list = app.add_option("--seed-list", line.seed_list, "seed ids separated by commas, e.g. 3,17,42");
    file->excludes(list);
    list->excludes(file);
    app.add_option("--confidence", o.confidence,
                   "confidence level of the interval, strictly between 0 and 1; default 0.95");
    app.add_option("--target", o.target, "a spread J: the record says whether the mean reaches it")
        ->check(in_range(TARGET_RANGE));
    parse_command_line(app, argc, argv);
    o.seeds_given = !line.seeds_file.empty() || !line.seed_list.empty();
    check_evaluate(o);
    if (line.seeds_file == "-" && o.common.graph_path == "-")
        fail("--seeds: standard input already holds the graph (--graph -); give the seeds in a file.\n");
    return line;
}

}  // namespace quenor
