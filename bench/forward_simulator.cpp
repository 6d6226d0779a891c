// The plain forward simulator as a whole program, to time against whole
// quenor-evaluate runs:
//   forward_simulator GRAPH P SAMPLES SEEDS   (SEEDS: 3,17,42 or top:50)
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "forward_simulator.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s GRAPH P SAMPLES SEEDS (3,17,42 or top:K)\n", argv[0]);
        return 1;
    }
    const plain::csr_graph g = plain::read_graph(argv[1]);
    if (g.n == 0) {
        std::fprintf(stderr, "%s: cannot read the graph\n", argv[1]);
        return 1;
    }
    const double p = std::atof(argv[2]);
    const long samples = std::atol(argv[3]);
    const std::string seed_arg = argv[4];
    std::vector<int> seeds;
    if (seed_arg.rfind("top:", 0) == 0) {
        seeds = plain::top_out_degree(g, std::atoi(seed_arg.c_str() + 4));
    } else {
        std::stringstream list(seed_arg);
        for (std::string tok; std::getline(list, tok, ',');) seeds.push_back(std::atoi(tok.c_str()));
    }
    plain::simulator sim(g, p);
    unsigned long long total = 0;
    for (long k = 0; k < samples; ++k) total += (unsigned long long)sim.run(seeds);
    std::printf("mean spread %.4f over %ld samples\n", (double)total / (double)samples, samples);
    return 0;
}
