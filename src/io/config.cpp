#include "io/config.h"

#include "core/errors.h"
#include "core/token_reader.h"

namespace quenor {

static const char* CONFIG_FILE = "config.txt";

[[noreturn]] static void reject(const token_reader& tr, const char* field, const std::string& what) {
    fail("%s: line %llu: %s: %s.\n", CONFIG_FILE, (unsigned long long)tr.tok_line, field, what.c_str());
}

static void read_int(token_reader& tr, const char* field, int& out) {
    tok_status st = tr_int(tr, out);
    if (st != TOK_OK) reject(tr, field, tok_problem(tr, st, "integer"));
}

config_t read_config() {
    token_reader tr;
    if (!tr_open(tr, CONFIG_FILE)) fail("Cannot open the config file.\n");
    config_t c{};
    config_t* cfg = &c;
    if (tr_word(tr, cfg->g_file) != TOK_OK) reject(tr, "graph file", "missing graph file path");
    read_int(tr, "node_n", cfg->node_n);
    read_int(tr, "edge_n", cfg->edge_n);
    read_int(tr, "J", cfg->J);
    read_int(tr, "sample_n", cfg->sample_n);
    tok_status st = tr_double(tr, cfg->ratio);
    if (st != TOK_OK) reject(tr, "ratio", tok_problem(tr, st, "number"));
    read_int(tr, "alg", cfg->alg);
    read_int(tr, "model", cfg->model);
    if (cfg->node_n < 0) fail("%s: node_n is %d; it must not be negative.\n", CONFIG_FILE, cfg->node_n);
    if (cfg->edge_n < 0) fail("%s: edge_n is %d; it must not be negative.\n", CONFIG_FILE, cfg->edge_n);
    if (cfg->sample_n < 1) fail("%s: sample_n is %d; it must be at least 1.\n", CONFIG_FILE, cfg->sample_n);
    return c;
}

}  // namespace quenor
