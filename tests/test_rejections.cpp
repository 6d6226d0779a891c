// Every input that Quenor rejects, as one table: each row runs the
// executable (the edge-list conversion, which has no option, in a child
// process) on a working directory of its own and checks the message, the
// exit status 1, and the directory afterwards: result files created and
// empty, outputs of earlier cases complete, every other file as it was and
// no temporary file left. The rows follow the table "Rejected inputs" of
// docs/quenor-program.md: each row names the message template, which must match
// its message, and every template of that table must have a row.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "test_util.h"
#include "io/utilities.h"

namespace fs = std::filesystem;

namespace {

using files_t = std::map<std::string, std::string>;

// Decides how a row is executed. Rows with power_law go to run_power_law in a forked child; the
// others start the executable with row::args. A new value also needs a case in run_name and, if it
// is a utility, in util, because both switches treat whatever is left as the conversion.
enum class tool { cli, opt1, opt2, opt3, power_law };

struct row {
    tool how;
    std::vector<std::string> args;  // command line (the option for opt1..3)
    files_t files;                  // the directory before the run; "d/.keep" makes a directory
    std::string readme;             // the manual's message template
    std::string err, out;           // expected standard error and output
    files_t written;                // files created or replaced by the run
    std::string env;                // shell prefix: limits
    bool needs_bad_alloc = false;   // out-of-memory rows
};

const std::string C2 = "remove_multiple_edges_config.txt";
const std::string C3 = "sample_graph_config.txt";
const std::string CP = "power_law_graph_config.txt";
// Its header agrees with the counts "3 2" that most configurations give, so the graph adds no
// fault of its own to a configuration row.
const std::string G3 = "3 2\n0 1\n0 2\n";  // a valid graph for the configurations below

// Reads the input from a file because the fuzzing cases contain a NUL byte, and a std::string
// built from a plain literal would end at that byte.
std::string fixture(const std::string& name) { return read_file(fs::path(QUENOR_TEST_DATA) / name); }

// Option 1 on config.txt and g.txt; both result files stay empty.
row opt1(const std::string& config, const std::string& graph, const std::string& readme, const std::string& err) {
    // The two result files are expected even when config.txt is at fault, since they are created
    // before the configuration is read; the row without any config.txt expects them too.
    return row{tool::opt1, {"1"}, {{"config.txt", config}, {"g.txt", graph}}, readme, err, "",
               {{"quenor.txt", ""}, {"statistic.txt", ""}}, "", false};
}
// A configuration fault: g.txt is valid.
row cfg(const std::string& config, const std::string& readme, const std::string& err) {
    return opt1(config, G3, readme, err);
}
// A graph file fault: "counts" are node_n and edge_n of config.txt.
row gph(const std::string& counts, const std::string& graph, const std::string& readme, const std::string& err) {
    // The values after the counts are J 1, sample_n 1, ratio 0.5, alg 1 and model 1, which are all
    // accepted. With counts "3 2" the line becomes "g.txt 3 2 1 1 0.5 1 1", so a rejection can
    // only come from the graph file or from its disagreement with the counts.
    return opt1("g.txt " + counts + " 1 1 0.5 1 1\n", graph, readme, err);
}

// The utilities: a valid first case writes first.txt, then the second case
// (ctl2) is rejected; keep.txt, which later cases name as output, keeps its
// content. bad.txt holds `bad` when given.
row util(tool how, const std::string& ctl2, const std::string& bad, const std::string& readme,
         const std::string& err) {
    // The old content of keep.txt shows whether a rejected case touched its output file. The
    // directory sub exists so that a row can name it as an output path that cannot be opened as a
    // file.
    files_t f = {{"keep.txt", "old\n"}, {"sub/.keep", ""}};
    // An empty `bad` normally means that the row needs no bad.txt. If the expected message names
    // bad.txt, the file is created all the same, because the "missing node count" rows need it
    // present but empty.
    if (!bad.empty() || err.find("bad.txt") != std::string::npos) f["bad.txt"] = bad;
    row r{how, {}, f, readme, err, "", {}, "", false};
    switch (how) {
    case tool::opt2:
        r.args = {"2"};
        // Three distinct directed edges and one repeat: the second 0 1 goes, while 2 0 stays
        // beside 0 2 because direction matters. The header of first.txt therefore says 3 edges
        // instead of 4. The order of its lines, 0 2 before 0 1, is part of the expectation too.
        r.files["g.txt"] = "3 4\n0 1\n0 2\n0 1\n2 0\n";
        r.files[C2] = "a g.txt b first.txt\n" + ctl2;
        r.written = {{"first.txt", "3  3\n0  2\n0  1\n2  0\n"}};
        break;
    case tool::opt3:
        r.args = {"3"};
        r.files["g.txt"] = "2 2\n0 1\n1 0\n";  // ratio 1 samples it whole from either start
        r.files[C3] = "n 2 r 1 i g.txt o first.txt\n" + ctl2;
        // A case is announced before its input is checked, so the second line is expected even
        // though case 2 is rejected. The conversion words its announcement differently.
        r.out = "Handling case #1...\nHandling case #2...\n";
        r.written = {{"first.txt", "2  2\n0  1\n1  0\n"}};
        break;
    // The conversion. It takes no option, so args stays empty.
    default:
        // One record of a 1-based edge list: 1 x 2 becomes the edge 0 1. The header "3  1" of
        // first.txt combines the node count from the control line with the number of records.
        r.files["g.txt"] = "1 x 2\n";
        r.files[CP] = "n 3 i g.txt o first.txt\n" + ctl2;
        r.out = "Handling Case #1.\nHandling Case #2.\n";
        r.written = {{"first.txt", "3  1\n0  1\n"}};
    }
    return r;
}
row opt2(const std::string& ctl2, const std::string& bad, const std::string& readme, const std::string& err) {
    return util(tool::opt2, ctl2, bad, readme, err);
}
row opt3(const std::string& ctl2, const std::string& bad, const std::string& readme, const std::string& err) {
    return util(tool::opt3, ctl2, bad, readme, err);
}
row pl(const std::string& ctl2, const std::string& bad, const std::string& readme, const std::string& err) {
    return util(tool::power_law, ctl2, bad, readme, err);
}
// A utility whose control file cannot be opened: nothing else happens.
row no_control(tool how, const std::string& err) {
    const char* opt = how == tool::opt2 ? "2" : how == tool::opt3 ? "3" : "";
    // The template is the message without its final newline, which works because these messages
    // have no placeholders. The valid g.txt is there to show that the failed run leaves other
    // files alone and creates none.
    return row{how, {opt}, {{"g.txt", G3}}, err.substr(0, err.size() - 1), err, "", {}, "", false};
}

// Takes the row by value and returns the changed copy, so it can be wrapped around a builder call
// inside the table.
row with_env(row r, const std::string& env) {
    r.env = env;
    return r;
}
row out_of_memory(row r) {
    // The limit is in units of 1024 bytes, about 4.1 GB of address space. The rows that use it
    // announce 2000000000 nodes; even at 4 bytes per node a single array would need 8 GB, so the
    // allocation fails at once whatever memory the machine has.
    r.env = "ulimit -v 4000000 &&";
    r.needs_bad_alloc = true;
    return r;
}

// Output big enough to pass a 1-block file size limit: the write fails with
// EFBIG (the limit's signal is ignored), and the case's output is dropped.
std::string many_edges() {
    std::string s = "100 2000\n";
    // The pairs are all distinct, for example i = 1234 gives 34 12, so removing multiple edges
    // does not shrink the output. With at least 5 bytes per written line, 2000 edges make 10000
    // bytes or more, well past the limit.
    for (int i = 0; i < 2000; ++i) s += std::to_string(i % 100) + " " + std::to_string(i / 100) + "\n";
    return s;
}
// The trap is needed because the default action of SIGXFSZ ends the process before the write can
// return an error. An ignored signal stays ignored in the program that the shell starts.
// run_power_law recognises this exact string.
const std::string WRITE_LIMIT = "trap '' XFSZ; ulimit -f 1 &&";

// Builds a long edge list for the conversion's write failure: 500 records that each become the
// 5-byte line "0  1" make 2500 bytes, more than the 1024 allowed there.
std::string repeated(const std::string& s, int k) {
    std::string out;
    for (int i = 0; i < k; ++i) out += s;
    return out;
}

// Compared byte for byte, including the uneven white space: only the line for option 1 has a space
// before its first tab.
const std::string USAGE =
    "Incorrect usage:\n"
    "<./Quenor>  <Option>\n"
    " \t  \tOption = 1: Run Quenor program based on \"config.txt\".\n"
    "\t  \tOption = 2: Remove the multiple edges based on \"remove_multiple_edges_config.txt\"\n"
    "\t  \tOption = 3: Sample the graphs based on \"sample_graph_config.txt\"\n";

// Builds the whole table anew on each call; both tests walk through it. Each row should hold a
// single fault, so that its message does not depend on which check runs first. The second result
// file row also fixes an order: with statistic.txt blocked by a directory, quenor.txt has already
// been created.
std::vector<row> rows() {
    // The common start of the configuration templates. The expected messages beside it spell out
    // the real line number.
    const std::string CFG = "config.txt: line <L>: ";
    std::vector<row> t = {
        // Command line: the message goes to standard output.
        {tool::cli, {}, {}, "Incorrect usage:", "", USAGE, {}, "", false},
        {tool::cli, {"1", "2"}, {}, "Incorrect usage:", "", USAGE, {}, "", false},
        {tool::cli, {"4"}, {}, "The option is not supported.", "", "The option is not supported.\n", {}, "", false},
        {tool::cli, {"x1"}, {}, "The option is not supported.", "", "The option is not supported.\n", {}, "", false},

        // Option 1: result files.
        {tool::opt1, {"1"}, {{"config.txt", "g.txt 3 2 1 1 0.5 1 1"}, {"g.txt", G3}, {"quenor.txt/.keep", ""}},
         "Cannot open the quenor/statistic file.", "Cannot open the quenor/statistic file.\n", "", {}, "", false},
        {tool::opt1, {"1"}, {{"config.txt", "g.txt 3 2 1 1 0.5 1 1"}, {"g.txt", G3}, {"statistic.txt/.keep", ""}},
         "Cannot open the quenor/statistic file.", "Cannot open the quenor/statistic file.\n", "",
         {{"quenor.txt", ""}}, "", false},

        // Option 1: config.txt.
        {tool::opt1, {"1"}, {{"g.txt", G3}}, "Cannot open the config file.", "Cannot open the config file.\n", "",
         {{"quenor.txt", ""}, {"statistic.txt", ""}}, "", false},
        {tool::opt1, {"1"}, {{"config.txt/.keep", ""}}, "Cannot open the config file.",
         "Cannot open the config file.\n", "", {{"quenor.txt", ""}, {"statistic.txt", ""}}, "", false},
        cfg("", CFG + "graph file: missing graph file path.", "config.txt: line 1: graph file: missing graph file path.\n"),
        cfg(" \n\n", CFG + "graph file: missing graph file path.",
            "config.txt: line 1: graph file: missing graph file path.\n"),
        cfg("g.txt 3 2 1 1 0.5 1", CFG + "<field>: missing integer.", "config.txt: line 1: model: missing integer.\n"),
        cfg("g.txt\n3\n2\n", CFG + "<field>: missing integer.", "config.txt: line 3: J: missing integer.\n"),
        cfg("g.txt 3 2 1 1\n", CFG + "ratio: missing number.", "config.txt: line 1: ratio: missing number.\n"),
        cfg("g.txt 09 2 1 1 0.5 1 1", CFG + "<field>: malformed integer \"<token>\".",
            "config.txt: line 1: node_n: malformed integer \"09\".\n"),
        cfg("g.txt 3\n12abc 1 1 0.5 1 1", CFG + "<field>: malformed integer \"<token>\".",
            "config.txt: line 2: edge_n: malformed integer \"12abc\".\n"),
        cfg("g.txt 3 2 0x 1 0.5 1 1", CFG + "<field>: malformed integer \"<token>\".",
            "config.txt: line 1: J: malformed integer \"0x\".\n"),
        cfg("g.txt 3 2 1 - 0.5 1 1", CFG + "<field>: malformed integer \"<token>\".",
            "config.txt: line 1: sample_n: malformed integer \"-\".\n"),
        cfg("g.txt 3 2 1 1 0.5 1.0 1", CFG + "<field>: malformed integer \"<token>\".",
            "config.txt: line 1: alg: malformed integer \"1.0\".\n"),
        // Found by fuzzing: a NUL byte inside a token cut the message short.
        cfg(fixture("fuzz_config_nul_in_token.txt"), CFG + "<field>: malformed integer \"<token>\".",
            "config.txt: line 1: node_n: malformed integer \"3\\x00x\".\n"),
        cfg("g.txt 3 2 2147483648 1 0.5 1 1", CFG + "<field>: integer \"<token>\" is out of range.",
            "config.txt: line 1: J: integer \"2147483648\" is out of range.\n"),
        cfg("g.txt 3 2 1 1 0.5 1 -2147483649", CFG + "<field>: integer \"<token>\" is out of range.",
            "config.txt: line 1: model: integer \"-2147483649\" is out of range.\n"),
        cfg("g.txt 3 2 1 1 0.5 0x80000000 1", CFG + "<field>: integer \"<token>\" is out of range.",
            "config.txt: line 1: alg: integer \"0x80000000\" is out of range.\n"),
        cfg("g.txt 3 2 1 1\n\nhalf 1 1", CFG + "ratio: malformed number \"<token>\".",
            "config.txt: line 3: ratio: malformed number \"half\".\n"),
        cfg("g.txt 3 2 1 1 0.5x 1 1", CFG + "ratio: malformed number \"<token>\".",
            "config.txt: line 1: ratio: malformed number \"0.5x\".\n"),
        cfg("g.txt -1 2 1 1 0.5 1 1", "config.txt: node_n is <n>; it must not be negative.",
            "config.txt: node_n is -1; it must not be negative.\n"),
        cfg("g.txt 3 -0x10 1 1 0.5 1 1", "config.txt: edge_n is <m>; it must not be negative.",
            "config.txt: edge_n is -16; it must not be negative.\n"),
        cfg("g.txt 3 2 1 0 0.5 1 1", "config.txt: sample_n is <s>; it must be at least 1.",
            "config.txt: sample_n is 0; it must be at least 1.\n"),
        cfg("g.txt 3 2 1 -5 0.5 1 1", "config.txt: sample_n is <s>; it must be at least 1.",
            "config.txt: sample_n is -5; it must be at least 1.\n"),

        // Option 1: the graph data file.
        {tool::opt1, {"1"}, {{"config.txt", "missing.txt 3 2 1 1 0.5 1 1\n"}}, "Cannot open the graph data file.",
         "Cannot open the graph data file.\n", "", {{"quenor.txt", ""}, {"statistic.txt", ""}}, "", false},
        {tool::opt1, {"1"}, {{"config.txt", "dir 3 2 1 1 0.5 1 1\n"}, {"dir/.keep", ""}},
         "Cannot open the graph data file.", "Cannot open the graph data file.\n", "",
         {{"quenor.txt", ""}, {"statistic.txt", ""}}, "", false},
        gph("3 2", "", "<file>: line <L>: missing <count>.", "g.txt: line 1: missing node count.\n"),
        gph("3 2", "3", "<file>: line <L>: missing <count>.", "g.txt: line 1: missing edge count.\n"),
        gph("3 2", "3x 2\n0 1\n0 2\n", "<file>: line <L>: malformed <what> \"<token>\".",
            "g.txt: line 1: malformed node count \"3x\".\n"),
        gph("3 2", "3\n2.0\n0 1\n0 2\n", "<file>: line <L>: malformed <what> \"<token>\".",
            "g.txt: line 2: malformed edge count \"2.0\".\n"),
        gph("3 2", "09 2\n0 1\n0 2\n", "<file>: line <L>: malformed <what> \"<token>\".",
            "g.txt: line 1: malformed node count \"09\".\n"),
        gph("3 2", "3 2\n0 1\n0 x2\n", "<file>: line <L>: malformed <what> \"<token>\".",
            "g.txt: line 3: malformed vertex id \"x2\".\n"),
        gph("3 2", "3 2\n0\n\n1 0 012abc\n", "<file>: line <L>: malformed <what> \"<token>\".",
            "g.txt: line 4: malformed vertex id \"012abc\".\n"),
        // Found by fuzzing, as in config.txt.
        gph("3 2", fixture("fuzz_graph_nul_in_token.txt"), "<file>: line <L>: malformed <what> \"<token>\".",
            "g.txt: line 3: malformed vertex id \"2\\x00\".\n"),
        gph("3 2", "4294967299 2\n0 1\n0 2\n", "<file>: line <L>: <what> \"<token>\" is out of range.",
            "g.txt: line 1: node count \"4294967299\" is out of range.\n"),
        gph("3 2", "3 2\n0 1\n0 99999999999\n", "<file>: line <L>: <what> \"<token>\" is out of range.",
            "g.txt: line 3: vertex id \"99999999999\" is out of range.\n"),
        gph("3 2", "-1 2\n0 1\n0 2\n", "<file>: line <L>: the node count <N> is negative.",
            "g.txt: line 1: the node count -1 is negative.\n"),
        gph("3 2", "4 2\n0 1\n0 2\n", "<file>: line <L>: the node count <N> is larger than node_n <n> of config.txt.",
            "g.txt: line 1: the node count 4 is larger than node_n 3 of config.txt.\n"),
        gph("3 3", "3 3\n0 1\n0 2\n", "<file>: the file ends after <k> edge pairs; config.txt asks for more.",
            "g.txt: the file ends after 2 edge pairs; config.txt asks for more.\n"),
        gph("3 3", "3 3\n0 1\n0 2\n1\n", "<file>: the file ends after <k> edge pairs; config.txt asks for more.",
            "g.txt: the file ends after 2 edge pairs; config.txt asks for more.\n"),
        gph("3 1", "3 1\n", "<file>: the file ends after <k> edge pairs; config.txt asks for more.",
            "g.txt: the file ends after 0 edge pairs; config.txt asks for more.\n"),
        gph("3 2", "3 2\n0 1\n0 3\n", "<file>: line <L>: edge <k> (<u>, <v>) has an endpoint outside 0..<N-1>.",
            "g.txt: line 3: edge 2 (0, 3) has an endpoint outside 0..2.\n"),
        gph("3 2", "3 2\n-1 1\n0 2\n", "<file>: line <L>: edge <k> (<u>, <v>) has an endpoint outside 0..<N-1>.",
            "g.txt: line 2: edge 1 (-1, 1) has an endpoint outside 0..2.\n"),
        gph("5 2", "3 2\n0 4\n0 1\n", "<file>: line <L>: edge <k> (<u>, <v>) has an endpoint outside 0..<N-1>.",
            "g.txt: line 2: edge 1 (0, 4) has an endpoint outside 0..2.\n"),
        gph("3 1", "0 1\n0 0\n",
            "<file>: line <L>: edge <k> (<u>, <v>) has an endpoint outside a graph without vertices.",
            "g.txt: line 2: edge 1 (0, 0) has an endpoint outside a graph without vertices.\n"),
        opt1("g.txt 3 2 1 1 0.5 8 1", G3, "The #Algorithm <alg> is not supported.",
             "The #Algorithm 8 is not supported.\n"),
        opt1("g.txt 3 2 1 1 0.5 0 2", G3, "The #Algorithm <alg> is not supported.",
             "The #Algorithm 0 is not supported.\n"),
        out_of_memory(opt1("g.txt 2000000000 0 1 1 0.5 1 1", "2000000000 0\n", "Not enough memory for this run.",
                           "Not enough memory for this run.\n")),

        // Utilities: control files that cannot be opened.
        no_control(tool::opt2, "Cannot open remove_multiple_edges_config.txt.\n"),
        no_control(tool::opt3, "Cannot open the sample_graph_config file.\n"),
        no_control(tool::power_law, "Cannot open the power_law_graph_config.txt file.\n"),

        // Option 2: the control file.
        opt2("c g.txt", "", "<control file>: line <L>: case <c> is incomplete: the label before the <value> is missing.",
             C2 + ": line 2: case 2 is incomplete: the label before the output path is missing.\n"),
        opt2("c g.txt d", "", "<control file>: line <L>: case <c> is incomplete: the <value> is missing.",
             C2 + ": line 2: case 2 is incomplete: the output path is missing.\n"),
        opt2("c", "", "<control file>: line <L>: case <c> is incomplete: the <value> is missing.",
             C2 + ": line 2: case 2 is incomplete: the input path is missing.\n"),
        opt2("c missing.txt d keep.txt", "", "Cannot open the input/output file.",
             "Cannot open the input/output file.\n"),
        opt2("c bad.txt d sub", "1 0\n", "Cannot open the input/output file.", "Cannot open the input/output file.\n"),
        opt2("c bad.txt d nodir/keep.txt", "1 0\n", "Cannot open the input/output file.",
             "Cannot open the input/output file.\n"),

        // Option 2: the data file.
        opt2("c bad.txt d keep.txt", "", "<file>: line <L>: missing <count>.", "bad.txt: line 1: missing node count.\n"),
        opt2("c bad.txt d keep.txt", "4", "<file>: line <L>: missing <count>.", "bad.txt: line 1: missing edge count.\n"),
        opt2("c bad.txt d keep.txt", "4x 1\n0 1\n", "<file>: line <L>: malformed <what> \"<token>\".",
             "bad.txt: line 1: malformed node count \"4x\".\n"),
        opt2("c bad.txt d keep.txt", "3 2\n0 1\n1 z\n", "<file>: line <L>: malformed <what> \"<token>\".",
             "bad.txt: line 3: malformed vertex id \"z\".\n"),
        opt2("c bad.txt d keep.txt", "3 1\n0 99999999999\n", "<file>: line <L>: <what> \"<token>\" is out of range.",
             "bad.txt: line 2: vertex id \"99999999999\" is out of range.\n"),
        opt2("c bad.txt d keep.txt", "-1 0\n", "<file>: line <L>: the node count <N> is negative.",
             "bad.txt: line 1: the node count -1 is negative.\n"),
        opt2("c bad.txt d keep.txt", "3\n-2\n", "<file>: line <L>: the edge count <M> is negative.",
             "bad.txt: line 2: the edge count -2 is negative.\n"),
        opt2("c bad.txt d keep.txt", "3 2\n0 1\n1 3\n",
             "<file>: line <L>: edge <k> (<u>, <v>) has an endpoint outside 0..<N-1>.",
             "bad.txt: line 3: edge 2 (1, 3) has an endpoint outside 0..2.\n"),
        opt2("c bad.txt d keep.txt", "3 1\n-1 0\n",
             "<file>: line <L>: edge <k> (<u>, <v>) has an endpoint outside 0..<N-1>.",
             "bad.txt: line 2: edge 1 (-1, 0) has an endpoint outside 0..2.\n"),
        opt2("c bad.txt d keep.txt", "0 1\n0 0\n",
             "<file>: line <L>: edge <k> (<u>, <v>) has an endpoint outside the node range; the header announces no "
             "nodes.",
             "bad.txt: line 2: edge 1 (0, 0) has an endpoint outside the node range; the header announces no nodes.\n"),
        opt2("c bad.txt d keep.txt", "3 3\n0 1\n1 2\n",
             "<file>: line <L>: the file ends after <k> edge pairs; its header announces <M>.",
             "bad.txt: line 3: the file ends after 2 edge pairs; its header announces 3.\n"),
        opt2("c bad.txt d keep.txt", "3 2\n0 1\n1\n", "<file>: line <L>: edge <k> has no target.",
             "bad.txt: line 3: edge 2 has no target.\n"),
        out_of_memory(opt2("c bad.txt d keep.txt", "2000000000 0\n", "<file>: not enough memory to hold the graph.",
                           "bad.txt: not enough memory to hold the graph.\n")),
        with_env(opt2("c bad.txt d keep.txt", many_edges(), "Cannot write <output>: <reason>.",
                      "Cannot write keep.txt: File too large.\n"),
                 WRITE_LIMIT),

        // Option 3: the control file.
        opt3("n", "", "<control file>: line <L>: case <c> is incomplete: the <value> is missing.",
             C3 + ": line 2: case 2 is incomplete: the node count is missing.\n"),
        opt3("n 2", "", "<control file>: line <L>: case <c> is incomplete: the label before the <value> is missing.",
             C3 + ": line 2: case 2 is incomplete: the label before the ratio is missing.\n"),
        opt3("n 2 r", "", "<control file>: line <L>: case <c> is incomplete: the <value> is missing.",
             C3 + ": line 2: case 2 is incomplete: the ratio is missing.\n"),
        opt3("n 2 r 1 i", "", "<control file>: line <L>: case <c> is incomplete: the <value> is missing.",
             C3 + ": line 2: case 2 is incomplete: the input path is missing.\n"),
        opt3("n 2 r 1 i g.txt o", "", "<control file>: line <L>: case <c> is incomplete: the <value> is missing.",
             C3 + ": line 2: case 2 is incomplete: the output path is missing.\n"),
        opt3("n 4x", "", "<control file>: line <L>: case <c>: malformed <value> \"<token>\".",
             C3 + ": line 2: case 2: malformed node count \"4x\".\n"),
        opt3("n 2 r abc i g.txt o keep.txt", "", "<control file>: line <L>: case <c>: malformed <value> \"<token>\".",
             C3 + ": line 2: case 2: malformed ratio \"abc\".\n"),
        opt3("n 0x80000000", "", "<control file>: line <L>: case <c>: node count \"<token>\" is out of range.",
             C3 + ": line 2: case 2: node count \"0x80000000\" is out of range.\n"),
        opt3("n -4 r 0.5 i g.txt o keep.txt", "", "<control file>: line <L>: case <c>: the node count <n> is negative.",
             C3 + ": line 2: case 2: the node count -4 is negative.\n"),
        opt3("n 2 r 1.5 i g.txt o keep.txt", "", C3 + ": line <L>: case <c>: the ratio \"<token>\" is outside 0..1.",
             C3 + ": line 2: case 2: the ratio \"1.5\" is outside 0..1.\n"),
        opt3("n 2 r -0.1 i g.txt o keep.txt", "", C3 + ": line <L>: case <c>: the ratio \"<token>\" is outside 0..1.",
             C3 + ": line 2: case 2: the ratio \"-0.1\" is outside 0..1.\n"),
        opt3("n 2 r nan i g.txt o keep.txt", "", C3 + ": line <L>: case <c>: the ratio \"<token>\" is outside 0..1.",
             C3 + ": line 2: case 2: the ratio \"nan\" is outside 0..1.\n"),
        opt3("n 2 r 1 i missing.txt o keep.txt", "", "Cannot open the input/output files.",
             "Cannot open the input/output files.\n"),
        opt3("n 2 r 1 i bad.txt o nodir/keep.txt", "2 0\n", "Cannot open the input/output files.",
             "Cannot open the input/output files.\n"),

        // Option 3: the data file.
        opt3("n 3 r 0.5 i g.txt o keep.txt", "",
             "<file>: line <L>: the node count <N> differs from the node count <n> of case <c> in " + C3 + ".",
             "g.txt: line 1: the node count 2 differs from the node count 3 of case 2 in " + C3 + ".\n"),
        opt3("n 2 r 1 i bad.txt o keep.txt", "", "<file>: line <L>: missing <count>.",
             "bad.txt: line 1: missing node count.\n"),
        opt3("n 2 r 1 i bad.txt o keep.txt", "2 x\n", "<file>: line <L>: malformed <what> \"<token>\".",
             "bad.txt: line 1: malformed edge count \"x\".\n"),
        opt3("n 2 r 1 i bad.txt o keep.txt", "2 2\n0 1\n1 0x\n", "<file>: line <L>: malformed <what> \"<token>\".",
             "bad.txt: line 3: malformed vertex id \"0x\".\n"),
        opt3("n 2 r 1 i bad.txt o keep.txt", "2 1\n0 2147483648\n",
             "<file>: line <L>: <what> \"<token>\" is out of range.",
             "bad.txt: line 2: vertex id \"2147483648\" is out of range.\n"),
        opt3("n 2 r 1 i bad.txt o keep.txt", "2 -1\n", "<file>: line <L>: the edge count <M> is negative.",
             "bad.txt: line 1: the edge count -1 is negative.\n"),
        opt3("n 2 r 1 i bad.txt o keep.txt", "2 1\n0 2\n",
             "<file>: line <L>: edge <k> (<u>, <v>) has an endpoint outside 0..<N-1>.",
             "bad.txt: line 2: edge 1 (0, 2) has an endpoint outside 0..1.\n"),
        opt3("n 0 r 1 i bad.txt o keep.txt", "0 1\n0 0\n",
             "<file>: line <L>: edge <k> (<u>, <v>) has an endpoint outside the node range; the header announces no "
             "nodes.",
             "bad.txt: line 2: edge 1 (0, 0) has an endpoint outside the node range; the header announces no nodes.\n"),
        opt3("n 2 r 1 i bad.txt o keep.txt", "2 2\n0 1\n1\n", "<file>: line <L>: edge <k> has no target.",
             "bad.txt: line 3: edge 2 has no target.\n"),
        out_of_memory(opt3("n 2000000000 r 1 i bad.txt o keep.txt", "2000000000 0\n",
                           "<file>: not enough memory to hold the graph.",
                           "bad.txt: not enough memory to hold the graph.\n")),
        with_env(opt3("n 100 r 1 i bad.txt o keep.txt", many_edges(), "Cannot write <output>: <reason>.",
                      "Cannot write keep.txt: File too large.\n"),
                 WRITE_LIMIT),

        // Edge-list conversion: the control file.
        pl("n", "", "<control file>: line <L>: case <c> is incomplete: the <value> is missing.",
           CP + ": line 2: case 2 is incomplete: the node count is missing.\n"),
        pl("n 3 i bad", "", "<control file>: line <L>: case <c> is incomplete: the label before the <value> is missing.",
           CP + ": line 2: case 2 is incomplete: the label before the output path is missing.\n"),
        pl("n 3y i bad o keep.txt", "", "<control file>: line <L>: case <c>: malformed <value> \"<token>\".",
           CP + ": line 2: case 2: malformed node count \"3y\".\n"),
        pl("n 99999999999", "", "<control file>: line <L>: case <c>: node count \"<token>\" is out of range.",
           CP + ": line 2: case 2: node count \"99999999999\" is out of range.\n"),
        pl("n -3 i bad o keep.txt", "", "<control file>: line <L>: case <c>: the node count <n> is negative.",
           CP + ": line 2: case 2: the node count -3 is negative.\n"),
        pl("n 3 i missing o keep.txt", "", "Cannot open i_file/o_file for Case #<c>.",
           "Cannot open i_file/o_file for Case #2."),
        pl("n 3 i bad.txt o nodir/keep.txt", "", "Cannot open i_file/o_file for Case #<c>.",
           "Cannot open i_file/o_file for Case #2."),

        // Edge-list conversion: the edge list.
        pl("n 3 i bad.txt o keep.txt", "1 x 2\nq x 3\n", "<file>: line <L>: malformed node number \"<token>\".",
           "bad.txt: line 2: malformed node number \"q\".\n"),
        pl("n 3 i bad.txt o keep.txt", "1 x 2\n2 x 4294967296\n", "<file>: line <L>: node number \"<token>\" is out of range.",
           "bad.txt: line 2: node number \"4294967296\" is out of range.\n"),
        pl("n 3 i bad.txt o keep.txt", "1 x 2\n2\n",
           "<file>: line <L>: record <r> is cut short: its separator and target are missing.",
           "bad.txt: line 2: record 2 is cut short: its separator and target are missing.\n"),
        pl("n 3 i bad.txt o keep.txt", "1 x 2\n2 x\n", "<file>: line <L>: record <r> is cut short: its target is missing.",
           "bad.txt: line 2: record 2 is cut short: its target is missing.\n"),
        pl("n 3 i bad.txt o keep.txt", "1 x -2147483648\n",
           "<file>: line <L>: record <r>: the node number -2147483648 has no 0-based counterpart.",
           "bad.txt: line 1: record 1: the node number -2147483648 has no 0-based counterpart.\n"),
        with_env(pl("n 3 i bad.txt o keep.txt", repeated("1 x 2\n", 500), "Cannot write <output>: <reason>.",
                    "Cannot write keep.txt: File too large.\n"),
                 WRITE_LIMIT),
    };
    return t;
}

// Every regular file under dir (relative name -> content).
files_t dir_files(const fs::path& dir) {
    // A sorted map, so the comparison does not depend on the order in which the directory is
    // walked. Only regular files are entered; a directory shows up through the files in it, such
    // as "sub/.keep".
    files_t out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path());
    return out;
}

void put_files(const fs::path& dir, const files_t& files) {
    for (const auto& [name, text] : files) {
        // Makes the directory part of names like "quenor.txt/.keep". For a plain name the parent
        // is the scratch directory itself, which exists already, and the call does nothing.
        fs::create_directories((dir / name).parent_path());
        write_file(dir / name, text);
    }
}

std::string describe(const row& r) {
    std::string s = "row \"" + r.readme + "\", args";
    for (const std::string& a : r.args) s += " '" + a + "'";
    // Cut to 80 characters because the inputs of the write failure rows run to thousands of bytes.
    for (const auto& [name, text] : r.files) s += "\n  " + name + ": " + text.substr(0, 80);
    return s;
}

// power_law_preprocess in a child process, which applies the one limit that
// its rows use (WRITE_LIMIT) itself.
run_result run_power_law(const fs::path& dir, const std::string& env) {
    // Empties the stdio buffers before the fork. Text still waiting in them would be copied into
    // the child and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Only the child changes directory, so the test process keeps its own. Status 127 keeps a
        // failed setup apart from the status 1 of a rejection.
        if (chdir(dir.c_str()) != 0) _exit(127);
        // Relative names, so this has to follow chdir: the captured output then lands in the
        // scratch directory, where the parent reads it.
        std::freopen(".stdout", "w", stdout);
        std::freopen(".stderr", "w", stderr);
        if (env == WRITE_LIMIT) {
            // Ignored for the same reason as in WRITE_LIMIT: the write must fail with an error
            // instead of ending the child.
            signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limit in bytes. It also covers .stdout and .stderr, whose few short
            // lines stay far below 1024. Being set in the child, it does not touch the tests that
            // follow.
            rlimit lim{1024, 1024};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        int status = 0;
        try {
            // The conversion reports a rejection by throwing. The handler turns that into what the
            // test checks: the text on standard error, with no newline added, and status 1.
            power_law_preprocess();
        } catch (const quenor::error& e) {
            std::fputs(e.what(), stderr);
            status = 1;
        }
        // _exit: the parent's worker threads do not exist here, so nothing
        // that would join them may run.
        std::fflush(nullptr);
        // It does not write out stdio buffers either, so without the flush just before it the
        // captured files could be empty.
        _exit(status);
    }
    int st = 0;
    // The captured files are complete only once the child has ended, so the wait comes before they
    // are read.
    waitpid(pid, &st, 0);
    // A child ended by a signal gets 128 plus the signal number, as in a shell: signal 11 gives
    // 139, which cannot be taken for the expected 1.
    run_result r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), read_file(dir / ".stdout"),
                 read_file(dir / ".stderr")};
    // The capture files must be gone before the test lists the directory, or they would count as
    // unexpected files.
    fs::remove(dir / ".stdout");
    fs::remove(dir / ".stderr");
    return r;
}

// A manual template matches the first line of a message: "<...>" stands for
// any non-empty text.
bool template_matches(const std::string& tmpl, const std::string& message) {
    // If the message has no newline, find returns npos and the whole message is taken.
    const std::string line = message.substr(0, message.find('\n'));
    // The literal pieces between placeholders, in order.
    std::vector<std::string> pieces(1);
    // Each placeholder closes the current piece and opens a new one, so "a<x>b" gives "a" and "b",
    // and a template that begins or ends with a placeholder has an empty first or last piece. A
    // '<' with no '>' after it is ordinary text.
    for (size_t i = 0; i < tmpl.size(); ++i) {
        size_t close = tmpl[i] == '<' ? tmpl.find('>', i) : std::string::npos;
        if (close == std::string::npos) {
            pieces.back() += tmpl[i];
        } else {
            pieces.emplace_back();
            i = close;
        }
    }
    // No placeholder at all: the line must equal the template.
    if (pieces.size() == 1) return line == pieces[0];
    // First piece at the start, last at the end, the others in between in
    // order, each placeholder covering at least one character.
    if (line.compare(0, pieces[0].size(), pieces[0]) != 0) return false;
    size_t pos = pieces[0].size();
    for (size_t k = 1; k + 1 < pieces.size(); ++k) {
        size_t at = line.find(pieces[k], pos + 1);
        if (at == std::string::npos) return false;
        pos = at + pieces[k].size();
    }
    const std::string& last = pieces.back();
    // The length test comes first for two reasons: it leaves at least one character for the last
    // placeholder, and it keeps line.size() - last.size() from wrapping below zero when the line
    // is short.
    return line.size() >= pos + 1 + last.size() && line.compare(line.size() - last.size(), last.size(), last) == 0;
}

// The cells stay text. The run column may list several runs separated by ", ", and the exit column
// is compared with "1" as a string.
struct readme_row {
    std::string runs, tmpl, exit;
};

// The rows of the manual's table "Rejected inputs": the run column, the message
// template between backticks and the exit status.
std::vector<readme_row> readme_table() {
    std::istringstream in(read_file(fs::path(QUENOR_TEST_DATA).parent_path().parent_path() / "docs" / "quenor-program.md"));
    std::vector<readme_row> rows;
    std::string line;
    bool in_table = false;
    while (std::getline(in, line)) {
        if (line.rfind("| run | file | condition | message | exit |", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        if (line.empty() || line[0] != '|') break;
        if (line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells;
        std::string cell;
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '|' && line[i - 1] != '\\') {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        if (cells.size() != 5) {
            ADD_FAILURE() << "docs/quenor-program.md table row without 5 cells: " << line;
            continue;
        }
        size_t b = cells[3].find('`'), e = cells[3].find('`', b + 1);
        if (b == std::string::npos || e == std::string::npos) {
            ADD_FAILURE() << "docs/quenor-program.md table row without a `message`: " << line;
            continue;
        }
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        rows.push_back({trim(cells[0]), cells[3].substr(b + 1, e - b - 1), trim(cells[4])});
    }
    return rows;
}

// Must return the words that the README's run column uses, since RowsAndTheReadmeTableAgree
// searches for them there.
std::string run_name(tool how) {
    switch (how) {
    case tool::cli: return "any";
    case tool::opt1: return "1";
    case tool::opt2: return "2";
    case tool::opt3: return "3";
    default: return "conversion";
    }
}

}  // namespace

// Gives each row a fresh scratch directory, so no row sees the files of another. The checks are of
// the EXPECT kind, so a failing row is reported with its description and the remaining rows still
// run.
TEST(Rejections, EveryRowEndsWithItsMessageAndStatusAndLeavesNoPartialFile) {
    for (const row& r : rows()) {
#ifdef QUENOR_SANITIZE
        // The sanitizers end the process on a failed allocation instead of
        // throwing, so the out-of-memory messages cannot show there.
        if (r.needs_bad_alloc) continue;
#endif
        scratch_dir d;
        put_files(d.path, r.files);
        run_result res = r.how == tool::power_law ? run_power_law(d.path, r.env) : run_quenor(d.path, r.args, r.env);
        EXPECT_EQ(res.status, 1) << describe(r);
        EXPECT_EQ(res.err, r.err) << describe(r);
        EXPECT_EQ(res.out, r.out) << describe(r);
        files_t want = r.files;
        for (const auto& [name, text] : r.written) want[name] = text;
        // Comparing the whole directory catches a leftover temporary file, a changed input and a
        // missing output in one check.
        EXPECT_EQ(dir_files(d.path), want) << describe(r);
        // Command line rows put their message on standard output; for the others r.out holds at
        // most the progress lines of the utilities.
        const std::string& message = r.how == tool::cli ? r.out : r.err;
        EXPECT_TRUE(template_matches(r.readme, message)) << r.readme << " vs " << message;
    }
}

TEST(Rejections, RowsAndTheReadmeTableAgree) {
    std::vector<readme_row> table = readme_table();
    ASSERT_FALSE(table.empty()) << "docs/quenor-program.md has no table \"Rejected inputs\"";
    std::set<std::string> used;
    for (const row& r : rows()) {
        bool found = false;
        for (const readme_row& t : table) {
            if (t.tmpl != r.readme) continue;
            std::string runs = ", " + t.runs + ",";
            found |= runs.find(", " + run_name(r.how) + ",") != std::string::npos;
        }
        EXPECT_TRUE(found) << "no docs/quenor-program.md row for run " << run_name(r.how) << " with `" << r.readme << "`";
        used.insert(r.readme);
    }
    for (const readme_row& t : table) {
        EXPECT_EQ(t.exit, "1") << t.tmpl;
        EXPECT_TRUE(used.count(t.tmpl)) << "docs/quenor-program.md row without a test row: `" << t.tmpl << "`";
    }
}
