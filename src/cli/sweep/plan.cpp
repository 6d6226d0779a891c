#include "cli/sweep/plan.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

namespace fs = std::filesystem;

namespace quenor::sweep {

namespace {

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

// The quenor-evaluate run on a selection's seed file: the campaign's sample
// count, another random seed, the same probability seed (quenor-select's
// default, 1) and the run's target.
std::vector<std::string> evaluate_args(const campaign& c, const run& r) {
    std::vector<std::string> a = {"--graph",   r.graph->path.string(),       "--model",       r.model_name,
                                  "--samples", std::to_string(c.evaluate), "--random-seed",
                                  std::to_string(evaluation_seed(r.random_seed)), "--probability-seed", "1"};
    if (!r.probabilities.empty()) a.insert(a.end(), {"--probabilities", r.probabilities});
    if (r.J > 0) a.insert(a.end(), {"--target", std::to_string(r.J)});
    if (r.deadline >= 0) a.insert(a.end(), {"--deadline", std::to_string(r.deadline)});
    a.insert(a.end(), {"--seeds", "seeds.txt", "--json", "evaluate.json"});
    return a;
}

// An algorithm's own settings of a run: 0 or "" where it takes none.
struct variant {
    long long samples = 0, batch = 0;
    std::string epsilon;
    long long deadline = -1;  // --deadline T; -1: none
};

// The quenor-select run of one combination: for target J, or with budget > 0
// for the best `budget` seeds, in variant v. Its folder names only the
// settings it takes.
run select_run(const campaign& c, const graph_input& g, const std::string& a, const std::string& m,
               const std::string& p, long long k, long long j, long long budget, const variant& v) {
    const long long s = v.samples, batch = v.batch;
    run r;
    r.adaptive = adaptive(a);
    r.batch = batch;
    r.epsilon = v.epsilon;
    r.deadline = v.deadline;
    r.graph = &g;
    r.alg_name = a, r.model_name = m, r.probabilities = p, r.random_seed = k;
    r.J = budget > 0 ? 0 : j, r.sample_n = s, r.budget = budget;
    const std::string goal = (budget > 0 ? "-budget" + std::to_string(budget) : "-J" + std::to_string(j)) +
                             (batch > 0 ? "-b" + std::to_string(batch) : "") +
                             (v.epsilon.empty() ? "" : "-eps" + v.epsilon) +
                             (v.deadline >= 0 ? "-T" + std::to_string(v.deadline) : "");
    r.dir = runs_dir(c, g) / (a + "-" + m + (p.empty() ? "" : "-" + name_part(p)) + "-seed" + std::to_string(k) +
                              goal + (s > 0 ? "-samples" + std::to_string(s) : ""));
    r.args = {"--graph", g.path.string(), "--model", m, "--algorithm", a};
    if (budget > 0)
        r.args.insert(r.args.end(), {"--budget", std::to_string(budget)});
    else
        r.args.insert(r.args.end(), {"--target", std::to_string(j)});
    if (s > 0) r.args.insert(r.args.end(), {"--samples", std::to_string(s)});
    r.args.insert(r.args.end(), {"--random-seed", std::to_string(k)});
    if (!p.empty()) r.args.insert(r.args.end(), {"--probabilities", p});
    if (v.deadline >= 0) r.args.insert(r.args.end(), {"--deadline", std::to_string(v.deadline)});
    if (batch > 0) r.args.insert(r.args.end(), {"--batch", std::to_string(batch)});
    if (!v.epsilon.empty()) r.args.insert(r.args.end(), {"--epsilon", v.epsilon});
    if (r.adaptive && c.realizations > 0)
        r.args.insert(r.args.end(), {"--realizations", std::to_string(c.realizations)});
    // A set per sample (or per realization) is no one set to write or evaluate.
    const bool one_set = chooses_one_set(a);
    r.args.insert(r.args.end(), {"--json", "record.json"});
    if (one_set) r.args.insert(r.args.end(), {"--seeds-out", "seeds.txt"});
    for (const std::string& x : r.args) r.config += x + "\n";
    if (c.evaluate && !r.adaptive && one_set) {
        r.evaluate_args = evaluate_args(c, r);
        r.config += "then quenor-evaluate\n";
        for (const std::string& x : r.evaluate_args) r.config += x + "\n";
    }
    r.max_rr_bytes = takes_max_rr_bytes(a);
    if (one_set) r.seeds_file = fs::relative(r.dir / "seeds.txt", c.output).string();
    return r;
}

std::vector<run> plan_select(const campaign& c, const graph_input& g) {
    std::vector<run> runs;
    const std::string stamp = graph_stamp(g.path);
    const std::string exe =
        executable_line(c.select_bin) + (c.evaluate ? executable_line(c.evaluate_bin) : std::string());
    for (const std::string& a : c.algorithm_names)
        for (const std::string& m : c.model_names)
            for (const std::string& p : c.probabilities) {
                if (!fits_model(p, m)) continue;
                const std::vector<long long> none{0};
                const std::vector<std::string> no_epsilon{""};
                const bool batched = adaptive(a) && !c.batches.empty();
                const bool epsilons = takes_epsilon(a) && !c.epsilons.empty();
                for (long long k : c.random_seeds) {
                    // Each setting the algorithm takes, else one run without it.
                    auto add = [&](long long j, long long budget) {
                        for (long long s : takes_samples(a, budget > 0, c.spread_after_each) ? c.sample_n : none)
                            for (long long b : batched ? c.batches : none)
                                for (const std::string& e : epsilons ? c.epsilons : no_epsilon)
                                    for (long long T : c.deadlines) {
                                        run r = select_run(c, g, a, m, p, k, j, budget, variant{s, b, e, T});
                                        r.key = r.config + "graph " + stamp + "\n" + exe;
                                        runs.push_back(r);
                                    }
                    };
                    for (long long j : c.J) add(j, 0);
                    if (answers_budget(a))
                        for (long long b : c.budgets) add(0, b);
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

}  // namespace

std::vector<run> plan(const campaign& c) {
    std::vector<run> runs;
    for (const graph_input& g : c.graphs) {
        std::vector<run> some = c.select ? plan_select(c, g) : plan_quenor(c, g);
        runs.insert(runs.end(), some.begin(), some.end());
    }
    return runs;
}

}  // namespace quenor::sweep
