#include <gtest/gtest.h>

#include "test_util.h"

namespace {

void write_case(const std::filesystem::path& dir, int alg) {
    std::string g = "40  60\n";
    for (int i = 0; i < 60; ++i) g += std::to_string(i % 40) + "  " + std::to_string((i * 7 + 3) % 40) + "\n";
    write_file(dir / "g.txt", g);
    write_file(dir / "config.txt", "g.txt 40 60 5 4 0.5 " + std::to_string(alg) + " 1\n");
}

}  // namespace

// With standard error on a terminal the long phases show a progress line
// that is erased at the end; otherwise nothing extra is printed.
TEST(Progress, OnlyOnATerminal) {
    const std::pair<int, const char*> phases[] = {
        {1, "initial gains: "}, {2, "samples: "}, {5, "centrality visits: "}, {7, "samples: "}};
    for (auto [alg, label] : phases) {
        scratch_dir tty, plain;
        write_case(tty.path, alg);
        write_case(plain.path, alg);
        std::string cmd = "cd '" + tty.path.string() + "' && script -qec '" + QUENOR_BIN +
                          " 1 >stdout' /dev/null >terminal 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << alg;
        std::string terminal = read_file(tty.path / "terminal");
        EXPECT_NE(terminal.find(std::string("\r") + label), std::string::npos) << alg << terminal;
        EXPECT_NE(terminal.find("\r\033[K"), std::string::npos) << alg;

        run_result r = run_quenor(plain.path, {"1"});
        EXPECT_EQ(r.err, "") << alg;
        EXPECT_EQ(r.out, read_file(tty.path / "stdout")) << alg;
    }
}
