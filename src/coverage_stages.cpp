#include "coverage_stages.h"

#include <cmath>
#include <cstdio>

void announce_coverage_stages(int J, float inf_cnt, int& portion_n) {
    while (portion_n <= 5) {
        // J·s is exact in double for every int J, so no product overflows.
        double threshold = std::ceil((double)J * (double)portion_n / 5.0);
        if ((double)inf_cnt < threshold) return;
        std::printf("Influence coverage #Stage %i.\n", portion_n);
        ++portion_n;
    }
}
