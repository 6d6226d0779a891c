// What every registered algorithm promises, checked over the registry (and
// one algorithm this test registers itself): valid seeds, the fields its row
// declares and no others, balanced nominal accounting, a stopping flag that
// agrees with its estimates, and the same result on any thread count.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "algorithms/algorithm_registry.h"
#include "models/model_registry.h"
#include "cli/front_end.h"
#include "cli/select_command.h"
#include "core/errors.h"
#include "test_util.h"

namespace {

// The toy algorithm: nodes offset, offset + 1, ... until the Monte Carlo
// estimate reaches J.
algorithm_result first_k(run_context& ctx, const selection_problem& p) {
    const int n = p.model.graph.size;
    const uint64_t offset = p.options.count("offset", 0);
    const spread_estimator estimate = monte_carlo_estimate(p);
    algorithm_result r;
    seed_list seeds;
    float spread = 0.0f;
    for (uint64_t v = offset; v < (uint64_t)n && !reached(p.J, spread); ++v) {
        seeds.ids.push_back((int)v);
        spread = estimate(ctx, seeds);
        r.seeds.push_back((int)v);
        r.spread_after_each.push_back(spread);
    }
    r.seed_count = (int)r.seeds.size();
    r.target_reached = reached(p.J, spread);
    r.details.add_integer("offset", (int64_t)offset);
    return r;
}

algorithm_row first_k_row() {
    algorithm_row row;
    row.name = "toy-first-k";
    row.run = first_k;
    row.fills_spread_after_each = true;
    row.details_field = "first_k";
    algorithm_option offset = count_option("offset", "the first node taken; default 0", 0);
    offset.flag = "--toy-first-k-offset";
    row.options = {offset};
    return row;
}

const algorithm_registry& test_algorithms() {
    static const algorithm_registry r = [] {
        algorithm_registry x = builtin_algorithms();
        x.add(first_k_row());
        return x;
    }();
    return r;
}

// 40 nodes, 80 edges, a few hub nodes, with the in-degrees a loaded graph
// has; every edge weighs 0.25 where the model takes that (IC keeps each
// edge with that probability), else each node's in-edges weigh 1 /
// in-degree (LT). The target takes most algorithms several seeds under IC.
const int kNodes = 40, kEdges = 80, kTarget = 10, kSamples = 32;
std::unique_ptr<graph_t> fixture_graph(const diffusion_model& model) {
    const int n = kNodes, m = kEdges;
    std::mt19937 gen(5);
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < m; ++i) {
        const int u = gen() % 8 == 0 ? (int)(gen() % 4) : (int)(gen() % (unsigned)n);
        edges.push_back({u, (int)(gen() % (unsigned)n)});
    }
    std::unique_ptr<graph_t> g(graph_from_edges(n, edges, 0.25f));
    add_in_degrees(default_context(), *g);
    try {
        model.check_weights(*g, held_values(g->weight.data(), g->m()), "fixture", nullptr);
    } catch (const quenor::error&) {
        for (uint64_t e = 0; e < g->m(); ++e) g->weight[e] = 1.0f / (float)g->in_degree(g->target[e]);
    }
    return g;
}

const uint32_t kLoaded = 24 * kNodes + 12 + 12 * kEdges;  // as a loaded graph of the fixture's size is charged

struct outcome {
    algorithm_result r;
    std::string text;  // the whole result and the run's statistics, for comparing runs
};

outcome run_row(const algorithm_row& row, const std::string& model_name, int threads, int budget = 0,
                uint32_t deadline = NO_DEADLINE) {
    const diffusion_model& m = *builtin_models().find(model_name);
    std::unique_ptr<graph_t> g = fixture_graph(m);
    model_state model = state_over(*g, m);
    model.deadline = deadline;
    option_values options = default_options(row);
    if (budget > 0) options.set("budget", (uint64_t)budget);
    const selection_problem p{model, budget > 0 ? 0 : kTarget, kSamples, 1, options};
    run_context ctx(threads);
    ctx.rng = rng_seeded(3);
    ctx.acct.charge(kLoaded);
    outcome o;
    o.r = row.run(ctx, p);
    std::ostringstream s;
    s << std::hexfloat << o.r.seed_count << " reached " << o.r.target_reached << " seeds";
    for (int v : o.r.seeds) s << ' ' << v;
    s << " spread";
    for (float x : o.r.spread_after_each) s << ' ' << x;
    s << " per";
    for (float x : o.r.per_sample) s << ' ' << x;
    s << " details " << o.r.details.fields.size() << " peak " << ctx.stats.memory_max << " now " << ctx.stats.memory_v;
    o.text = s.str();
    EXPECT_EQ(ctx.stats.memory_v, (float)kLoaded) << row.name << ": what the run charged it must credit";
    return o;
}

struct contract_case {
    std::string algorithm;
    std::string model;
    uint32_t deadline = NO_DEADLINE;
};

// Every row under every model, and under deadlines of 0 and 2 rounds where
// the row honours one (brute force aside: within 0 rounds it would try every
// set of up to J of the fixture's 40 nodes; test_deadline.cpp runs it).
std::vector<contract_case> every_algorithm_and_model() {
    std::vector<contract_case> v;
    for (const algorithm_row& row : test_algorithms())
        for (const diffusion_model* m : builtin_models()) {
            v.push_back({row.name, m->name});
            if (row.honours_deadline && row.name != "brute-force")
                for (uint32_t T : {0u, 2u}) v.push_back({row.name, m->name, T});
        }
    return v;
}

void PrintTo(const contract_case& c, std::ostream* os) {
    *os << c.algorithm << ' ' << c.model;
    if (c.deadline != NO_DEADLINE) *os << " deadline " << c.deadline;
}

class AlgorithmContract : public ::testing::TestWithParam<contract_case> {};

TEST_P(AlgorithmContract, HoldsOnTheFixture) {
    const algorithm_row& row = *test_algorithms().find(GetParam().algorithm);
    const uint32_t T = GetParam().deadline;
    const outcome one = run_row(row, GetParam().model, 1, 0, T);
    const algorithm_result& r = one.r;
    const int n = kNodes;

    std::set<int> distinct;
    for (int v : r.seeds) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, n);
        EXPECT_TRUE(distinct.insert(v).second) << "seed " << v << " twice";
    }
    if (!r.seeds.empty()) {
        EXPECT_EQ(r.seed_count, (int)r.seeds.size());
    }
    EXPECT_GE(r.seed_count, 0);
    EXPECT_LE(r.seed_count, n + 1);

    // The fields the row declares, and no others.
    EXPECT_TRUE(row.fills_spread_after_each || r.spread_after_each.empty());
    EXPECT_TRUE(!row.per_sample_field.empty() || r.per_sample.empty());
    EXPECT_TRUE(!row.details_field.empty() || r.details.empty());
    if (row.fills_spread_after_each) {
        ASSERT_FALSE(r.spread_after_each.empty());
        EXPECT_EQ(r.spread_after_each.size(), r.seeds.size());
        // Seeds are added until the estimate reaches J: the flag says whether it did.
        EXPECT_EQ(r.target_reached, reached(kTarget, r.spread_after_each.back()));
        // Within 0 rounds the seeds alone count: a Monte Carlo estimate is exact.
        if (T == 0 && row.needs_samples) {
            for (size_t i = 0; i < r.spread_after_each.size(); ++i)
                EXPECT_EQ(r.spread_after_each[i], (float)(i + 1)) << "after seed " << i + 1;
        }
    }
    if (T == 0 && row.needs_samples && r.target_reached) {
        EXPECT_EQ(r.seed_count, kTarget) << "each seed counts itself alone";
    }
    if (!row.per_sample_field.empty()) {
        EXPECT_EQ(r.per_sample.size(), (size_t)kSamples);
    }

    for (int threads : {3, 8})
        EXPECT_EQ(run_row(row, GetParam().model, threads, 0, T).text, one.text) << threads << " threads";
}

// An algorithm that answers a budget gives that many distinct seeds, their
// spread, and the same on any thread count.
class BudgetContract : public ::testing::TestWithParam<contract_case> {};

TEST_P(BudgetContract, AnswersItsBudget) {
    const algorithm_row& row = *test_algorithms().find(GetParam().algorithm);
    const int K = 3;
    const uint32_t T = GetParam().deadline;
    const outcome one = run_row(row, GetParam().model, 1, K, T);
    const algorithm_result& r = one.r;
    ASSERT_EQ(r.seeds.size(), (size_t)K);
    EXPECT_EQ(std::set<int>(r.seeds.begin(), r.seeds.end()).size(), (size_t)K);
    for (int v : r.seeds) EXPECT_TRUE(v >= 0 && v < kNodes) << v;
    if (row.fills_spread_after_each)
        EXPECT_EQ(r.spread_after_each.size(), (size_t)K);
    else
        EXPECT_GE(r.set_spread, 0.0f);
    EXPECT_TRUE(r.target_reached) << "the budget filled";
    if (T == 0 && row.needs_samples && row.fills_spread_after_each) {
        EXPECT_EQ(r.spread_after_each.back(), (float)K);
    }
    for (int threads : {3, 8})
        EXPECT_EQ(run_row(row, GetParam().model, threads, K, T).text, one.text) << threads << " threads";
}

std::string case_name(const ::testing::TestParamInfo<contract_case>& info) {
    std::string name = info.param.algorithm + "_" + info.param.model;
    if (info.param.deadline != NO_DEADLINE) name += "_deadline_" + std::to_string(info.param.deadline);
    for (char& c : name)
        if (!std::isalnum((unsigned char)c)) c = '_';
    return name;
}

std::vector<contract_case> every_budget_algorithm_and_model() {
    std::vector<contract_case> v;
    for (const contract_case& c : every_algorithm_and_model())
        if (test_algorithms().find(c.algorithm)->answers_budget) v.push_back(c);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Registry, AlgorithmContract, ::testing::ValuesIn(every_algorithm_and_model()), case_name);
INSTANTIATE_TEST_SUITE_P(Registry, BudgetContract, ::testing::ValuesIn(every_budget_algorithm_and_model()), case_name);

TEST(AlgorithmRegistry, BuiltinTableAndItsExtension) {
    const algorithm_registry& builtin = builtin_algorithms();
    // Quenor's algorithms 1 to 7 first, in their numbers' order.
    const std::vector<std::string> names = algorithm_names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (int number = 1; number <= 7; ++number) EXPECT_EQ(names[(size_t)number - 1], builtin.find(number)->name);
    for (int number = 1; number <= 7; ++number) {
        ASSERT_NE(builtin.find(number), nullptr) << number;
        EXPECT_EQ(builtin.find(builtin.find(number)->name), builtin.find(number));
    }
    EXPECT_EQ(builtin.find(0), nullptr);
    EXPECT_EQ(builtin.find(8), nullptr);
    EXPECT_EQ(builtin.find("ris")->number, 0);
    EXPECT_EQ(builtin.find("toy-first-k"), nullptr);  // the test's copy is extended, not the table
    EXPECT_EQ(test_algorithms().size(), builtin.size() + 1);

    algorithm_registry copy = builtin;
    algorithm_row twice = first_k_row();
    twice.name = "greedy";
    EXPECT_THROW(copy.add(twice), quenor::error);
    algorithm_row numbered = first_k_row();
    numbered.number = 3;
    EXPECT_THROW(copy.add(numbered), quenor::error);
    algorithm_row same_flag = first_k_row();
    same_flag.name = "other";
    same_flag.options[0].flag = "--epsilon";
    EXPECT_THROW(copy.add(same_flag), quenor::error);
    EXPECT_EQ(copy.size(), builtin.size());
}

// The toy algorithm through quenor-select's own code path, its option given
// on the command line and its details in the record.
TEST(AlgorithmRegistry, ToyAlgorithmRunsThroughQuenorSelect) {
    scratch_dir d;
    std::string edges;
    for (int v = 0; v < 9; ++v) edges += std::to_string(v) + " " + std::to_string(v + 1) + "\n";
    write_file(d.path / "chain.txt", edges);
    const std::string graph = (d.path / "chain.txt").string(), json = (d.path / "r.json").string();
    std::vector<std::string> args = {"quenor-select", "--graph",  graph,  "--model", "ic", "--probabilities",
                                     "uniform:1",     "--algorithm", "toy-first-k", "--toy-first-k-offset", "2",
                                     "--target",      "5",        "--samples", "4", "--json", json};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = (int)args.size();
    char** p = argv.data();
    job processes(argc, p);
    int status = -1;
    const std::string out = capture_stdout(
        [&] { status = run_front_end([&] { return run_select(test_algorithms(), processes, argc, p); }); });
    ASSERT_EQ(status, 0) << out;
    const nlohmann::json rec = nlohmann::json::parse(read_file(json));
    EXPECT_EQ(rec["algorithm"], "toy-first-k");
    // On a chain with every edge kept, node 2 alone reaches 8 nodes.
    EXPECT_EQ(rec["seeds"], nlohmann::json::array({2}));
    EXPECT_EQ(rec["seed_count"], 1);
    EXPECT_EQ(rec["spread_after_each"], nlohmann::json::array({8.0}));
    EXPECT_EQ(rec["target_reached"], true);
    EXPECT_EQ(rec["first_k"], nlohmann::json({{"offset", 2}}));
    EXPECT_FALSE(rec.contains("ris"));
    EXPECT_NE(out.find("algorithm: toy-first-k\n"), std::string::npos) << out;

    // The registry's names, its own included, in the listing and the message.
    std::vector<std::string> list = {"quenor-select", "--list-algorithms"};
    std::vector<char*> lv = {&list[0][0], &list[1][0], nullptr};
    const std::string names =
        capture_stdout([&] { status = run_select(test_algorithms(), processes, 2, lv.data()); });
    EXPECT_EQ(status, 0);
    std::string listed;
    for (const std::string& name : algorithm_names(test_algorithms())) listed += name + "\n";
    EXPECT_EQ(names, listed);
    args[8] = "best";
    argv.clear();
    for (std::string& a : args) argv.push_back(&a[0]);
    const std::string err = capture_stderr(
        [&] { status = run_front_end([&] { return run_select(test_algorithms(), processes, argc, argv.data()); }); });
    EXPECT_EQ(status, 1);
    std::string all;
    for (const std::string& name : algorithm_names(test_algorithms())) all += (all.empty() ? "" : ", ") + name;
    EXPECT_EQ(err, "--algorithm: \"best\" is not an algorithm (" + all + ", or 1 to 7).\n");
}

}  // namespace
