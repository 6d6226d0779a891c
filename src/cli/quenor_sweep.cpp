// quenor-sweep: runs `Quenor 1` (or, with "runner = select", quenor-select)
// once for every combination of the algorithms, models, targets J and sample
// counts of a campaign file (with select also of probability settings and
// random seeds), each run in its own directory, several at a time, and
// collects one CSV row per run. Finished runs are kept and reused when the
// campaign is run again; a failed run is a row with its error.
//
// Campaign file: "key = value" lines, '#' lines are comments (see USAGE).
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "core/errors.h"
#include "io/safe_output.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

using namespace quenor;

const char USAGE[] =
    "Usage: quenor-sweep [--quenor <Quenor executable>] <campaign file>\n"
    "\n"
    "Runs `Quenor 1` once per combination of the campaign's algorithms, models,\n"
    "J values and sample counts, each in <output>/runs/<name>/ with its own\n"
    "config.txt, and writes <output>/results.csv. Runs that finished before with\n"
    "the same configuration and graph file are reused.\n"
    "\n"
    "Campaign file, one \"key = value\" per line, '#' lines are comments:\n"
    "  graph       graph data file (relative paths start at the campaign file)\n"
    "  nodes       node count for config.txt (default: the graph file's header)\n"
    "  edges       edge count for config.txt (default: the graph file's header)\n"
    "  algorithms  list of algorithm numbers, e.g. 1 3 4 5\n"
    "  models      list of model numbers: 1 IC, 2 LT\n"
    "  J           list of targets, e.g. 10, 20, 50 or 10..100 step 10\n"
    "  sample_n    list of sample counts\n"
    "  jobs        runs at a time (default: the cores, or cores / threads)\n"
    "  threads     threads per run, OMP_NUM_THREADS (default: cores / jobs)\n"
    "  timeout     seconds after which a run is stopped (default: none)\n"
    "  output      directory of the runs and results.csv\n"
    "              (default: <campaign file name without extension>-runs)\n"
    "  quenor      the Quenor executable (default: the one beside quenor-sweep)\n"
    "  runner      quenor (the default: Quenor 1 with a config.txt per run) or\n"
    "              select (quenor-select with a run record and a seed file per run)\n"
    "  select      the quenor-select executable (default: the one beside quenor-sweep)\n"
    "With runner = select, algorithms are names or numbers (greedy, instance-greedy,\n"
    "random, degree, centrality, brute-force, full-coverage, ris), models are ic\n"
    "and lt, and two more lists apply:\n"
    "  probabilities  settings, each run with the models it fits (ic: levels, wc,\n"
    "              uniform:P, trivalency, column; lt: indegree, column); default:\n"
    "              each model's own\n"
    "  random_seeds   integers and ranges (default: 1)\n"
    "Lists take integers and ranges a..b (optionally followed by \"step s\"),\n"
    "separated by blanks or commas. jobs x threads never exceeds the cores.\n"
    "Exit status 0 when every run succeeded, 1 otherwise (the CSV is written).\n";

// ---------------------------------------------------------------- campaign

// A graph of the campaign, with the counts its config.txt gives.
struct graph_input {
    fs::path path;  // absolute
    long long nodes = -1, edges = -1;
};

struct campaign {
    fs::path file;
    std::vector<graph_input> graphs;
    std::vector<long long> algorithms, models, J, sample_n;
    int jobs = 0, threads = 0;  // 0: not given
    double timeout = 0;         // 0: none
    fs::path output;
    fs::path quenor;
    // runner = select
    bool select = false;
    fs::path select_bin;
    std::vector<std::string> algorithm_names, model_names, probabilities;
    std::vector<long long> random_seeds{1};
};

struct campaign_line {
    const fs::path* file;
    int no;
};

[[noreturn]] void bad(const campaign_line& at, const std::string& what) {
    fail("quenor-sweep: %s:%d: %s.\n", at.file->c_str(), at.no, what.c_str());
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool parse_ll(const std::string& s, long long& v) {
    if (s.empty()) return false;
    errno = 0;
    char* end;
    v = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && !std::isspace((unsigned char)s[0]);
}

long long int_value(const campaign_line& at, const std::string& key, const std::string& s, long long lo,
                    long long hi) {
    long long v;
    if (!parse_ll(s, v)) bad(at, key + " must be an integer, not \"" + s + "\"");
    if (v < lo || v > hi) bad(at, key + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
    return v;
}

// "10, 20 30..50 step 10" -> 10 20 30 40 50. Values must fit Quenor's int.
std::vector<long long> int_list(const campaign_line& at, const std::string& key, const std::string& value) {
    std::vector<std::string> words;
    std::string w;
    for (char c : value + " ") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    // "10 .. 50", "10.. 50" and "10 ..50" are one range.
    for (size_t i = 0; i < words.size(); ++i) {
        while (i + 1 < words.size() && (words[i + 1].rfind("..", 0) == 0 ||
                                        (words[i].size() >= 2 && words[i].compare(words[i].size() - 2, 2, "..") == 0))) {
            words[i] += words[i + 1];
            words.erase(words.begin() + (long)i + 1);
        }
    }
    std::vector<long long> out;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& t = words[i];
        size_t dots = t.find("..");
        if (dots == std::string::npos) {
            out.push_back(int_value(at, key, t, INT_MIN, INT_MAX));
            continue;
        }
        long long a = int_value(at, key, t.substr(0, dots), INT_MIN, INT_MAX);
        long long b = int_value(at, key, t.substr(dots + 2), INT_MIN, INT_MAX);
        long long step = 1;
        if (i + 1 < words.size() && words[i + 1] == "step") {
            if (i + 2 >= words.size()) bad(at, key + ": \"step\" needs a number");
            step = int_value(at, key + " step", words[i + 2], 1, INT_MAX);
            i += 2;
        }
        if (b < a) bad(at, key + ": the range " + t + " is empty");
        if ((b - a) / step >= 100000) bad(at, key + ": the range " + t + " has too many values");
        for (long long v = a; v <= b; v += step) out.push_back(v);
    }
    if (out.empty()) bad(at, key + " needs at least one value");
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (out[i] == out[j]) bad(at, key + " lists " + std::to_string(out[i]) + " twice");
    return out;
}

const char* const ALGORITHM_NAMES[] = {"greedy", "instance-greedy", "random", "degree", "centrality", "brute-force",
                                       "full-coverage", "ris", "1", "2", "3", "4", "5", "6", "7", nullptr};
const char* const MODEL_NAMES[] = {"ic", "lt", "1", "2", nullptr};

// A list of words separated by blanks or commas, each one of `allowed`
// (null: any); none twice.
std::vector<std::string> word_list(const campaign_line& at, const std::string& key, const std::string& value,
                                   const char* const* allowed) {
    std::vector<std::string> out;
    std::string w;
    auto flush = [&] {
        if (w.empty()) return;
        if (allowed) {
            bool ok = false;
            for (const char* const* a = allowed; *a; ++a) ok |= w == *a;
            if (!ok) bad(at, "\"" + w + "\" is not one of the " + key + " quenor-select knows");
        }
        if (std::find(out.begin(), out.end(), w) != out.end()) bad(at, key + " lists \"" + w + "\" twice");
        out.push_back(w);
        w.clear();
    };
    for (char ch : value) {
        if (ch == ' ' || ch == '\t' || ch == ',')
            flush();
        else
            w += ch;
    }
    flush();
    if (out.empty()) bad(at, key + " lists nothing");
    return out;
}

// A list of paths separated by blanks; a path with blanks goes in double
// quotes.
std::vector<std::string> path_list(const campaign_line& at, const std::string& value) {
    std::vector<std::string> out;
    for (size_t i = 0; i < value.size();) {
        if (value[i] == ' ' || value[i] == '\t') {
            ++i;
            continue;
        }
        if (value[i] == '"') {
            const size_t close = value.find('"', i + 1);
            if (close == std::string::npos) bad(at, "a quoted path has no closing quote");
            out.push_back(value.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        const size_t end = value.find_first_of(" \t", i);
        out.push_back(value.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? value.size() : end;
    }
    if (out.empty()) bad(at, "graphs lists nothing");
    return out;
}

// Whether a probability setting ("" is the model's own) goes with a model.
bool fits_model(const std::string& p, const std::string& model) {
    if (p.empty() || p == "column") return true;
    if (model == "lt") return p == "indegree";
    return p == "levels" || p == "wc" || p == "trivalency" || p.rfind("uniform:", 0) == 0;
}

fs::path absolute_from(const fs::path& base_dir, const std::string& p) {
    fs::path q(p);
    if (q.is_relative()) q = base_dir / q;
    return fs::absolute(q).lexically_normal();
}

// Reads "N M" from the start of a graph data file.
bool graph_header(const fs::path& g, long long& n, long long& m) {
    std::FILE* f = std::fopen(g.c_str(), "r");
    if (!f) return false;
    bool ok = std::fscanf(f, "%lld%lld", &n, &m) == 2;
    std::fclose(f);
    return ok;
}

fs::path self_dir() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : p.parent_path();
}

campaign read_campaign(const fs::path& file, const char* quenor_arg) {
    campaign c;
    c.file = file;
    std::error_code dir_ec;
    if (fs::is_directory(file, dir_ec))
        fail("quenor-sweep: %s is a directory; give the campaign file in it.\n", file.c_str());
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (!f) fail("quenor-sweep: cannot open %s: %s.\n", file.c_str(), std::strerror(errno));
    fs::path dir = fs::absolute(file).parent_path();
    std::map<std::string, std::pair<std::string, int>> values;  // key -> value, line
    const char* keys[] = {"graph",   "graphs", "nodes",  "edges",  "algorithms", "models", "J",
                          "sample_n", "jobs",  "threads", "timeout",   "output", "quenor",
                          "runner",  "select", "probabilities", "random_seeds"};
    char* buf = nullptr;
    size_t cap = 0;
    int no = 0;
    while (getline(&buf, &cap, f) >= 0) {
        ++no;
        campaign_line at{&c.file, no};
        std::string line = buf[0] && buf[std::strlen(buf) - 1] == '\n' ? std::string(buf, std::strlen(buf) - 1)
                                                                      : std::string(buf);
        // A '#' starts a comment, at the start of a line or after a blank.
        for (size_t h = line.find('#'); h != std::string::npos; h = line.find('#', h + 1))
            if (h == 0 || line[h - 1] == ' ' || line[h - 1] == '\t') {
                line.erase(h);
                break;
            }
        line = trim(line);
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) bad(at, "expected \"key = value\", found \"" + line + "\"");
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        bool known = false;
        for (const char* k : keys) known |= key == k;
        if (!known) bad(at, "unknown key \"" + key + "\"");
        if (values.count(key)) bad(at, "\"" + key + "\" is set twice");
        if (value.empty()) bad(at, "\"" + key + "\" has no value");
        values[key] = {value, no};
    }
    std::free(buf);
    std::fclose(f);

    for (const char* k : {"algorithms", "models", "J", "sample_n"})
        if (!values.count(k)) fail("quenor-sweep: %s: the key \"%s\" is missing.\n", file.c_str(), k);
    if (!values.count("graph") && !values.count("graphs"))
        fail("quenor-sweep: %s: the key \"graph\" (or \"graphs\") is missing.\n", file.c_str());
    auto at = [&](const char* k) { return campaign_line{&c.file, values[k].second}; };
    auto val = [&](const char* k) { return values[k].first; };

    if (values.count("graph") && values.count("graphs")) bad(at("graphs"), "set \"graph\" or \"graphs\", not both");
    // quenor-select takes any path; config.txt cannot carry white space.
    // The runner: select unless a Quenor executable is named (the key quenor
    // or --quenor) and no runner is set.
    const bool names_quenor = values.count("quenor") || quenor_arg;
    const bool select_runner = values.count("runner") ? val("runner") == "select" : !names_quenor;
    const char* graph_key = values.count("graph") ? "graph" : "graphs";
    std::vector<std::string> paths;
    if (values.count("graph"))
        paths = {val("graph")};
    else
        paths = path_list(at("graphs"), val("graphs"));
    if (paths.size() > 1 && (values.count("nodes") || values.count("edges")))
        bad(at(values.count("nodes") ? "nodes" : "edges"), "nodes and edges go with a single graph");
    for (const std::string& p : paths) {
        graph_input gi;
        gi.path = absolute_from(dir, p);
        if (!select_runner && gi.path.string().find_first_of(" \t\n\r\v\f") != std::string::npos)
            bad(at(graph_key), "the graph path " + gi.path.string() +
                                   " holds white space, which config.txt cannot carry; use runner = select, or a "
                                   "link without it");
        struct stat st;
        if (stat(gi.path.c_str(), &st) != 0) bad(at(graph_key), gi.path.string() + ": " + std::strerror(errno));
        if (!S_ISREG(st.st_mode)) bad(at(graph_key), gi.path.string() + " is not a file");
        if (values.count("nodes")) gi.nodes = int_value(at("nodes"), "nodes", val("nodes"), 0, INT_MAX);
        if (values.count("edges")) gi.edges = int_value(at("edges"), "edges", val("edges"), 0, INT_MAX);
        long long header_n = -1, header_m = -1;
        const bool has_header = graph_header(gi.path, header_n, header_m);
        if (!select_runner && (gi.nodes < 0 || gi.edges < 0)) {
            if (!has_header)
                fail("quenor-sweep: %s: cannot read the node and edge counts from %s; set nodes and edges.\n",
                     file.c_str(), gi.path.c_str());
            if (gi.nodes < 0) gi.nodes = header_n;
            if (gi.edges < 0) gi.edges = header_m;
        }
        // Counts other than the header's cut the graph or pad it: legal, but
        // rarely meant.
        if (has_header && values.count("nodes") && gi.nodes != header_n)
            std::fprintf(stderr, "quenor-sweep: %s:%d: warning: nodes = %lld, but the header of %s says %lld.\n",
                         file.c_str(), values["nodes"].second, gi.nodes, gi.path.filename().c_str(), header_n);
        if (has_header && values.count("edges") && gi.edges != header_m)
            std::fprintf(stderr,
                         "quenor-sweep: %s:%d: warning: edges = %lld, but the header of %s says %lld; runs read "
                         "only the first %lld edges.\n",
                         file.c_str(), values["edges"].second, gi.edges, gi.path.filename().c_str(), header_m,
                         gi.edges);
        for (const graph_input& other : c.graphs)
            if (other.path == gi.path) bad(at(graph_key), "graphs lists " + p + " twice");
        c.graphs.push_back(gi);
    }
    if (values.count("runner")) {
        const std::string r = val("runner");
        if (r != "quenor" && r != "select") bad(at("runner"), "runner is quenor or select, not \"" + r + "\"");
    }
    c.select = select_runner;
    if (c.select)
        for (const char* k : {"nodes", "edges"})
            if (values.count(k)) bad(at(k), std::string("\"") + k + "\" goes with runner = quenor (quenor-select reads the header)");
    for (const char* k : {"probabilities", "random_seeds", "select"})
        if (values.count(k) && !c.select) bad(at(k), std::string("\"") + k + "\" needs runner = select");
    if (c.select) {
        c.algorithm_names = word_list(at("algorithms"), "algorithms", val("algorithms"), ALGORITHM_NAMES);
        c.model_names = word_list(at("models"), "models", val("models"), MODEL_NAMES);
        for (std::string& m : c.model_names) m = m == "1" ? "ic" : m == "2" ? "lt" : m;  // Quenor's numbers
        for (size_t i = 0; i < c.model_names.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (c.model_names[i] == c.model_names[j]) bad(at("models"), "models lists " + c.model_names[i] + " twice");
        if (values.count("probabilities"))
            c.probabilities = word_list(at("probabilities"), "probabilities", val("probabilities"), nullptr);
        else
            c.probabilities = {""};
        if (values.count("random_seeds")) c.random_seeds = int_list(at("random_seeds"), "random_seeds", val("random_seeds"));
        for (long long k : c.random_seeds)
            if (k < 0 || k > 4294967295LL)
                bad(at("random_seeds"), "a random seed is an integer in 0..4294967295, not " + std::to_string(k));
        for (const std::string& p : c.probabilities) {
            bool fits = false;
            for (const std::string& m : c.model_names) fits |= fits_model(p, m);
            if (!fits) bad(at("probabilities"), "\"" + p + "\" is a setting of none of the models");
        }
    } else {
        c.algorithms = int_list(at("algorithms"), "algorithms", val("algorithms"));
        c.models = int_list(at("models"), "models", val("models"));
        for (long long a : c.algorithms)
            if (a < 1 || a > 7) bad(at("algorithms"), "Quenor's algorithms are 1 to 7, not " + std::to_string(a));
        for (long long m : c.models)
            if (m != 1 && m != 2) bad(at("models"), "Quenor's models are 1 (IC) and 2 (LT), not " + std::to_string(m));
    }
    c.J = int_list(at("J"), "J", val("J"));
    c.sample_n = int_list(at("sample_n"), "sample_n", val("sample_n"));
    for (long long j : c.J)
        if (j < 1) bad(at("J"), "a target J is at least 1, not " + std::to_string(j));
    for (long long n : c.sample_n)
        if (n < 1) bad(at("sample_n"), "a sample count is at least 1, not " + std::to_string(n));
    if (values.count("jobs")) c.jobs = (int)int_value(at("jobs"), "jobs", val("jobs"), 1, 100000);
    if (values.count("threads")) c.threads = (int)int_value(at("threads"), "threads", val("threads"), 1, 100000);
    if (values.count("timeout")) {
        char* end;
        std::string t = val("timeout");
        c.timeout = std::strtod(t.c_str(), &end);
        if (*end != '\0' || !(c.timeout > 0) || c.timeout > 1e9)
            bad(at("timeout"), "timeout must be a positive number of seconds, not \"" + t + "\"");
    }
    if (values.count("output")) {
        c.output = absolute_from(dir, val("output"));
    } else {
        c.output = dir / (file.stem().string() + "-runs");
    }
    if (c.select) {
        c.select_bin = values.count("select") ? absolute_from(dir, val("select")) : self_dir() / "quenor-select";
        if (access(c.select_bin.c_str(), X_OK) != 0)
            fail("quenor-sweep: cannot run %s: %s (set select in the campaign).\n", c.select_bin.c_str(),
                 std::strerror(errno));
        return c;
    }
    if (quenor_arg) {
        c.quenor = fs::absolute(quenor_arg);
    } else if (values.count("quenor")) {
        c.quenor = absolute_from(dir, val("quenor"));
    } else {
        c.quenor = self_dir() / "Quenor";
    }
    if (access(c.quenor.c_str(), X_OK) != 0)
        fail("quenor-sweep: cannot run %s: %s (set quenor in the campaign or use --quenor).\n", c.quenor.c_str(),
              std::strerror(errno));
    return c;
}

// ---------------------------------------------------------------- runs

struct run {
    const graph_input* graph = nullptr;
    long long alg = 0, model = 0, J, sample_n;
    // runner = select
    std::string alg_name, model_name, probabilities;
    long long random_seed = 1;
    std::vector<std::string> args;  // quenor-select's arguments
    std::string spread, target_reached, seeds_file;
    fs::path dir;
    std::string config;  // content of config.txt, or the select command line
    std::string key;     // what a finished run's marker must begin with
    // Result
    int status = -1;
    std::string seeds, cpu, memory, error;
    double wall = 0;
    // While running
    pid_t pid = 0;
    std::chrono::steady_clock::time_point start;
    bool timed_out = false;
};

const char MARKER[] = "done";

bool read_text(const fs::path& p, std::string& out) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void write_text(const fs::path& p, const std::string& s) {
    safe_output so;
    if (!so_open(so, p.string())) fail("quenor-sweep: cannot write %s.\n", p.c_str());
    std::fwrite(s.data(), 1, s.size(), so.f);
    so_commit(so);
}

// The graph file's identity: a changed file makes its runs stale.
std::string graph_stamp(const fs::path& g) {
    struct stat st;
    if (stat(g.c_str(), &st) != 0) return "missing";
    char b[96];
    std::snprintf(b, sizeof b, "%lld %lld.%09ld", (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                  (long)st.st_mtim.tv_nsec);
    return b;
}

// A directory name for a probability setting ("uniform:0.1" -> "uniform0.1").
std::string name_part(const std::string& p) {
    std::string out;
    for (char ch : p)
        if (std::isalnum((unsigned char)ch) || ch == '.' || ch == '-') out += ch;
    return out;
}

// The executable's identity: a rebuilt or other executable makes runs stale.
std::string executable_line(const fs::path& exe) { return "executable " + exe.string() + " " + graph_stamp(exe) + "\n"; }

// The directory of a graph's runs: runs/ itself for a campaign of one graph,
// else one folder per graph.
fs::path runs_dir(const campaign& c, const graph_input& g) {
    return c.graphs.size() == 1 ? c.output / "runs" : c.output / "runs" / g.path.stem();
}

std::vector<run> plan_select(const campaign& c, const graph_input& g) {
    std::vector<run> runs;
    const std::string stamp = graph_stamp(g.path), exe = executable_line(c.select_bin);
    for (const std::string& a : c.algorithm_names)
        for (const std::string& m : c.model_names)
            for (const std::string& p : c.probabilities) {
                if (!fits_model(p, m)) continue;
                for (long long k : c.random_seeds)
                    for (long long s : c.sample_n)
                        for (long long j : c.J) {
                            run r;
                            r.graph = &g;
                            r.alg_name = a, r.model_name = m, r.probabilities = p, r.random_seed = k;
                            r.J = j, r.sample_n = s;
                            r.dir = runs_dir(c, g) /
                                    (a + "-" + m + (p.empty() ? "" : "-" + name_part(p)) + "-seed" + std::to_string(k) +
                                     "-J" + std::to_string(j) + "-samples" + std::to_string(s));
                            r.args = {"--graph",  g.path.string(), "--model",   m,
                                      "--algorithm", a,            "--target",  std::to_string(j),
                                      "--samples", std::to_string(s), "--random-seed", std::to_string(k)};
                            if (!p.empty()) r.args.insert(r.args.end(), {"--probabilities", p});
                            r.args.insert(r.args.end(), {"--json", "record.json", "--seeds-out", "seeds.txt"});
                            for (const std::string& x : r.args) r.config += x + "\n";
                            r.key = r.config + "graph " + stamp + "\n" + exe;
                            r.seeds_file = fs::relative(r.dir / "seeds.txt", c.output).string();
                            runs.push_back(r);
                        }
            }
    return runs;
}

std::vector<run> plan_quenor(const campaign& c, const graph_input& g) {
    std::vector<run> runs;
    std::string stamp = graph_stamp(g.path), exe = executable_line(c.quenor);
    for (long long a : c.algorithms)
        for (long long m : c.models)
            for (long long s : c.sample_n)
                for (long long j : c.J) {
                    run r;
                    r.graph = &g;
                    r.alg = a, r.model = m, r.J = j, r.sample_n = s;
                    r.dir = runs_dir(c, g) /
                            ("alg" + std::to_string(a) + "-model" + std::to_string(m) + "-J" + std::to_string(j) +
                             "-samples" + std::to_string(s));
                    // Token order of config.txt: graph, nodes, edges, J, sample_n, ratio, alg, model.
                    r.config = g.path.string() + "\n" + std::to_string(g.nodes) + " " + std::to_string(g.edges) +
                               "\n" + std::to_string(j) + " " + std::to_string(s) + "\n0.5\n" + std::to_string(a) +
                               " " + std::to_string(m) + "\n";
                    r.key = r.config + "graph " + stamp + "\n" + exe;
                    runs.push_back(r);
                }
    return runs;
}

// Every run of the campaign, graph by graph.
std::vector<run> plan(const campaign& c) {
    std::vector<run> runs;
    for (const graph_input& g : c.graphs) {
        std::vector<run> some = c.select ? plan_select(c, g) : plan_quenor(c, g);
        runs.insert(runs.end(), some.begin(), some.end());
    }
    return runs;
}

// "%i\n" exactly.
bool parse_seeds(const std::string& s, std::string& seeds) {
    if (s.size() < 2 || s.back() != '\n') return false;
    std::string v = s.substr(0, s.size() - 1);
    long long x;
    if (!parse_ll(v, x)) return false;
    seeds = v;
    return true;
}

bool parse_float_line(const std::string& s, size_t& pos, std::string& out) {
    size_t nl = s.find('\n', pos);
    if (nl == std::string::npos || nl == pos) return false;
    std::string v = s.substr(pos, nl - pos);
    char* end;
    std::strtod(v.c_str(), &end);
    if (*end != '\0' || std::isspace((unsigned char)v[0])) return false;
    out = v;
    pos = nl + 1;
    return true;
}

// Reads the result files of a run that exited with status 0; false with the
// reason in r.error when they are not complete.
bool read_record(run& r) {
    std::string text;
    nlohmann::json rec;
    if (read_text(r.dir / "record.json", text)) rec = nlohmann::json::parse(text, nullptr, false);
    if (rec.is_discarded() || !rec.is_object() || !rec.contains("seed_count") || !fs::exists(r.dir / "seeds.txt")) {
        r.error = "record.json or seeds.txt is incomplete";
        return false;
    }
    char b[64];
    r.seeds = std::to_string(rec["seed_count"].get<long long>());
    std::snprintf(b, sizeof b, "%f", rec.value("cpu_seconds", 0.0));
    r.cpu = b;
    std::snprintf(b, sizeof b, "%f", rec.value("nominal_peak_bytes", 0.0));
    r.memory = b;
    r.spread.clear();
    if (rec.contains("spread_after_each") && !rec["spread_after_each"].empty()) {
        std::snprintf(b, sizeof b, "%.6g", rec["spread_after_each"].back().get<double>());
        r.spread = b;
    }
    r.target_reached = rec.value("target_reached", false) ? "true" : "false";
    return true;
}

bool read_results(run& r) {
    if (!r.args.empty()) return read_record(r);
    std::string q, st;
    if (!read_text(r.dir / "quenor.txt", q) || !parse_seeds(q, r.seeds)) {
        r.seeds.clear();
        r.error = "quenor.txt holds no seed count";
        return false;
    }
    size_t pos = 0;
    if (!read_text(r.dir / "statistic.txt", st) || !parse_float_line(st, pos, r.cpu) ||
        !parse_float_line(st, pos, r.memory) || pos != st.size()) {
        r.seeds.clear(), r.cpu.clear(), r.memory.clear();
        r.error = "statistic.txt is incomplete";
        return false;
    }
    return true;
}

// A run is reused when its marker says it succeeded with the same
// configuration, graph file and executable, and its result files are
// complete; otherwise `why` says which of these it was not.
bool try_reuse(run& r, std::string& why) {
    std::string m;
    if (!read_text(r.dir / MARKER, m)) {
        why = "new";
        return false;
    }
    if (m.compare(0, r.key.size(), r.key) != 0) {
        const size_t graph_at = r.config.size();
        if (m.compare(0, graph_at, r.config) != 0)
            why = "configuration changed";
        else if (m.compare(graph_at, r.key.find("executable ") - graph_at, r.key, graph_at,
                           r.key.find("executable ") - graph_at) != 0)
            why = "graph changed";
        else
            why = "executable changed";
        return false;
    }
    double wall;
    if (std::sscanf(m.c_str() + r.key.size(), "status 0\nwall %lf\n", &wall) != 1) {
        why = "earlier failure";
        return false;
    }
    if (!read_results(r)) {
        r.error.clear();
        why = "results incomplete";
        return false;
    }
    r.status = 0;
    r.wall = wall;
    return true;
}

void start_run(run& r, const campaign& c, int threads) {
    std::error_code ec;
    fs::create_directories(r.dir, ec);
    if (ec) fail("quenor-sweep: cannot create %s: %s.\n", r.dir.c_str(), ec.message().c_str());
    for (const char* old : {MARKER, "quenor.txt", "statistic.txt", "stdout.txt", "stderr.txt", "record.json",
                            "seeds.txt"})
        fs::remove(r.dir / old, ec);
    write_text(r.dir / (r.args.empty() ? "config.txt" : "command.txt"), r.config);
    std::fflush(nullptr);
    r.start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) fail("quenor-sweep: cannot start a run: %s.\n", std::strerror(errno));
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        std::string t = std::to_string(threads);
        setenv("OMP_NUM_THREADS", t.c_str(), 1);
        if (chdir(r.dir.c_str()) != 0) _exit(127);
        std::FILE* out = std::freopen("stdout.txt", "w", stdout);
        std::FILE* err = std::freopen("stderr.txt", "w", stderr);
        if (!out || !err) _exit(127);
        std::FILE* in = std::freopen("/dev/null", "r", stdin);
        (void)in;
        if (!r.args.empty()) {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("quenor-select"));
            for (const std::string& a : r.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(c.select_bin.c_str(), argv.data());
            std::fprintf(stderr, "cannot run %s: %s\n", c.select_bin.c_str(), std::strerror(errno));
            _exit(127);
        }
        execl(c.quenor.c_str(), "Quenor", "1", (char*)nullptr);
        std::fprintf(stderr, "cannot run %s: %s\n", c.quenor.c_str(), std::strerror(errno));
        _exit(127);
    }
    r.pid = pid;
}

// The first lines of Quenor's standard error, on one line.
std::string error_text(const fs::path& dir) {
    std::string e;
    read_text(dir / "stderr.txt", e);
    std::string out;
    for (char c : e) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        out += c;
        if (out.size() > 300) {
            out += "...";
            break;
        }
    }
    return trim(out);
}

void finish_run(run& r, int wstatus, double timeout) {
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
    r.pid = 0;
    if (WIFEXITED(wstatus)) {
        r.status = WEXITSTATUS(wstatus);
        if (r.status == 0) {
            read_results(r);
        } else {
            r.error = error_text(r.dir);
            if (r.error.empty()) r.error = "exit status " + std::to_string(r.status);
        }
    } else {
        int sig = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
        r.status = 128 + sig;
        if (r.timed_out) {
            char b[64];
            std::snprintf(b, sizeof b, "stopped after the timeout of %g s", timeout);
            r.error = b;
        } else {
            r.error = std::string("killed by signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
        }
        std::string more = error_text(r.dir);
        if (!more.empty()) r.error += ": " + more;
    }
    char wall[32];
    std::snprintf(wall, sizeof wall, "%.6f", r.wall);
    write_text(r.dir / MARKER, r.key + "status " + std::to_string(r.status) + "\nwall " + wall + "\n");
}

int core_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

// jobs x threads never exceeds the cores.
void share_cores(const campaign& c, size_t to_run, int& jobs, int& threads) {
    int cores = core_count();
    if (c.jobs && c.threads) {
        jobs = c.jobs, threads = c.threads;
    } else if (c.threads) {
        threads = c.threads, jobs = cores / threads;
    } else {
        jobs = c.jobs ? c.jobs : cores, threads = 0;
    }
    if (jobs > cores) {
        std::fprintf(stderr, "quenor-sweep: %d jobs asked for, %d cores: running %d at a time.\n", jobs, cores,
                     cores);
        jobs = cores;
    }
    if (jobs < 1) jobs = 1;
    if ((size_t)jobs > to_run) jobs = to_run > 0 ? (int)to_run : 1;
    if (threads == 0) {
        threads = cores / jobs;
    } else if ((long long)jobs * threads > cores) {
        std::fprintf(stderr, "quenor-sweep: %d jobs x %d threads exceed the %d cores: %d threads per run.\n", jobs,
                     threads, cores, cores / jobs > 0 ? cores / jobs : 1);
        threads = cores / jobs;
    }
    if (threads < 1) threads = 1;
}

std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

void write_csv(const fs::path& p, const campaign& c, const std::vector<run>& runs) {
    if (c.select) {
        std::string s = "graph,algorithm,model,probabilities,random_seed,J,sample_n,seeds,spread,target_reached,"
                        "seeds_file,cpu_seconds,peak_memory,wall_seconds,status,error\n";
        for (const run& r : runs) {
            const std::string graph = csv_field(r.graph->path.filename().string());
            char wall[32];
            std::snprintf(wall, sizeof wall, "%.3f", r.wall);
            const bool ok = r.status == 0 && r.error.empty();
            s += graph + "," + r.alg_name + "," + r.model_name + "," + csv_field(r.probabilities) + "," +
                 std::to_string(r.random_seed) + "," + std::to_string(r.J) + "," + std::to_string(r.sample_n) + "," +
                 r.seeds + "," + r.spread + "," + (ok ? r.target_reached : "") + "," +
                 (ok ? csv_field(r.seeds_file) : "") + "," + r.cpu + "," + r.memory + "," + wall + "," +
                 std::to_string(r.status) + "," + csv_field(r.error) + "\n";
        }
        write_text(p, s);
        return;
    }
    std::string s = "graph,algorithm,model,J,sample_n,seeds,cpu_seconds,peak_memory,wall_seconds,status,error\n";
    for (const run& r : runs) {
        const std::string graph = csv_field(r.graph->path.filename().string());
        char wall[32];
        std::snprintf(wall, sizeof wall, "%.3f", r.wall);
        s += graph + "," + std::to_string(r.alg) + "," + std::to_string(r.model) + "," + std::to_string(r.J) + "," +
             std::to_string(r.sample_n) + "," + r.seeds + "," + r.cpu + "," + r.memory + "," + wall + "," +
             std::to_string(r.status) + "," + csv_field(r.error) + "\n";
    }
    write_text(p, s);
}

// A short name of a run for the live line.
std::string run_label(const run& r) {
    if (r.args.empty())
        return "alg " + std::to_string(r.alg) + " model " + std::to_string(r.model) + " J " + std::to_string(r.J);
    return r.alg_name + " " + r.model_name + " J " + std::to_string(r.J) + " seed " + std::to_string(r.random_seed);
}

// On a terminal, one self-updating line of the runs in progress and their
// wall time so far; `clear` erases it before a report line.
void live_line(const std::map<pid_t, run*>& running, bool clear) {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    if (!terminal) return;
    if (clear || running.empty()) {
        std::fputs("\r\033[K", stderr);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::string line = "running " + std::to_string(running.size()) + ":";
    for (const auto& [p, r] : running) {
        char b[32];
        std::snprintf(b, sizeof b, " (%.0f s wall)", std::chrono::duration<double>(now - r->start).count());
        line += " " + run_label(*r) + b;
        if (line.size() > 150) {
            line += " ...";
            break;
        }
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

void report(const run& r, size_t done, size_t total) {
    if (r.args.empty())
        std::fprintf(stderr, "[%zu/%zu] alg %lld model %lld J %lld sample_n %lld: ", done, total, r.alg, r.model, r.J,
                     r.sample_n);
    else
        std::fprintf(stderr, "[%zu/%zu] %s %s%s%s seed %lld J %lld sample_n %lld: ", done, total, r.alg_name.c_str(),
                     r.model_name.c_str(), r.probabilities.empty() ? "" : " ", r.probabilities.c_str(), r.random_seed,
                     r.J, r.sample_n);
    if (r.error.empty() && r.status == 0)
        std::fprintf(stderr, "seeds %s, %.2f s wall\n", r.seeds.c_str(), r.wall);
    else
        std::fprintf(stderr, "failed (%s)\n", r.error.c_str());
}

// Runs the runs, `jobs` at a time. SIGINT or SIGTERM stops the sweep: the
// signal goes on to the running runs, which are waited for, and they and the
// runs not yet started are marked interrupted. Returns the signal, or 0.
int run_all(std::vector<run*>& todo, const campaign& c, int jobs, int threads, size_t total, size_t& done) {
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigaddset(&chld, SIGINT);
    sigaddset(&chld, SIGTERM);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    std::map<pid_t, run*> running;
    size_t next = 0;
    int stopped_by = 0;
    while ((!stopped_by && next < todo.size()) || !running.empty()) {
        while (!stopped_by && (int)running.size() < jobs && next < todo.size()) {
            run* r = todo[next++];
            start_run(*r, c, threads);
            running[r->pid] = r;
        }
        // Sleep until a run ends or the next timeout falls due (at most a second).
        double sleep_s = 1.0;
        if (c.timeout > 0) {
            auto now = std::chrono::steady_clock::now();
            for (auto& [p, r] : running)
                if (!r->timed_out)
                    sleep_s = std::min(sleep_s, c.timeout - std::chrono::duration<double>(now - r->start).count());
            sleep_s = std::max(sleep_s, 0.001);
        }
        live_line(running, false);
        timespec wait{(time_t)sleep_s, (long)((sleep_s - (double)(time_t)sleep_s) * 1e9)};
        const int sig = sigtimedwait(&chld, nullptr, &wait);
        if ((sig == SIGINT || sig == SIGTERM) && !stopped_by) {
            stopped_by = sig;
            std::fprintf(stderr, "quenor-sweep: %s: stopping %zu running run%s.\n", strsignal(sig), running.size(),
                         running.size() == 1 ? "" : "s");
            for (auto& [p, r] : running) kill(p, sig);
        }
        int ws;
        pid_t pid;
        while ((pid = waitpid(-1, &ws, WNOHANG)) > 0) {
            auto it = running.find(pid);
            if (it == running.end()) continue;
            run* r = it->second;
            running.erase(it);
            finish_run(*r, ws, c.timeout);
            if (stopped_by && !(r->status == 0 && r->error.empty())) r->error = "interrupted";
            live_line(running, true);
            report(*r, ++done, total);
        }
        if (c.timeout > 0) {
            auto now = std::chrono::steady_clock::now();
            for (auto& [p, r] : running) {
                if (!r->timed_out && std::chrono::duration<double>(now - r->start).count() > c.timeout) {
                    r->timed_out = true;
                    kill(p, SIGKILL);
                }
            }
        }
    }
    live_line(running, true);
    for (; next < todo.size(); ++next) {
        todo[next]->status = 128 + stopped_by;
        todo[next]->error = "interrupted before it started";
    }
    return stopped_by;
}

int sweep_main(int argc, char** argv) {
    const char* quenor = nullptr;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (std::strcmp(a, "--version") == 0) {
            std::puts("quenor-sweep " QUENOR_VERSION);
            return 0;
        } else if (std::strcmp(a, "--quenor") == 0 && i + 1 < argc) {
            quenor = argv[++i];
        } else if (a[0] == '-') {
            fail("quenor-sweep: unknown option %s (see --help).\n", a);
        } else if (file) {
            fail("quenor-sweep: one campaign file at a time; %s is a second one (see --help).\n", a);
        } else {
            file = a;
        }
    }
    if (!file) fail("%s", USAGE);
    campaign c = read_campaign(file, quenor);
    auto t0 = std::chrono::steady_clock::now();
    std::error_code ec;
    fs::create_directories(c.output, ec);
    if (ec) fail("quenor-sweep: cannot create %s: %s.\n", c.output.c_str(), ec.message().c_str());
    // Two sweeps in one output directory would run into each other's runs.
    fs::path lock_path = c.output / "lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) fail("quenor-sweep: cannot create %s: %s.\n", lock_path.c_str(), std::strerror(errno));
    if (flock(lock, LOCK_EX | LOCK_NB) != 0)
        fail("quenor-sweep: another sweep is using %s.\n", c.output.c_str());
    std::vector<run> runs = plan(c);
    std::vector<run*> todo;
    std::map<std::string, size_t> why_not;  // runs to do, by reason
    for (run& r : runs) {
        std::string why;
        if (!try_reuse(r, why)) {
            todo.push_back(&r);
            ++why_not[why];
        }
    }
    std::string reasons;
    for (const auto& [why, n] : why_not) reasons += (reasons.empty() ? "" : ", ") + std::to_string(n) + " " + why;
    int jobs, threads;
    share_cores(c, todo.size(), jobs, threads);
    if (todo.empty())
        std::fprintf(stderr, "quenor-sweep: %zu runs, %zu reused.\n", runs.size(), runs.size());
    else
        std::fprintf(stderr, "quenor-sweep: %zu runs, %zu reused (to run: %s); %d at a time, %d thread%s each.\n",
                     runs.size(), runs.size() - todo.size(), reasons.c_str(), jobs, threads, threads == 1 ? "" : "s");
    size_t done = runs.size() - todo.size();
    const int stopped_by = run_all(todo, c, jobs, threads, runs.size(), done);
    fs::path csv = c.output / "results.csv";
    write_csv(csv, c, runs);
    size_t failed = 0;
    for (const run& r : runs) failed += !(r.status == 0 && r.error.empty());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "quenor-sweep: wrote %s: %zu rows, %zu failed; %.1f s wall.\n", csv.c_str(), runs.size(),
                 failed, secs);
    if (stopped_by) return 128 + stopped_by;  // the lock goes with the process
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return quenor::run_front_end(sweep_main, argc, argv); }
