#include "cli/sweep/campaign.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "algorithms/algorithm_registry.h"
#include "runs/request.h"
#include "models/model_registry.h"
#include "core/errors.h"
#include "io/graph_input.h"

namespace fs = std::filesystem;

namespace quenor::sweep {

std::vector<std::string> sweep_algorithm_names() {
    // quenor-select's names, then the numbers it also takes.
    const algorithm_registry& algorithms = builtin_algorithms();
    std::vector<std::string> names = algorithm_names(algorithms);
    for (const algorithm_row& row : algorithms)
        if (row.number) names.push_back(std::to_string(row.number));
    return names;
}

namespace {

const algorithm_row* select_row(const std::string& algorithm) {
    const algorithm_registry& algorithms = builtin_algorithms();
    if (!algorithm.empty() && algorithm.find_first_not_of("0123456789") == std::string::npos)
        return algorithms.find(std::stoi(algorithm));
    return algorithms.find(algorithm);
}

}  // namespace

long long evaluation_seed(long long random_seed) { return (random_seed + 1000003LL) % 4294967296LL; }

bool answers_budget(const std::string& algorithm) {
    const algorithm_row* row = select_row(algorithm);
    return row && row->answers_budget;
}

bool adaptive(const std::string& algorithm) {
    const algorithm_row* row = select_row(algorithm);
    return row && adaptive_algorithm(*row);
}

bool takes_samples(const std::string& algorithm, bool budget, bool spread_after_each) {
    const algorithm_row* row = select_row(algorithm);
    return row && row->needs_samples && (needs_samples_for(*row, budget) || spread_after_each);
}

bool takes_epsilon(const std::string& algorithm) {
    const algorithm_row* row = select_row(algorithm);
    return row && takes_option(*row, "epsilon");
}

bool takes_max_rr_bytes(const std::string& algorithm) {
    const algorithm_row* row = select_row(algorithm);
    return row && takes_option(*row, "max-rr-bytes");
}

bool chooses_one_set(const std::string& algorithm) {
    const algorithm_row* row = select_row(algorithm);
    return row && !answers_per_sample(*row);
}

bool fits_model(const std::string& p, const std::string& model) {
    if (p.empty()) return true;  // the model's default
    const diffusion_model* m = builtin_models().find(model);
    if (!m) return false;
    weight_setting w;
    try {
        return m->parse_setting(p, w);
    } catch (const error&) {
        return true;  // the model's setting with a bad value: its run says what is wrong
    }
}

std::vector<std::string> sweep_model_names() {
    std::vector<std::string> names;
    for (const diffusion_model* m : builtin_models()) names.push_back(m->name);
    for (int n : {1, 2}) names.push_back(std::to_string(n));  // Quenor's numbers, taken as their models
    return names;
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

namespace {

// ---------------------------------------------------------------- values

struct campaign_line {
    const fs::path* file;
    int no;
};

[[noreturn]] void bad(const campaign_line& at, const std::string& what) {
    fail("quenor-sweep: %s:%d: %s.\n", at.file->c_str(), at.no, what.c_str());
}

long long int_value(const campaign_line& at, const std::string& key, const std::string& s, long long lo,
                    long long hi) {
    long long v;
    if (!parse_ll(s, v)) bad(at, key + " must be an integer, not \"" + s + "\"");
    if (v < lo || v > hi) bad(at, key + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
    return v;
}

// The words of a list, split at blanks and commas, with "10 .. 50",
// "10.. 50" and "10 ..50" joined into one range.
std::vector<std::string> list_words(const std::string& value) {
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
    for (size_t i = 0; i < words.size(); ++i) {
        while (i + 1 < words.size() && (words[i + 1].rfind("..", 0) == 0 ||
                                        (words[i].size() >= 2 && words[i].compare(words[i].size() - 2, 2, "..") == 0))) {
            words[i] += words[i + 1];
            words.erase(words.begin() + (long)i + 1);
        }
    }
    return words;
}

// Appends the values of the range words[i] ("a..b", then maybe "step s"),
// moving i past its step.
void append_range(const campaign_line& at, const std::string& key, const std::vector<std::string>& words, size_t& i,
                  std::vector<long long>& out) {
    const std::string& t = words[i];
    const size_t dots = t.find("..");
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

// "10, 20 30..50 step 10" -> 10 20 30 40 50. Values must fit Quenor's int.
std::vector<long long> int_list(const campaign_line& at, const std::string& key, const std::string& value) {
    const std::vector<std::string> words = list_words(value);
    std::vector<long long> out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].find("..") == std::string::npos)
            out.push_back(int_value(at, key, words[i], INT_MIN, INT_MAX));
        else
            append_range(at, key, words, i, out);
    }
    if (out.empty()) bad(at, key + " needs at least one value");
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (out[i] == out[j]) bad(at, key + " lists " + std::to_string(out[i]) + " twice");
    return out;
}

// A list of words separated by blanks or commas, each one of `allowed`
// (null: any); none twice.
std::vector<std::string> word_list(const campaign_line& at, const std::string& key, const std::string& value,
                                   const std::vector<std::string>* allowed) {
    std::vector<std::string> out;
    std::string w;
    auto flush = [&] {
        if (w.empty()) return;
        if (allowed && std::find(allowed->begin(), allowed->end(), w) == allowed->end())
            bad(at, "\"" + w + "\" is not one of the " + key + " quenor-select knows");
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

// ---------------------------------------------------------------- the file's keys

const char* const KEYS[] = {"graph",  "graphs",   "nodes",  "edges",         "algorithms",  "models",
                            "J",      "sample_n", "jobs",   "threads",       "timeout",     "output",
                            "quenor", "runner",   "select", "probabilities", "random_seeds", "budgets", "evaluate",
                            "batch",  "realizations", "spread_after_each", "report", "epsilon", "deadlines"};

// The campaign file's settings, each with the line it is on.
struct settings {
    const fs::path* file;
    fs::path dir;  // where relative paths start
    std::map<std::string, std::pair<std::string, int>> values;  // key -> value, line
    std::string text;  // the lines as read, each with its line end

    bool has(const char* k) const { return values.count(k) != 0; }
    const std::string& value(const char* k) const { return values.at(k).first; }
    campaign_line at(const char* k) const {
        auto it = values.find(k);
        return campaign_line{file, it == values.end() ? 0 : it->second.second};
    }
};

// A '#' starts a comment, at the start of a line or after a blank.
std::string without_comment(std::string line) {
    for (size_t h = line.find('#'); h != std::string::npos; h = line.find('#', h + 1))
        if (h == 0 || line[h - 1] == ' ' || line[h - 1] == '\t') {
            line.erase(h);
            break;
        }
    return line;
}

// Adds the "key = value" of one line; blank and comment lines add nothing.
void read_setting(const campaign_line& at, const std::string& raw, settings& s) {
    const std::string line = trim(without_comment(raw));
    if (line.empty()) return;
    size_t eq = line.find('=');
    if (eq == std::string::npos) bad(at, "expected \"key = value\", found \"" + line + "\"");
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    bool known = false;
    for (const char* k : KEYS) known |= key == k;
    if (!known) bad(at, "unknown key \"" + key + "\"");
    if (s.values.count(key)) bad(at, "\"" + key + "\" is set twice");
    if (value.empty()) bad(at, "\"" + key + "\" has no value");
    s.values[key] = {value, at.no};
}

settings read_settings(const fs::path& file) {
    std::error_code dir_ec;
    if (fs::is_directory(file, dir_ec))
        fail("quenor-sweep: %s is a directory; give the campaign file in it.\n", file.c_str());
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (!f) fail("quenor-sweep: cannot open %s: %s.\n", file.c_str(), std::strerror(errno));
    settings s{&file, fs::absolute(file).parent_path(), {}, {}};
    // Closed on every way out, a rejected line's too.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(f, std::fclose);
    std::string line;
    uint64_t bytes = 0;
    for (int no = 1; read_bounded_line(f, line, MAX_TEXT_RUN, "quenor-sweep: " + file.string(), no); ++no) {
        // A campaign is a few lines: a device or a pipe that never ends stops here.
        if ((bytes += line.size() + 1) > MAX_TEXT_RUN)
            fail("quenor-sweep: %s: more than %zu MiB; a campaign file is a few lines (reading stopped there).\n",
                 file.c_str(), MAX_TEXT_RUN >> 20);
        s.text += line + "\n";
        // A line's text as the C library's reading gave it: up to a NUL byte.
        line.resize(std::strlen(line.c_str()));
        read_setting(campaign_line{&file, no}, line, s);
    }
    return s;
}

void check_required(const settings& s) {
    for (const char* k : {"algorithms", "models"})
        if (!s.has(k)) fail("quenor-sweep: %s: the key \"%s\" is missing.\n", s.file->c_str(), k);
    if (!s.has("J") && !s.has("budgets"))
        fail("quenor-sweep: %s: the key \"J\" (or \"budgets\") is missing.\n", s.file->c_str());
    if (!s.has("graph") && !s.has("graphs"))
        fail("quenor-sweep: %s: the key \"graph\" (or \"graphs\") is missing.\n", s.file->c_str());
    if (s.has("graph") && s.has("graphs")) bad(s.at("graphs"), "set \"graph\" or \"graphs\", not both");
}

// The runner: select unless a Quenor executable is named (the key quenor or
// --quenor) and no runner is set.
bool select_runner(const settings& s, const char* quenor_arg) {
    const bool names_quenor = s.has("quenor") || quenor_arg;
    return s.has("runner") ? s.value("runner") == "select" : !names_quenor;
}

// ---------------------------------------------------------------- graphs

const char* graph_key(const settings& s) { return s.has("graph") ? "graph" : "graphs"; }

std::vector<std::string> graph_paths(const settings& s) {
    std::vector<std::string> paths;
    if (s.has("graph"))
        paths = {s.value("graph")};
    else
        paths = path_list(s.at("graphs"), s.value("graphs"));
    if (paths.size() > 1 && (s.has("nodes") || s.has("edges")))
        bad(s.at(s.has("nodes") ? "nodes" : "edges"), "nodes and edges go with a single graph");
    return paths;
}

// An existing graph file; quenor-select takes any path, config.txt cannot
// carry white space.
fs::path graph_file(const settings& s, const std::string& p, bool select) {
    const fs::path g = absolute_from(s.dir, p);
    if (!select && g.string().find_first_of(" \t\n\r\v\f") != std::string::npos)
        bad(s.at(graph_key(s)), "the graph path " + g.string() +
                                    " holds white space, which config.txt cannot carry; use runner = select, or a "
                                    "link without it");
    struct stat st;
    if (stat(g.c_str(), &st) != 0) bad(s.at(graph_key(s)), g.string() + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) bad(s.at(graph_key(s)), g.string() + " is not a file");
    return g;
}

// Counts other than the header's cut the graph or pad it: legal, but rarely
// meant.
void warn_of_counts(const settings& s, const graph_input& gi, long long header_n, long long header_m) {
    if (s.has("nodes") && gi.nodes != header_n)
        std::fprintf(stderr, "quenor-sweep: %s:%d: warning: nodes = %lld, but the header of %s says %lld.\n",
                     s.file->c_str(), s.at("nodes").no, gi.nodes, gi.path.filename().c_str(), header_n);
    if (s.has("edges") && gi.edges != header_m)
        std::fprintf(stderr,
                     "quenor-sweep: %s:%d: warning: edges = %lld, but the header of %s says %lld; runs read "
                     "only the first %lld edges.\n",
                     s.file->c_str(), s.at("edges").no, gi.edges, gi.path.filename().c_str(), header_m, gi.edges);
}

// The node and edge counts of config.txt: those set, else the header's.
void graph_counts(const settings& s, graph_input& gi, bool select) {
    if (s.has("nodes")) gi.nodes = int_value(s.at("nodes"), "nodes", s.value("nodes"), 0, INT_MAX);
    if (s.has("edges")) gi.edges = int_value(s.at("edges"), "edges", s.value("edges"), 0, INT_MAX);
    long long header_n = -1, header_m = -1;
    const bool has_header = graph_header(gi.path, header_n, header_m);
    if (!select && (gi.nodes < 0 || gi.edges < 0)) {
        if (!has_header)
            fail("quenor-sweep: %s: cannot read the node and edge counts from %s; set nodes and edges.\n",
                 s.file->c_str(), gi.path.c_str());
        if (gi.nodes < 0) gi.nodes = header_n;
        if (gi.edges < 0) gi.edges = header_m;
    }
    if (has_header) warn_of_counts(s, gi, header_n, header_m);
}

std::vector<graph_input> read_graphs(const settings& s, bool select) {
    std::vector<graph_input> graphs;
    for (const std::string& p : graph_paths(s)) {
        graph_input gi;
        gi.path = graph_file(s, p, select);
        graph_counts(s, gi, select);
        for (const graph_input& other : graphs)
            if (other.path == gi.path) bad(s.at(graph_key(s)), "graphs lists " + p + " twice");
        graphs.push_back(gi);
    }
    return graphs;
}

// ---------------------------------------------------------------- the runner's lists

// The keys that go with one runner only.
void check_runner_keys(const settings& s, bool select) {
    if (s.has("runner")) {
        const std::string& r = s.value("runner");
        if (r != "quenor" && r != "select") bad(s.at("runner"), "runner is quenor or select, not \"" + r + "\"");
    }
    if (select)
        for (const char* k : {"nodes", "edges"})
            if (s.has(k))
                bad(s.at(k), std::string("\"") + k + "\" goes with runner = quenor (quenor-select reads the header)");
    for (const char* k : {"probabilities", "random_seeds", "select", "budgets", "evaluate", "batch", "realizations",
                          "spread_after_each", "epsilon", "deadlines"})
        if (s.has(k) && !select) bad(s.at(k), std::string("\"") + k + "\" needs runner = select");
}

// quenor-select's model names, Quenor's numbers taken as their names.
std::vector<std::string> select_models(const settings& s) {
    const std::vector<std::string> known = sweep_model_names();
    std::vector<std::string> models = word_list(s.at("models"), "models", s.value("models"), &known);
    for (std::string& m : models)
        if (m.find_first_not_of("0123456789") == std::string::npos) m = classic_model(std::stoi(m)).model;
    for (size_t i = 0; i < models.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (models[i] == models[j]) bad(s.at("models"), "models lists " + models[i] + " twice");
    return models;
}

void read_select_lists(const settings& s, campaign& c) {
    const std::vector<std::string> algorithms = sweep_algorithm_names();
    c.algorithm_names = word_list(s.at("algorithms"), "algorithms", s.value("algorithms"), &algorithms);
    c.model_names = select_models(s);
    if (s.has("probabilities"))
        c.probabilities = word_list(s.at("probabilities"), "probabilities", s.value("probabilities"), nullptr);
    else
        c.probabilities = {""};
    if (s.has("random_seeds")) c.random_seeds = int_list(s.at("random_seeds"), "random_seeds", s.value("random_seeds"));
    for (long long k : c.random_seeds)
        if (k < 0 || k > 4294967295LL)
            bad(s.at("random_seeds"), "a random seed is an integer in 0..4294967295, not " + std::to_string(k));
    for (const std::string& p : c.probabilities) {
        bool fits = false;
        for (const std::string& m : c.model_names) fits |= fits_model(p, m);
        if (!fits) bad(s.at("probabilities"), "\"" + p + "\" is a setting of none of the models");
    }
}

// "none, 1..3" -> none 1 2 3: the runs' --deadline T, "none" for a run without.
void read_deadlines(const settings& s, campaign& c) {
    if (!s.has("deadlines")) return;
    std::string rounds;
    bool none = false;
    for (const std::string& w : list_words(s.value("deadlines"))) {
        if (w != "none") {
            rounds += w + " ";
        } else {
            if (none) bad(s.at("deadlines"), "deadlines lists none twice");
            none = true;
        }
    }
    c.deadlines.clear();
    if (none) c.deadlines.push_back(-1);
    if (!rounds.empty())
        for (long long T : int_list(s.at("deadlines"), "deadlines", rounds)) {
            if (T < 0) bad(s.at("deadlines"), "a deadline is a count of rounds from 0, or none, not " + std::to_string(T));
            c.deadlines.push_back(T);
        }
    c.deadline_column = true;
}

void read_quenor_lists(const settings& s, campaign& c) {
    c.algorithms = int_list(s.at("algorithms"), "algorithms", s.value("algorithms"));
    c.models = int_list(s.at("models"), "models", s.value("models"));
    for (long long a : c.algorithms)
        if (a < 1 || a > 7) bad(s.at("algorithms"), "Quenor's algorithms are 1 to 7, not " + std::to_string(a));
    for (long long m : c.models)
        if (m != 1 && m != 2) bad(s.at("models"), "Quenor's models are 1 (IC) and 2 (LT), not " + std::to_string(m));
}

// The epsilons, each a number within the range of every listed algorithm
// that takes --epsilon, kept as written for the runs' flags and folders.
void read_epsilons(const settings& s, campaign& c) {
    if (!s.has("epsilon")) return;
    const campaign_line at = s.at("epsilon");
    std::vector<const algorithm_option*> options;
    for (const std::string& a : c.algorithm_names)
        if (takes_epsilon(a)) options.push_back(find_option(*select_row(a), "epsilon"));
    if (options.empty()) bad(at, "\"epsilon\" goes with an algorithm that takes --epsilon (ris, asti), which none is");
    for (const std::string& w : list_words(s.value("epsilon"))) {
        char* end = nullptr;
        errno = 0;
        const double e = std::strtod(w.c_str(), &end);
        if (w.empty() || *end != '\0' || errno != 0 || !std::isfinite(e) ||
            w.find_first_not_of("0123456789.eE+-") != std::string::npos)
            bad(at, "epsilon must be numbers, not \"" + w + "\"");
        for (const algorithm_option* o : options)
            if (o->checked && (e < o->min || e > o->max)) {
                char range[96];
                std::snprintf(range, sizeof range, "an epsilon is in [%g, %g], not ", o->min, o->max);
                bad(at, range + w);
            }
        if (std::find(c.epsilons.begin(), c.epsilons.end(), w) != c.epsilons.end())
            bad(at, "epsilon lists " + w + " twice");
        c.epsilons.push_back(w);
    }
    if (c.epsilons.empty()) bad(at, "epsilon needs at least one value");
}

// "yes" or "no".
bool yes_no(const settings& s, const char* key, bool otherwise) {
    if (!s.has(key)) return otherwise;
    const std::string& v = s.value(key);
    if (v != "yes" && v != "no") bad(s.at(key), std::string(key) + " is yes or no, not \"" + v + "\"");
    return v == "yes";
}

// The sample counts, where a run takes them: every run of Quenor 1, and
// the quenor-select runs of algorithms whose estimates take samples.
void read_sample_counts(const settings& s, campaign& c) {
    bool takes = !c.select;
    std::string without;  // the algorithms that take none
    for (const std::string& a : c.algorithm_names) {
        const bool here = (!c.J.empty() && takes_samples(a, false, c.spread_after_each)) ||
                          (!c.budgets.empty() && answers_budget(a) && takes_samples(a, true, c.spread_after_each));
        takes |= here;
        if (!here) without += (without.empty() ? "" : ", ") + a;
    }
    if (!s.has("sample_n")) {
        if (takes) fail("quenor-sweep: %s: the key \"sample_n\" is missing.\n", s.file->c_str());
        return;
    }
    if (!takes) bad(s.at("sample_n"), "none of the algorithms takes samples here (" + without + "); leave sample_n out");
    c.sample_n = int_list(s.at("sample_n"), "sample_n", s.value("sample_n"));
    for (long long n : c.sample_n)
        if (n < 1) bad(s.at("sample_n"), "a sample count is at least 1, not " + std::to_string(n));
}

void read_targets(const settings& s, campaign& c) {
    if (s.has("J")) c.J = int_list(s.at("J"), "J", s.value("J"));
    for (long long j : c.J)
        if (j < 1) bad(s.at("J"), "a target J is at least 1, not " + std::to_string(j));
    if (s.has("budgets")) {
        c.budgets = int_list(s.at("budgets"), "budgets", s.value("budgets"));
        for (long long k : c.budgets)
            if (k < 1) bad(s.at("budgets"), "a budget K is at least 1, not " + std::to_string(k));
        bool any = false;
        for (const std::string& a : c.algorithm_names) any |= answers_budget(a);
        if (!any) bad(s.at("budgets"), "none of the algorithms answers a budget");
    }
    if (s.has("evaluate"))
        c.evaluate = int_value(s.at("evaluate"), "evaluate", s.value("evaluate"), 1, INT_MAX);
    for (const char* k : {"batch", "realizations"}) {
        if (!s.has(k)) continue;
        bool any = false;
        for (const std::string& a : c.algorithm_names) any |= adaptive(a);
        if (!any) bad(s.at(k), std::string("\"") + k + "\" goes with an adaptive algorithm (asti), which none is");
    }
    if (s.has("batch")) {
        c.batches = int_list(s.at("batch"), "batch", s.value("batch"));
        for (long long b : c.batches)
            if (b < 1 || b > INT_MAX) bad(s.at("batch"), "a batch size is at least 1, not " + std::to_string(b));
    }
    if (s.has("realizations"))
        c.realizations = int_value(s.at("realizations"), "realizations", s.value("realizations"), 1, 1 << 24);
    read_epsilons(s, c);
    c.spread_after_each = yes_no(s, "spread_after_each", false);
    c.report = yes_no(s, "report", true);
    read_sample_counts(s, c);
}

// ---------------------------------------------------------------- how to run

void read_resources(const settings& s, campaign& c) {
    if (s.has("jobs")) c.jobs = (int)int_value(s.at("jobs"), "jobs", s.value("jobs"), 1, 100000);
    if (s.has("threads")) c.threads = (int)int_value(s.at("threads"), "threads", s.value("threads"), 1, 100000);
    if (s.has("timeout")) {
        char* end;
        const std::string& t = s.value("timeout");
        c.timeout = std::strtod(t.c_str(), &end);
        if (*end != '\0' || !(c.timeout > 0) || c.timeout > 1e9)
            bad(s.at("timeout"), "timeout must be a positive number of seconds, not \"" + t + "\"");
    }
}

// The executable the runs start, which must be one; and the report's,
// beside quenor-sweep, found before any run rather than after the last.
void find_executable(const settings& s, const char* quenor_arg, campaign& c) {
    if (c.report) {
        c.report_bin = self_dir() / "quenor-report";
        if (access(c.report_bin.c_str(), X_OK) != 0)
            fail("quenor-sweep: cannot run %s for the report: %s (it goes beside quenor-sweep; \"report = no\" "
                 "goes without).\n",
                 c.report_bin.c_str(), std::strerror(errno));
    }
    if (c.select) {
        c.select_bin = s.has("select") ? absolute_from(s.dir, s.value("select")) : self_dir() / "quenor-select";
        if (access(c.select_bin.c_str(), X_OK) != 0)
            fail("quenor-sweep: cannot run %s: %s (set select in the campaign).\n", c.select_bin.c_str(),
                 std::strerror(errno));
        if (c.evaluate) {
            c.evaluate_bin = c.select_bin.parent_path() / "quenor-evaluate";
            if (access(c.evaluate_bin.c_str(), X_OK) != 0)
                fail("quenor-sweep: cannot run %s for evaluate: %s (it goes beside quenor-select).\n",
                     c.evaluate_bin.c_str(), std::strerror(errno));
        }
        return;
    }
    if (quenor_arg)
        c.quenor = fs::absolute(quenor_arg);
    else if (s.has("quenor"))
        c.quenor = absolute_from(s.dir, s.value("quenor"));
    else
        c.quenor = self_dir() / "Quenor";
    if (access(c.quenor.c_str(), X_OK) != 0)
        fail("quenor-sweep: cannot run %s: %s (set quenor in the campaign or use --quenor).\n", c.quenor.c_str(),
             std::strerror(errno));
}

}  // namespace

campaign read_campaign(const fs::path& file, const char* quenor_arg) {
    const settings s = read_settings(file);
    check_required(s);
    const bool select = select_runner(s, quenor_arg);
    campaign c;
    c.file = file;
    c.text = s.text;
    c.graphs = read_graphs(s, select);
    check_runner_keys(s, select);
    c.select = select;
    if (c.select) {
        read_select_lists(s, c);
        read_deadlines(s, c);
    } else {
        read_quenor_lists(s, c);
    }
    read_targets(s, c);
    read_resources(s, c);
    c.output = s.has("output") ? absolute_from(s.dir, s.value("output")) : s.dir / (file.stem().string() + "-runs");
    find_executable(s, quenor_arg, c);
    return c;
}

}  // namespace quenor::sweep
