#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// read_config reads "config.txt" from the working directory.
struct in_dir {
    fs::path saved = fs::current_path();
    explicit in_dir(const fs::path& p) { fs::current_path(p); }
    ~in_dir() { fs::current_path(saved); }
};

std::unique_ptr<config_t> read_config_text(const std::string& text) {
    scratch_dir d;
    write_file(d.path / "config.txt", text);
    in_dir here(d.path);
    return std::unique_ptr<config_t>(read_config());
}

}  // namespace

TEST(Config, TokenOrderPutsJBeforeSampleN) {
    // Any white space separates tokens, lines included; tokens after the
    // eighth are never looked at, however malformed.
    const char* layouts[] = {
        "graph.txt 50 120 10 200 0.5 1 2\n",
        "graph.txt\n50\n120\n10\n200\n0.5\n1\n2",
        "  graph.txt\t50 \r\n120\n\n10 200\f0.5\v1\n  2  \n 09 12abc half -1\n",
        "graph.txt 062 0x78 0XA +200 5e-1 01 2 and more",
    };
    for (const char* text : layouts) {
        auto c = read_config_text(text);
        EXPECT_EQ(c->g_file, "graph.txt") << text;
        EXPECT_EQ(c->node_n, 50) << text;
        EXPECT_EQ(c->edge_n, 120) << text;
        EXPECT_EQ(c->J, 10) << text;
        EXPECT_EQ(c->sample_n, 200) << text;
        EXPECT_EQ(c->ratio, 0.5) << text;
        EXPECT_EQ(c->alg, 1) << text;
        EXPECT_EQ(c->model, 2) << text;
    }
}

TEST(Config, AcceptsValuesAtTheirLimits) {
    std::string long_path = "d/" + std::string(400, 'p') + ".txt";  // no 255-character limit
    auto c = read_config_text(long_path + " 0 0 -2147483648 2147483647 -1e3 -0 0x7fffffff");
    EXPECT_EQ(c->g_file, long_path);
    EXPECT_EQ(c->node_n, 0);
    EXPECT_EQ(c->edge_n, 0);
    EXPECT_EQ(c->J, -2147483648);
    EXPECT_EQ(c->sample_n, 2147483647);
    EXPECT_EQ(c->ratio, -1000.0);
    EXPECT_EQ(c->alg, 0);
    EXPECT_EQ(c->model, 2147483647);
}

// Every rejected configuration ends the run before the graph is read: the
// message names config.txt and the field, the status is 1, and both result
// files have been created and stay empty.
TEST(Config, RejectionsThroughTheExecutable) {
    struct row {
        const char* config;
        const char* message;
    } rows[] = {
        {"", "config.txt: line 1: graph file: missing graph file path.\n"},
        {"g.txt 3 2 1 1 0.5 1", "config.txt: line 1: model: missing integer.\n"},
        {"g.txt\n3\n2\n", "config.txt: line 3: J: missing integer.\n"},
        {"g.txt 3 2 1 1\n", "config.txt: line 1: ratio: missing number.\n"},
        {"g.txt 09 2 1 1 0.5 1 1", "config.txt: line 1: node_n: malformed integer \"09\".\n"},
        {"g.txt 3\n12abc 1 1 0.5 1 1", "config.txt: line 2: edge_n: malformed integer \"12abc\".\n"},
        {"g.txt 3 2 0x 1 0.5 1 1", "config.txt: line 1: J: malformed integer \"0x\".\n"},
        {"g.txt 3 2 1 - 0.5 1 1", "config.txt: line 1: sample_n: malformed integer \"-\".\n"},
        {"g.txt 3 2 1 1\n\nhalf 1 1", "config.txt: line 3: ratio: malformed number \"half\".\n"},
        {"g.txt 3 2 1 1 0.5x 1 1", "config.txt: line 1: ratio: malformed number \"0.5x\".\n"},
        {"g.txt 3 2 1 1 0.5 1.0 1", "config.txt: line 1: alg: malformed integer \"1.0\".\n"},
        {"g.txt 3 2 2147483648 1 0.5 1 1", "config.txt: line 1: J: integer \"2147483648\" is out of range.\n"},
        {"g.txt 3 2 1 1 0.5 1 -2147483649",
         "config.txt: line 1: model: integer \"-2147483649\" is out of range.\n"},
        {"g.txt 3 2 1 1 0.5 0x80000000 1", "config.txt: line 1: alg: integer \"0x80000000\" is out of range.\n"},
        {"g.txt -1 2 1 1 0.5 1 1", "config.txt: node_n is -1; it must not be negative.\n"},
        {"g.txt 3 -0x10 1 1 0.5 1 1", "config.txt: edge_n is -16; it must not be negative.\n"},
        {"g.txt 3 2 1 0 0.5 1 1", "config.txt: sample_n is 0; it must be at least 1.\n"},
        {"g.txt 3 2 1 -5 0.5 1 1", "config.txt: sample_n is -5; it must be at least 1.\n"},
    };
    for (const row& r : rows) {
        scratch_dir d;
        write_file(d.path / "config.txt", r.config);
        write_file(d.path / "g.txt", "3 2\n0 1\n0 2\n");  // a valid graph: only the config is at fault
        run_result res = run_quenor(d.path, {"1"});
        EXPECT_EQ(res.status, 1) << r.config;
        EXPECT_EQ(res.err, r.message) << r.config;
        EXPECT_EQ(res.out, "") << r.config;
        for (const char* f : {"quenor.txt", "statistic.txt"}) {
            EXPECT_TRUE(fs::exists(d.path / f)) << f << " for " << r.config;
            EXPECT_EQ(read_file(d.path / f), "") << f << " for " << r.config;
        }
    }
}
