#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "io/config.h"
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
    return std::make_unique<config_t>(read_config());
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
