// What every registered diffusion model promises the engine, checked over
// the whole registry: a model registered here gets these checks for free.
// The registry is the built-in table extended, in this binary only, by a
// toy model: Independent Cascade with every probability halved.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registry.h"
#include "cli/front_end.h"
#include "cli/select_command.h"
#include "core/errors.h"
#include "core/random.h"
#include "core/run_context.h"
#include "models/diffusion.h"
#include "models/lazy_diffusion.h"
#include "models/model_registry.h"
#include "models/problem.h"
#include "models/realization.h"
#include "models/rr_sets.h"
#include "algorithms/asti.h"
#include <sstream>
#include "test_util.h"

namespace {

using namespace quenor;

void halved_prepare(model_state& s) {
    prepare_live_edges(s, [](float w) { return 0.5f * w; });
}

// Every operation of ic but the state's preparation: its samples, reverse
// sets and instances all read the halved keep limits.
const diffusion_model& halved_ic() {
    static const diffusion_model m = [] {
        diffusion_model h = ic_model();
        h.name = "toy-ic-half";
        h.description = "Independent Cascade with every probability halved";
        h.prepare = halved_prepare;
        return h;
    }();
    return m;
}

const model_registry& contract_models() {
    static const model_registry r = [] {
        model_registry copy = builtin_models();
        copy.add(&halved_ic());
        return copy;
    }();
    return r;
}

std::vector<std::string> model_names() {
    std::vector<std::string> names;
    for (const diffusion_model* m : contract_models()) names.push_back(m->name);
    return names;
}

// A random graph of n vertices and about 5·n edges, every edge weighted
// 1 / in-degree of its target (valid under every model), from a fixed seed.
std::unique_ptr<graph_t> contract_graph(int n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::unique_ptr<graph_t> g(graph_new(n));
    std::vector<int> in_deg((size_t)n, 0);
    for (int u = 0; u < n; ++u) {
        const int deg = (int)(gen() % 11);
        for (int k = 0; k < deg; ++k) {
            const int v = (int)(gen() % (uint32_t)n);
            g->target.push_back((uint32_t)v);
            ++in_deg[(size_t)v];
        }
        g->off[(size_t)u + 1] = (uint32_t)g->target.size();
    }
    g->edge_n = (int)g->target.size();
    g->weight.resize(g->m());
    for (uint64_t e = 0; e < g->m(); ++e) g->weight[e] = 1.0f / (float)in_deg[g->target[e]];
    return g;
}

seed_list seeds_from(std::vector<int> ids) {
    seed_list s;
    s.ids = std::move(ids);
    return s;
}

struct ModelContract : ::testing::TestWithParam<std::string> {
    const diffusion_model& model() const { return *contract_models().find(GetParam()); }
};

// Sample k of an estimate and instance k of the same stream are the same
// sample: the seeds reach the same vertices in both, on either stream.
TEST_P(ModelContract, SampleKIsInstanceK) {
    const std::unique_ptr<graph_t> g = contract_graph(400, 5);
    const seed_list seeds = seeds_from({3, 77, 150, 151, 398});
    const diffusion_model& m = model();
    for (bool counter : {false, true}) {
        SCOPED_TRACE(counter ? "counter-based stream" : "C library stream");
        model_state state = state_over(*g, m);
        if (counter) use_counter_stream(state, 41);
        const int samples = 60;
        run_context ctx(1);
        ctx.rng = rng_seeded(9);
        const rng_t start = ctx.rng;
        const uint32_t estimate = ctx.next_estimate;
        std::vector<int> counts;
        sample_spreads(ctx, state, seeds, samples, counts);
        ASSERT_EQ(counts.size(), (size_t)samples);

        run_context ictx(1);
        ictx.rng = start;
        const sample_stream_key key(state.stream_seed, estimate);
        const auto draw = model_operation(m, m.draw_instance, "deterministic instance");
        model_instance inst;
        int nontrivial = 0;
        for (int k = 0; k < samples; ++k) {
            draw(ictx, state, key, (uint32_t)k, inst);
            EXPECT_EQ((float)counts[(size_t)k], instance_reach(ictx, inst, seeds)) << "sample " << k;
            m.release_instance(ictx, inst);
            nontrivial += counts[(size_t)k] > seeds.size();
        }
        EXPECT_GT(nontrivial, samples / 2);  // the samples spread beyond the seeds
    }
}

// The RR-set estimate of a seed set's spread, n · covered / theta, agrees
// with the forward estimate within 4 standard errors of their difference.
TEST_P(ModelContract, ReverseSetsEstimateTheForwardSpread) {
    const int n = 300;
    const std::unique_ptr<graph_t> g = contract_graph(n, 17);
    const std::vector<int> ids = {0, 10, 20, 30, 40, 50};
    const seed_list seeds = seeds_from(ids);
    model_state state = state_over(*g, model());
    use_counter_stream(state, 3);
    run_context ctx(4);

    const int samples = 20000;
    std::vector<int> counts;
    sample_spreads(ctx, state, seeds, samples, counts);
    double sum = 0.0, sq = 0.0;
    for (int c : counts) sum += c, sq += (double)c * c;
    const double fwd = sum / samples;
    const double fwd_var = (sq - sum * sum / samples) / (samples - 1) / samples;

    const uint64_t theta = 200000;
    const reverse_graph rev = make_reverse_graph(state);
    rr_collection R;
    generate_rr_sets(ctx, state, rev, 5, 0, 0, theta, R);
    ASSERT_EQ(R.count(), theta);
    std::vector<char> is_seed((size_t)n, 0);
    for (int s : ids) is_seed[(size_t)s] = 1;
    uint64_t covered = 0;
    for (uint64_t i = 0; i < theta; ++i) {
        bool hit = false;
        for (uint64_t j = R.off[i]; j < R.off[i + 1] && !hit; ++j) hit = is_seed[(size_t)R.ids[j]];
        covered += hit;
    }
    const double p = (double)covered / (double)theta;
    const double rr = n * p;
    const double rr_var = (double)n * n * p * (1.0 - p) / (double)theta;
    EXPECT_GT(fwd, ids.size() + 1.0);  // a spread worth comparing
    EXPECT_LE(std::fabs(fwd - rr), 4.0 * std::sqrt(fwd_var + rr_var)) << "forward " << fwd << ", reverse " << rr;
}

// Everything a model computes is the same on 1, 3 and 8 threads: samples on
// both streams, reverse sets, instances, and the nominal accounting.
TEST_P(ModelContract, ResultsDoNotDependOnThreads) {
    const std::unique_ptr<graph_t> g = contract_graph(3000, 29);
    const seed_list seeds = seeds_from({1, 2, 3, 500, 2999});
    struct outcome {
        std::vector<int> c_library, counter, rr_ids;
        std::vector<uint64_t> rr_off;
        std::vector<float> instances;
        float memory_v, memory_max;
    };
    auto run = [&](int threads) {
        outcome o;
        run_context ctx(threads);
        ctx.rng = rng_seeded(12);
        model_state c_state = state_over(*g, model());
        sample_spreads(ctx, c_state, seeds, 300, o.c_library);
        model_state l_state = state_over(*g, model());
        use_counter_stream(l_state, 8);
        sample_spreads(ctx, l_state, seeds, 300, o.counter);
        const reverse_graph rev = make_reverse_graph(l_state);
        rr_collection R;
        generate_rr_sets(ctx, l_state, rev, 8, 1, 0, 20000, R);
        o.rr_ids = R.ids;
        o.rr_off = R.off;
        const sample_stream_key key = next_sample_stream(ctx, l_state);
        model_instance inst;
        for (uint32_t k = 0; k < 5; ++k) {
            model().draw_instance(ctx, c_state, key, k, inst);
            o.instances.push_back(instance_reach(ctx, inst, seeds));
            model().release_instance(ctx, inst);
        }
        o.memory_v = ctx.stats.memory_v;
        o.memory_max = ctx.stats.memory_max;
        return o;
    };
    const outcome one = run(1);
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        const outcome o = run(threads);
        EXPECT_EQ(o.c_library, one.c_library);
        EXPECT_EQ(o.counter, one.counter);
        EXPECT_EQ(o.rr_ids, one.rr_ids);
        EXPECT_EQ(o.rr_off, one.rr_off);
        EXPECT_EQ(o.instances, one.instances);
        EXPECT_EQ(o.memory_v, one.memory_v);
        EXPECT_EQ(o.memory_max, one.memory_max);
    }
}

// A model's settings as --probabilities names them, P given a value.
std::vector<std::string> settings_of(const diffusion_model& m) {
    std::vector<std::string> out;
    std::stringstream list(m.settings);
    for (std::string name; std::getline(list, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        if (name == "uniform:P") name = "uniform:0.3";
        out.push_back(name);
    }
    return out;
}

// An edge list "u v value" of the contract graph under ids of its own, the
// values valid under every model (those into a vertex add up to 0.9).
std::string column_edge_list(const graph_t& g) {
    std::vector<int> indegree((size_t)g.size, 0);
    for (uint32_t t : g.target) ++indegree[t];
    std::string text;
    for (int u = 0; u < g.size; ++u)
        for (uint32_t e = g.off[(size_t)u]; e < g.off[(size_t)u + 1]; ++e)
            text += std::to_string(3 * u + 7) + " " + std::to_string(3 * g.target[e] + 7) + " " +
                    std::to_string(0.9 / indegree[g.target[e]]) + "\n";
    return text;
}

// Every setting of every model gives the same run from a text file and from
// its store, read in place: the values, the model's keep limits or weights,
// forward samples, reverse sets and realizations. A model whose state makes
// its own edge probabilities makes them on both paths.
TEST_P(ModelContract, TextAndStoreGiveTheSameRun) {
    scratch_dir d;
    const std::unique_ptr<graph_t> g = contract_graph(300, 11);
    write_file(d.path / "g.txt", column_edge_list(*g));
    ASSERT_EQ(run_program(QUENOR_IMPORT_BIN, d.path, {"--binary", "g.txt", "g.qs", "g.ids"}).status, 0);
    for (const std::string& setting : settings_of(model())) {
        SCOPED_TRACE(setting);
        struct run {
            problem p;
            std::vector<int> counts;
            rr_collection R;
            std::vector<int> needed;
            uint32_t crc = 0;
        };
        auto load = [&](const char* file) {
            problem_inputs in;
            in.graph_path = (d.path / file).string();
            in.model = model().name;
            in.probabilities = setting;
            in.random_seed = 4;
            run_context ctx(3);
            ctx.rng = rng_seeded(4);
            run r;
            r.p = load_problem(ctx, in, contract_models());
            r.crc = edge_values_crc32(ctx, r.p);
            const model_state& s = *r.p.state;
            const seed_list seeds = seeds_from({0, 5, 9});
            sample_spreads(ctx, s, seeds, 200, r.counts);
            if (s.diffusion.rr_search) generate_rr_sets(ctx, s, s.reverse(ctx), 4, 0, 0, 3000, r.R);
            if (s.diffusion.spread_in_realization)
                r.needed = seeds_needed_per_realization(ctx, s, {0, 5, 9, 20, 40, 60, 80}, 40, 6, 4);
            return r;
        };
        const run text = load("g.txt"), store = load("g.qs");
        EXPECT_EQ(text.p.format, "edges");
        EXPECT_EQ(store.p.format, "binary");
        EXPECT_EQ(text.crc, store.crc);
        const graph_store& G = *text.p.graph;
        ASSERT_EQ(G.m(), store.p.graph->m());
        const model_state &a = *text.p.state, &b = *store.p.state;
        for (uint64_t e = 0; e < G.m(); ++e) {
            ASSERT_EQ(text.p.values().at(G, e), store.p.values().at(*store.p.graph, e)) << e;
            if (a.live_edges()) {
                ASSERT_EQ(a.keep.at(G, e), b.keep.at(*store.p.graph, e)) << e;
            }
            if (a.weight.kind != edge_param<float>::form::none) {
                ASSERT_EQ(a.weight.at(G, e), b.weight.at(*store.p.graph, e)) << e;
            }
        }
        EXPECT_EQ(text.counts, store.counts);
        EXPECT_EQ(text.R.ids, store.R.ids);
        EXPECT_EQ(text.R.off, store.R.off);
        EXPECT_EQ(text.needed, store.needed);
    }
}

// A model that honours deadlines cuts every operation at T rounds: within 0
// rounds each path counts the seeds alone; within 1 and 2 the reverse sets'
// estimate agrees with the forward one (4 standard errors) and everything is
// the same on 1 and 8 threads; a deadline past the longest path gives every
// path exactly the run without one.
TEST_P(ModelContract, ADeadlineCutsEveryOperation) {
    if (!model().honours_deadline) GTEST_SKIP() << "takes no deadline";
    const int n = 300;
    const std::unique_ptr<graph_t> g = contract_graph(n, 17);
    const std::vector<int> ids = {0, 10, 20, 30, 40, 50};
    const seed_list seeds = seeds_from(ids);
    struct paths {
        std::vector<int> c_library, counter, rr_ids, influenced;
    };
    auto run = [&](uint32_t T, int threads, int samples, uint64_t theta) {
        paths o;
        run_context ctx(threads);
        ctx.rng = rng_seeded(6);
        model_state c_state = state_over(*g, model());
        c_state.deadline = T;
        sample_spreads(ctx, c_state, seeds, samples, o.c_library);
        model_state state = state_over(*g, model());
        state.deadline = T;
        use_counter_stream(state, 3);
        sample_spreads(ctx, state, seeds, samples, o.counter);
        rr_collection R;
        generate_rr_sets(ctx, state, state.reverse(ctx), 5, 0, 0, theta, R);
        std::vector<char> is_seed((size_t)n, 0);
        for (int v : ids) is_seed[(size_t)v] = 1;
        for (uint64_t i = 0; i < theta; ++i) {
            bool hit = false;
            for (uint64_t j = R.off[i]; j < R.off[i + 1]; ++j) hit = hit || is_seed[(size_t)R.ids[j]];
            o.rr_ids.push_back(hit);
        }
        realization_observer world(state);
        std::vector<int> fresh;
        for (uint32_t r = 0; r < 200; ++r) {
            world.start(4, r);
            world.observe(ids.data(), 3, fresh);
            world.observe(ids.data() + 3, 3, fresh);
            o.influenced.push_back(world.influenced_count());
        }
        return o;
    };
    const paths none = run(0, 4, 500, 2000);
    for (const std::vector<int>* counts : {&none.c_library, &none.counter, &none.influenced})
        for (int c : *counts) ASSERT_EQ(c, (int)ids.size());
    for (uint32_t T : {1u, 2u}) {
        SCOPED_TRACE(T);
        const paths o = run(T, 8, 20000, 200000);
        double sum = 0.0, sq = 0.0, hits = 0.0;
        for (int c : o.counter) sum += c, sq += (double)c * c;
        for (int h : o.rr_ids) hits += h;
        const double fwd = sum / 20000, fwd_var = (sq - sum * sum / 20000) / 19999 / 20000;
        const double p = hits / 200000, rr = n * p, rr_var = (double)n * n * p * (1 - p) / 200000;
        EXPECT_GT(fwd, ids.size() + 1.0);
        EXPECT_LE(std::fabs(fwd - rr), 4.0 * std::sqrt(fwd_var + rr_var)) << "forward " << fwd << ", reverse " << rr;
        const paths one = run(T, 1, 20000, 200000);
        EXPECT_EQ(one.c_library, o.c_library);
        EXPECT_EQ(one.counter, o.counter);
        EXPECT_EQ(one.rr_ids, o.rr_ids);
        EXPECT_EQ(one.influenced, o.influenced);
    }
    const paths beyond = run((uint32_t)n, 3, 300, 3000), without = run(NO_DEADLINE, 3, 300, 3000);
    EXPECT_EQ(beyond.c_library, without.c_library);
    EXPECT_EQ(beyond.counter, without.counter);
    EXPECT_EQ(beyond.rr_ids, without.rr_ids);
    EXPECT_EQ(beyond.influenced, without.influenced);
}

INSTANTIATE_TEST_SUITE_P(Registry, ModelContract, ::testing::ValuesIn(model_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string s = info.param;
                             for (char& c : s)
                                 if (!std::isalnum((unsigned char)c)) c = '_';
                             return s;
                         });

// The toy model really is another model: its spreads are smaller than ic's
// on the same samples' stream.
TEST(ModelRegistry, TheToyModelHalvesTheSpread) {
    const std::unique_ptr<graph_t> g = contract_graph(400, 5);
    const seed_list seeds = seeds_from({3, 77, 150});
    auto mean_spread = [&](const diffusion_model& m) {
        model_state state = state_over(*g, m);
        use_counter_stream(state, 2);
        run_context ctx(1);
        std::vector<int> counts;
        sample_spreads(ctx, state, seeds, 2000, counts);
        double sum = 0.0;
        for (int c : counts) sum += c;
        return sum / 2000.0;
    };
    EXPECT_LT(mean_spread(halved_ic()), mean_spread(ic_model()) - 1.0);
}

// A copy extends; the built-in table stays as it was, and a name is held once.
TEST(ModelRegistry, ExtendingACopyLeavesTheBuiltinTable) {
    for (const diffusion_model* m : builtin_models()) EXPECT_EQ(builtin_models().find(m->name), m);
    EXPECT_EQ(contract_models().size(), builtin_models().size() + 1);
    EXPECT_EQ(builtin_models().find("ic"), &ic_model());
    EXPECT_EQ(builtin_models().find("lt"), &lt_model());
    EXPECT_EQ(builtin_models().find("toy-ic-half"), nullptr);
    EXPECT_EQ(contract_models().find("toy-ic-half"), &halved_ic());
    model_registry copy = builtin_models();
    EXPECT_THROW(copy.add(&ic_model()), quenor::error);
}

// An operation a model lacks is an error naming the model and the
// operation, never another model's operation.
TEST(ModelRegistry, AMissingOperationNamesTheModel) {
    diffusion_model no_lazy = ic_model();
    no_lazy.name = "ic-without-lazy";
    no_lazy.lazy_sample_spreads = nullptr;
    no_lazy.rr_search = nullptr;
    no_lazy.draw_instance = nullptr;
    const std::unique_ptr<graph_t> g = contract_graph(50, 1);
    model_state state = state_over(*g, no_lazy);
    use_counter_stream(state, 1);
    run_context ctx(1);
    const seed_list seeds = seeds_from({0});
    std::vector<int> counts;
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const quenor::error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { sample_spreads(ctx, state, seeds, 10, counts); }),
              "The ic-without-lazy model has no sampling on the counter-based stream.\n");
    EXPECT_EQ(message([&] {
                  rr_collection R;
                  generate_rr_sets(ctx, state, make_reverse_graph(state), 1, 0, 0, 10, R);
              }),
              "The ic-without-lazy model has no reverse reachable sets.\n");
    EXPECT_EQ(message([&] { model_operation(no_lazy, no_lazy.draw_instance, "deterministic instance"); }),
              "The ic-without-lazy model has no deterministic instance.\n");
}

// The loader takes its models from the registry it is given: a model of
// this binary loads by name with its own settings and stream, and a name
// outside the registry is rejected naming --model.
TEST(ModelRegistry, TheLoaderTakesModelsFromTheRegistryGiven) {
    const std::string path = ::testing::TempDir() + "model_contract_edges.txt";
    {
        std::ofstream f(path);
        f << "# u v\n10 20\n20 30\n10 30\n30 10\n";
    }
    problem_inputs inputs;
    inputs.graph_path = path;
    inputs.model = "toy-ic-half";
    inputs.probabilities = "uniform:0.5";
    inputs.random_seed = 6;
    run_context ctx(1);
    const problem p = load_problem(ctx, inputs, contract_models());
    EXPECT_EQ(p.model, &halved_ic());
    EXPECT_EQ(p.format, "edges");
    EXPECT_EQ(p.probabilities, "uniform:0.5");
    EXPECT_EQ(p.stream, sample_stream::counter);
    ASSERT_TRUE(p.state);
    EXPECT_EQ(&p.state->diffusion, &halved_ic());
    EXPECT_EQ(p.state->stream_seed, 6u);
    ASSERT_EQ(p.graph->m(), 4u);
    for (uint64_t e = 0; e < p.graph->m(); ++e) EXPECT_EQ(p.state->keep.at(*p.graph, e), keep_limit(0.25f)) << e;
    EXPECT_EQ(p.id_of(0), 10u);

    run_context other(1);
    try {
        load_problem(other, inputs);  // the built-in table has no ic-half
        ADD_FAILURE() << "ic-half loaded from the built-in table";
    } catch (const quenor::error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "--model: \"toy-ic-half\" is not a model (" + builtin_models().names(", ") + ").\n");
    }
}

// A model of this binary runs through quenor-select's own code path: on a
// chain whose edges ic always keeps, one seed reaches everything, while the
// halved model keeps each edge half the time and needs more seeds.
TEST(ModelRegistry, AModelOfThisBinaryRunsThroughQuenorSelect) {
    scratch_dir d;
    write_file(d.path / "chain.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n7 8\n8 9\n");
    auto select = [&](const std::string& model) {
        const std::string json = (d.path / (model + ".json")).string();
        std::vector<std::string> args = {"quenor-select", "--graph",     (d.path / "chain.txt").string(),
                                         "--model",       model,         "--probabilities", "uniform:1",
                                         "--algorithm",   "degree",      "--target",        "4",
                                         "--samples",     "400",         "--threads",       "2",
                                         "--json",        json};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int argc = (int)args.size();
        char** av = argv.data();
        job processes(argc, av);
        int status = -1;
        capture_stdout([&] {
            status = run_front_end(
                [&] { return run_select(builtin_algorithms(), processes, argc, av, contract_models()); });
        });
        EXPECT_EQ(status, 0) << model;
        return nlohmann::json::parse(read_file(json));
    };
    const nlohmann::json ic = select("ic"), half = select("toy-ic-half");
    EXPECT_EQ(ic["model"], "ic");
    EXPECT_EQ(ic["seed_count"], 1);
    EXPECT_EQ(half["model"], "toy-ic-half");
    EXPECT_GT(half["seed_count"].get<int>(), 1);
    EXPECT_EQ(half["seed_count"].get<size_t>(), half["seeds"].size());
    EXPECT_EQ(half["target_reached"], true);
    EXPECT_NE(half["stream"].get<std::string>().find("Philox"), std::string::npos);
}

}  // namespace
