// The plot script on both forms of results.csv: panel layout, concatenated
// files, repeated trials, the spread figure and failed rows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// Empty when the script can run; otherwise why not.
std::string plot_unavailable() {
    std::string python = QUENOR_PLOT_PYTHON;
    if (python.empty() || !fs::exists(python)) return "no /usr/bin/python3 for the plot script";
    if (std::system(("'" + python + "' -c 'import matplotlib' >/dev/null 2>&1").c_str()) != 0)
        return "matplotlib is not importable by " + python + " (apt-get install -y python3-matplotlib): plot not checked";
    return "";
}

#define REQUIRE_PLOT()                                   \
    do {                                                 \
        std::string why = plot_unavailable();            \
        if (!why.empty()) GTEST_SKIP() << why;           \
    } while (0)

// The script names the algorithms as the quenor-select given lists them.
run_result plot(const fs::path& dir, const std::string& args, const std::string& select = QUENOR_SELECT_BIN) {
    return run_in(dir, "QUENOR_SELECT=" + q(select) + " " + q(QUENOR_PLOT_PYTHON) + " " + q(QUENOR_PLOT_SCRIPT) +
                           " --describe " + args);
}

// The --describe lines of one figure, each a JSON object on one line.
std::vector<std::string> panels(const std::string& out, const std::string& figure) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (line.rfind("panel ", 0) == 0 && line.find("\"figure\": \"" + figure + "\"") != std::string::npos)
            v.push_back(line);
        at = end + 1;
    }
    return v;
}

std::string field(const std::string& panel, const std::string& name) {
    std::smatch m;
    std::regex re("\"" + name + "\": (\"[^\"]*\"|-?[0-9.]+|true|false|\\[[^\\]]*\\])");
    return std::regex_search(panel, m, re) ? m[1].str() : "";
}

std::string series_field(const std::string& panel, const std::string& label, const std::string& name) {
    const size_t at = panel.find("\"label\": \"" + label);
    if (at == std::string::npos) return "";
    const size_t open = panel.rfind('{', at);
    return field(panel.substr(open, panel.find('}', at) - open), name);
}

const char* kQuenorHeader = "graph,algorithm,model,J,sample_n,seeds,cpu_seconds,peak_memory,wall_seconds,status,error\n";

std::string quenor_rows(const std::string& graph) {
    std::string csv;
    for (int model : {1, 2})
        for (int alg : {1, 4})
            for (int J = 10; J <= 40; J += 10)
                csv += graph + "," + std::to_string(alg) + "," + std::to_string(model) + "," + std::to_string(J) +
                       ",20," + std::to_string(J / (alg * model)) + "," + std::to_string(0.001 * J * alg) +
                       ",1000.000000,0.5,0,\n";
    return csv;
}

bool is_png(const fs::path& p) {
    std::string s = read_file(p);
    return s.size() > 1000 && s.substr(0, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
}

}  // namespace

TEST(Plot, EachGraphGetsItsOwnPanelRow) {
    REQUIRE_PLOT();
    scratch_dir d;
    write_file(d.path / "results.csv", kQuenorHeader + quenor_rows("a.txt") + quenor_rows("b.txt"));
    run_result r = plot(d.path, "results.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* figure : {"seeds", "cpu"}) {
        auto ps = panels(r.out, figure);
        ASSERT_EQ(ps.size(), 4u) << r.out;  // 2 graphs x 2 models
        std::map<std::string, std::set<std::string>> graphs_of_row;
        for (auto& p : ps) {
            graphs_of_row[field(p, "row")].insert(field(p, "graph"));
            EXPECT_EQ(field(p, "xscale"), "\"linear\"") << p;  // J 10..40
            EXPECT_EQ(field(p, "failed"), "0") << p;
        }
        ASSERT_EQ(graphs_of_row.size(), 2u) << r.out;
        EXPECT_EQ(graphs_of_row["0"], std::set<std::string>{"\"a.txt\""});
        EXPECT_EQ(graphs_of_row["1"], std::set<std::string>{"\"b.txt\""});
    }
    EXPECT_TRUE(is_png(d.path / "results-seeds.png"));
    EXPECT_TRUE(is_png(d.path / "results-cpu.png"));
    // A Quenor CSV has no spread figure, and says so.
    EXPECT_FALSE(fs::exists(d.path / "results-spread.png"));
    EXPECT_NE(r.err.find("no spread figure"), std::string::npos) << r.err;
}

TEST(Plot, ConcatenatedResultsFilesCountNoFailedRun) {
    REQUIRE_PLOT();
    scratch_dir d;
    write_file(d.path / "all.csv", kQuenorHeader + quenor_rows("a.txt") + kQuenorHeader + quenor_rows("b.txt"));
    run_result r = plot(d.path, "all.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
    auto ps = panels(r.out, "seeds");
    ASSERT_EQ(ps.size(), 4u) << r.out;
    for (auto& p : ps) EXPECT_NE(p.find("\"points\": 4"), std::string::npos) << p;
    // The same two files as two arguments give the same panels.
    write_file(d.path / "a.csv", kQuenorHeader + quenor_rows("a.txt"));
    write_file(d.path / "b.csv", kQuenorHeader + quenor_rows("b.txt"));
    run_result two = plot(d.path, "a.csv b.csv --prefix two");
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(panels(two.out, "seeds"), ps);
    EXPECT_TRUE(is_png(d.path / "two-seeds.png"));
}

TEST(Plot, RepeatedRandomSeedsGiveErrorBarsAndTheSpreadFigure) {
    REQUIRE_PLOT();
    scratch_dir d;
    fs::path graph = fs::path(QUENOR_PLOT_SCRIPT).parent_path().parent_path() / "examples" / "graph.txt";
    ASSERT_TRUE(fs::exists(graph)) << graph;
    fs::copy_file(graph, d.path / "graph.txt");
    write_file(d.path / "c.campaign",
               "graph = graph.txt\nrunner = select\nalgorithms = degree ris full-coverage\nmodels = ic lt\n"
               "random_seeds = 1..5\nJ = 10 40 200\nsample_n = 20\n");
    run_result s = run_in(d.path, q(QUENOR_SWEEP_BIN) + " c.campaign");
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_TRUE(fs::exists(d.path / "c-runs" / "results.csv"));
    run_result r = plot(d.path, "c-runs/results.csv --prefix out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("panel ")), "out-seeds.png\nout-cpu.png\nout-spread.png\n");
    auto seeds = panels(r.out, "seeds");
    ASSERT_EQ(seeds.size(), 2u) << r.out;
    for (auto& p : seeds) {
        EXPECT_EQ(series_field(p, "ris (5 trials)", "errorbars"), "true") << p;
        EXPECT_EQ(series_field(p, "full-coverage", "points"), "3") << p;
        EXPECT_EQ(series_field(p, "full-coverage", "reference"), "true") << p;
        EXPECT_EQ(field(p, "errorbars_kind"), "\"error bars: 95% CI of the mean, over the random seeds (Student's t)\"")
            << p;
        EXPECT_EQ(field(p, "xscale"), "\"log\"") << p;  // J 10..200
    }
    auto spread = panels(r.out, "spread");
    ASSERT_EQ(spread.size(), 2u) << r.out;
    for (auto& p : spread) {
        EXPECT_NE(p.find("\"label\": \"degree (5 trials)\""), std::string::npos) << p;
        EXPECT_NE(p.find("\"trials\": 5"), std::string::npos) << p;
        EXPECT_EQ(series_field(p, "full-coverage", "points"), "") << p;  // no spread_after_each
    }
    EXPECT_NE(r.err.find("no spread_after_each for full-coverage"), std::string::npos) << r.err;
    for (const char* png : {"out-seeds.png", "out-cpu.png", "out-spread.png"})
        EXPECT_TRUE(is_png(d.path / png)) << png;
}

TEST(Plot, FailedRowsAreReportedOnStandardError) {
    REQUIRE_PLOT();
    scratch_dir d;
    std::string csv = kQuenorHeader + quenor_rows("a.txt");
    csv += "a.txt,4,1,50,20,,,,0.001,137,killed by signal 9 (Killed)\n";
    csv += "a.txt,4,1,60,20,3,0.06,1000.000000,0.5,0,\n";
    write_file(d.path / "results.csv", csv);
    run_result r = plot(d.path, "results.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("results.csv:18: failed: graph a.txt, algorithm 4, model ic, J 50, sample_n 20: "
                         "status 137: killed by signal 9 (Killed)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 failed run(s) left out"), std::string::npos) << r.err;
    auto ps = panels(r.out, "seeds");
    ASSERT_EQ(ps.size(), 2u) << r.out;
    int with_failure = 0;
    for (auto& p : ps)
        if (field(p, "failed") == "1") {
            ++with_failure;
            EXPECT_EQ(field(p, "model"), "\"ic\"") << p;
            EXPECT_NE(p.find("\"missing\": [50]"), std::string::npos) << p;
        }
    EXPECT_EQ(with_failure, 1) << r.out;

    // A select CSV's failed row names its random seed.
    write_file(d.path / "select.csv",
               "graph,algorithm,model,probabilities,random_seed,J,sample_n,seeds,spread,target_reached,seeds_file,"
               "cpu_seconds,peak_memory,wall_seconds,status,error\n"
               "a.txt,degree,ic,wc,1,10,20,1,12.5,true,runs/x/seeds.txt,0.0001,100.000000,0.01,0,\n"
               "a.txt,degree,ic,wc,2,10,20,,,,,,,0.01,1,quenor-select: no such graph\n");
    run_result s = plot(d.path, "select.csv");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.err.find("select.csv:3: failed: graph a.txt, algorithm degree, model ic, J 10, sample_n 20, "
                         "random seed 2: status 1: quenor-select: no such graph"),
              std::string::npos)
        << s.err;
    EXPECT_NE(s.err.find("record.json file(s) not readable"), std::string::npos) << s.err;
}

TEST(Plot, AlgorithmNamesAndOrderAreQuenorSelects) {
    REQUIRE_PLOT();
    scratch_dir d;
    write_file(d.path / "results.csv", kQuenorHeader + quenor_rows("a.txt"));
    auto labels_in_order = [](const std::string& panel, const std::string& first, const std::string& second) {
        const size_t a = panel.find("\"label\": \"" + first + "\""), b = panel.find("\"label\": \"" + second + "\"");
        return a != std::string::npos && b != std::string::npos && a < b;
    };
    run_result r = plot(d.path, "results.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    auto ps = panels(r.out, "seeds");
    ASSERT_EQ(ps.size(), 2u) << r.out;
    for (auto& p : ps) EXPECT_TRUE(labels_in_order(p, "1: Greedy 1 (lazy greedy)", "4: Degree")) << p;

    // Another listing: its names, its legend words and its order.
    write_file(d.path / "other-select",
               "#!/bin/sh\necho '[{\"name\": \"toy\", \"number\": 4}, {\"name\": \"greedy\", \"number\": 1, "
               "\"label\": \"Lazy greedy\"}]'\n");
    chmod((d.path / "other-select").c_str(), 0755);
    run_result o = plot(d.path, "results.csv", (d.path / "other-select").string());
    ASSERT_EQ(o.status, 0) << o.err;
    ps = panels(o.out, "seeds");
    ASSERT_EQ(ps.size(), 2u) << o.out;
    for (auto& p : ps) EXPECT_TRUE(labels_in_order(p, "4: toy", "1: Lazy greedy")) << p;

    // The models' titles are the listing's too: a description's words before
    // its colon, or the name where the listing has none.
    write_file(d.path / "models-select",
               "#!/bin/sh\nif [ \"$1\" = --list-models ]; then echo '[{\"name\": \"ic\", \"description\": \"Toy "
               "Cascade: a test\"}]'; else echo '[{\"name\": \"degree\", \"number\": 4}]'; fi\n");
    chmod((d.path / "models-select").c_str(), 0755);
    run_result m = plot(d.path, "results.csv", (d.path / "models-select").string());
    ASSERT_EQ(m.status, 0) << m.err;
    std::set<std::string> titles;
    for (auto& p : panels(m.out, "seeds")) titles.insert(field(p, "column_title"));
    EXPECT_EQ(titles, (std::set<std::string>{"\"Toy Cascade\"", "\"lt\""})) << m.out;

    // A quenor-select named that lists nothing is an error, not a guess.
    run_result bad = plot(d.path, "results.csv", "/bin/false");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("QUENOR_SELECT=/bin/false does not list the algorithms"), std::string::npos) << bad.err;
}

namespace {

const char* kSelectHeader =
    "graph,algorithm,model,probabilities,random_seed,J,sample_n,seeds,spread,target_reached,seeds_file,"
    "cpu_seconds,peak_memory,wall_seconds,status,error,budget,evaluated_mean,evaluated_low,evaluated_high,"
    "evaluated_reached\n";

// A select row for target J (budget 0) or budget K; `evaluated` < 0: none.
std::string select_row(const std::string& alg, int seed, int J, int budget, int seeds, double evaluated,
                       const std::string& status = "0", const std::string& error = "") {
    const bool ok = status == "0";
    const std::string dir = "runs/" + alg + "-" + std::to_string(seed) + "-" + std::to_string(J) + "-" +
                            std::to_string(budget);
    std::string e = evaluated < 0 || !ok ? ",,,"
                                         : std::to_string(evaluated) + "," + std::to_string(evaluated * 0.9) + "," +
                                               std::to_string(evaluated * 1.1) + "," +
                                               (budget ? "" : evaluated >= J ? "true" : "false");
    return "a.txt," + alg + ",ic,wc," + std::to_string(seed) + "," + (budget ? "" : std::to_string(J)) + ",20," +
           (ok ? std::to_string(seeds) : "") + "," + (ok ? std::to_string(J + 1) : "") + "," + (ok ? "true" : "") +
           "," + (ok ? dir + "/seeds.txt" : "") + ",0.01,100.0,0.02," + status + "," + error + "," +
           (budget ? std::to_string(budget) : "") + "," + e + "\n";
}


}  // namespace

// With evaluated spreads the spread figure shows them, the reached figure the
// share of runs whose evaluated spread reaches J (a failed run is a miss),
// the budget figure spread against K; each algorithm keeps one colour in
// every figure, and spreads over decades get a log axis.
TEST(Plot, EvaluatedSpreadsSharesReachedBudgetsAndOneColourPerAlgorithm) {
    REQUIRE_PLOT();
    scratch_dir d;
    std::string csv = kSelectHeader;
    for (int seed : {1, 2}) {
        csv += select_row("degree", seed, 10, 0, 3, seed == 1 ? 9.0 : 11.0);  // a miss, then a hit
        csv += select_row("degree", seed, 5000, 0, 400, 5100.0);
        csv += select_row("ris", seed, 10, 0, 2, 12.0);
        csv += seed == 1 ? select_row("ris", seed, 5000, 0, 0, -1, "137", "killed by signal 9 (Killed)")
                         : select_row("ris", seed, 5000, 0, 90, 5050.0);
        for (int k : {1, 10, 200}) csv += select_row("ris", seed, 0, k, k, 30.0 * k);
    }
    write_file(d.path / "results.csv", csv);
    run_result r = plot(d.path, "results.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("panel ")),
              "results-seeds.png\nresults-cpu.png\nresults-spread.png\nresults-reached.png\nresults-budget.png\n");
    struct series_case {
        std::string figure, label, name, value;
    };
    const std::vector<series_case> cases = {
        {"spread", "degree", "points", "2"},
        {"spread", "ris", "points", "2"},
        {"reached", "degree", "points", "2"},
        {"budget", "ris", "points", "3"},
        {"budget", "ris", "trials", "2"},
    };
    for (const series_case& c : cases) {
        auto ps = panels(r.out, c.figure);
        ASSERT_EQ(ps.size(), 1u) << c.figure << r.out;
        EXPECT_EQ(series_field(ps[0], c.label, c.name), c.value) << c.figure << " " << c.label << ": " << ps[0];
    }
    const std::string spread = panels(r.out, "spread")[0], reached = panels(r.out, "reached")[0],
                      budget = panels(r.out, "budget")[0];
    EXPECT_EQ(field(spread, "source"), "\"evaluated\"") << spread;
    EXPECT_EQ(field(budget, "source"), "\"evaluated\"") << budget;
    // The ris run for J 5000 that failed counts as a miss, and is not replaced.
    EXPECT_NE(reached.find("\"shares\": [\"1/2\", \"2/2\"]"), std::string::npos) << reached;  // degree
    EXPECT_NE(reached.find("\"shares\": [\"2/2\", \"1/2\"]"), std::string::npos) << reached;  // ris
    // Spreads of 9 to 5100, budgets 1 to 200 with spreads 30 to 6000: log axes.
    EXPECT_EQ(field(spread, "yscale"), "\"log\"") << spread;
    EXPECT_EQ(field(budget, "xscale"), "\"log\"") << budget;
    EXPECT_EQ(field(budget, "yscale"), "\"log\"") << budget;
    for (const char* alg : {"degree", "ris"}) {
        const std::string colour = series_field(spread, alg, "colour");
        EXPECT_FALSE(colour.empty()) << alg;
        EXPECT_EQ(series_field(reached, alg, "colour"), colour) << alg;
    }
    EXPECT_EQ(series_field(budget, "ris", "colour"), series_field(spread, "ris", "colour"));
    EXPECT_NE(series_field(spread, "degree", "colour"), series_field(spread, "ris", "colour"));
    // The colour is the algorithm's, not its place among a figure's series.
    write_file(d.path / "ris-only.csv", std::string(kSelectHeader) + select_row("ris", 1, 10, 0, 2, 12.0));
    run_result alone = plot(d.path, "ris-only.csv");
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(series_field(panels(alone.out, "spread")[0], "ris", "colour"), series_field(spread, "ris", "colour"));
    for (const char* png : {"results-spread.png", "results-reached.png", "results-budget.png"})
        EXPECT_TRUE(is_png(d.path / png)) << png;
}

// The budget figure draws every algorithm that answers a budget, and a run
// the timeout stopped with a partial record (its seeds so far) is marked
// as failed at its K, never drawn as the spread of K seeds.
TEST(Plot, BudgetFigureForEveryAlgorithmWithPartialRunsMarked) {
    REQUIRE_PLOT();
    scratch_dir d;
    std::string header = kSelectHeader;
    header.insert(header.size() - 1, ",partial");
    auto with_partial = [](std::string row, bool partial) {
        row.insert(row.size() - 1, partial ? ",true" : ",");
        return row;
    };
    std::string csv = header;
    for (int seed : {1, 2})
        for (const char* alg : {"greedy", "degree", "ris"})
            for (int k : {10, 30}) {
                const bool stopped = std::string(alg) == "greedy" && k == 30;
                csv += with_partial(stopped ? select_row(alg, seed, 0, k, 12, 20.0 * k, "143",
                                                         "stopped after the timeout of 5 s (partial: 12 seeds)")
                                            : select_row(alg, seed, 0, k, k, 20.0 * k + seed),
                                    stopped);
            }
    write_file(d.path / "results.csv", csv);
    run_result r = plot(d.path, "results.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto ps = panels(r.out, "budget");
    ASSERT_EQ(ps.size(), 1u) << r.out;
    struct series_case {
        std::string label, name, value;
    };
    const series_case cases[] = {
        {"degree", "points", "2"}, {"ris", "points", "2"}, {"greedy", "points", "1"}, {"degree", "trials", "2"},
    };
    for (const series_case& c : cases)
        EXPECT_EQ(series_field(ps[0], c.label, c.name), c.value) << c.label << " " << c.name << ": " << ps[0];
    EXPECT_EQ(series_field(ps[0], "greedy (2 trials)", "missing"), "[30]") << ps[0];
    EXPECT_EQ(series_field(ps[0], "degree (2 trials)", "missing"), "[]") << ps[0];
    EXPECT_TRUE(is_png(d.path / "results-budget.png"));
}

// Without evaluations the spread figure uses each trial's set for its
// largest J; a trial whose largest J failed is marked, not drawn from a
// smaller J's set.
TEST(Plot, AFailedLargestTargetIsMarkedNotReplaced) {
    REQUIRE_PLOT();
    scratch_dir d;
    std::string csv = kSelectHeader;
    csv += select_row("degree", 1, 10, 0, 2, -1);
    csv += select_row("degree", 1, 40, 0, 0, -1, "137", "stopped after the timeout of 9 s");
    csv += select_row("degree", 2, 10, 0, 2, -1);
    csv += select_row("degree", 2, 40, 0, 3, -1);
    for (const char* dir : {"runs/degree-1-10-0", "runs/degree-2-10-0", "runs/degree-2-40-0"}) {
        fs::create_directories(d.path / dir);
        write_file(d.path / dir / "record.json", std::string("{\"spread_after_each\": [") +
                                                     (std::string(dir).find("40") != std::string::npos
                                                          ? "20, 35, 41]}"
                                                          : "20, 30]}"));
    }
    write_file(d.path / "results.csv", csv);
    run_result r = plot(d.path, "results.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    auto ps = panels(r.out, "spread");
    ASSERT_EQ(ps.size(), 1u) << r.out;
    EXPECT_EQ(field(ps[0], "source"), "\"estimates\"") << ps[0];
    EXPECT_EQ(series_field(ps[0], "degree", "points"), "3") << "trial 2's J 40 set only: " << ps[0];
    EXPECT_EQ(series_field(ps[0], "degree", "trials"), "1") << ps[0];
    EXPECT_NE(ps[0].find("\"failed\": [40]"), std::string::npos) << ps[0];
}

// Each variant of an algorithm (asti's batch sizes, degree's sample counts)
// is a series with a colour and a marker of its own; the error bars are one
// kind per figure, named (a single run's own interval here); titles and
// labels name sample counts only for the runs that took samples; and the
// reached figure's tied shares are drawn apart.
TEST(Plot, VariantsAreTellApartAndErrorBarsAreNamed) {
    REQUIRE_PLOT();
    scratch_dir d;
    const std::string header = std::string(kSelectHeader, std::strlen(kSelectHeader) - 1) +
                               ",partial,batch,seeds_low,seeds_high\n";
    auto row = [](const std::string& alg, int J, const std::string& n, const std::string& batch, double seeds,
                  const std::string& ci) {
        return "a.txt," + alg + ",ic,wc,1," + std::to_string(J) + "," + n + "," + std::to_string(seeds) + ",," +
               "true,runs/" + alg + batch + n + std::to_string(J) + "/seeds.txt,0.01,100.0,0.02,0,,," +
               std::to_string(J + 2) + "," + std::to_string(J + 1) + "," + std::to_string(J + 3) + ",true,," + batch +
               "," + ci + "\n";
    };
    std::string csv = header, one_count = header;
    for (int J : {10, 40}) {
        const std::string variants = row("asti", J, "", "1", 5.5, "4.5,6.5") + row("asti", J, "", "4", 6.5, "5,8") +
                                     row("ris", J, "", "", 5, ",") + row("degree", J, "20", "", 7, ",");
        csv += variants + row("degree", J, "50", "", 6, ",");
        one_count += variants;
    }
    write_file(d.path / "results.csv", csv);
    run_result r = plot(d.path, "results.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string seeds = panels(r.out, "seeds").at(0), reached = panels(r.out, "reached").at(0),
                      spread = panels(r.out, "spread").at(0);
    const std::vector<std::string> labels = {"asti, batch 1", "asti, batch 4", "ris", "degree, 20 samples",
                                             "degree, 50 samples"};
    std::set<std::string> colours, markers, offsets;
    for (const std::string& l : labels) {
        colours.insert(series_field(seeds, l, "colour"));
        markers.insert(series_field(seeds, l, "marker"));
        offsets.insert(series_field(reached, l, "offset"));
        EXPECT_EQ(series_field(reached, l, "colour"), series_field(seeds, l, "colour")) << l;
    }
    EXPECT_EQ(colours.size(), labels.size()) << seeds;
    EXPECT_EQ(markers.size(), labels.size()) << seeds;
    EXPECT_EQ(offsets.size(), labels.size()) << reached;
    EXPECT_EQ(series_field(seeds, "asti, batch 4", "errorbars"), "true") << seeds;
    EXPECT_EQ(series_field(seeds, "ris", "errorbars"), "false") << seeds;
    EXPECT_EQ(field(seeds, "errorbars_kind"),
              "\"error bars: 95% CI of the mean, of each run: asti's over its realizations\"")
        << seeds;
    EXPECT_EQ(field(spread, "errorbars_kind"),
              "\"error bars: 95% CI of the mean, of each run: quenor-evaluate's over its samples\"")
        << spread;
    EXPECT_EQ(field(seeds, "title"), "\"Seeds needed to reach J\"") << seeds;
    write_file(d.path / "one.csv", one_count);
    run_result o = plot(d.path, "one.csv");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string one = panels(o.out, "seeds").at(0);
    EXPECT_EQ(field(one, "title"), "\"Seeds needed to reach J (degree: 20 samples per estimate)\"") << one;
    EXPECT_NE(one.find("\"label\": \"degree\""), std::string::npos) << one;
}

// Installed as quenor-plot, the help says so; run as the script, it names
// the script.
TEST(Plot, HelpNamesTheProgramAsItIsRun) {
    REQUIRE_PLOT();
    scratch_dir d;
    fs::copy_file(QUENOR_PLOT_SCRIPT, d.path / "quenor-plot");
    fs::permissions(d.path / "quenor-plot", fs::perms::owner_all);
    run_result installed = run_in(d.path, q(QUENOR_PLOT_PYTHON) + " " + q(d.path / "quenor-plot") + " --help");
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_NE(installed.out.find("Usage: quenor-plot [--describe]"), std::string::npos) << installed.out;
    EXPECT_EQ(installed.out.find("quenor_plot.py"), std::string::npos) << installed.out;
    run_result script = run_in(d.path, q(QUENOR_PLOT_PYTHON) + " " + q(QUENOR_PLOT_SCRIPT) + " --help");
    EXPECT_NE(script.out.find("Usage: /usr/bin/python3 " + std::string(QUENOR_PLOT_SCRIPT)), std::string::npos)
        << script.out;
    for (const char* figure : {"-spread.png", "-reached.png", "-budget.png"})
        EXPECT_NE(script.out.find(figure), std::string::npos) << figure;
}

// --deadlines draws one seed set's spread against T: on a path kept whole
// the spread within T rounds is the seed and T more, the line without a
// deadline the whole path.
TEST(Plot, SpreadAgainstTheDeadlineForASeedSet) {
    REQUIRE_PLOT();
    scratch_dir d;
    write_file(d.path / "g.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n");
    write_file(d.path / "seeds.txt", "0\n");
    run_result r = plot(d.path, "--deadlines 0..2,4 --graph g.txt --seeds seeds.txt --probabilities uniform:1 "
                                "--samples 10 --prefix p");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto ps = panels(r.out, "deadline");
    ASSERT_EQ(ps.size(), 1u) << r.out;
    EXPECT_EQ(field(ps[0], "deadlines"), "[0, 1, 2, 4]");
    EXPECT_EQ(field(ps[0], "means"), "[1.0, 2.0, 3.0, 5.0]");
    EXPECT_EQ(field(ps[0], "no_deadline"), "6.0");
    EXPECT_TRUE(is_png(d.path / "p-deadline.png"));
    for (const char* bad : {"-1", "abc", "3..1"}) {
        run_result b = plot(d.path, std::string("--deadlines ") + bad + " --graph g.txt --seeds seeds.txt --prefix p");
        EXPECT_EQ(b.status, 1) << bad;
        EXPECT_NE(b.err.find("--deadlines"), std::string::npos) << b.err;
    }
}
