// Fuzzes quenor-sweep's campaign file reader: any bytes as the campaign
// file, in a directory that also holds a small graph "g.txt" for it to name.
// A campaign is read or refused with a message naming its line; nothing it
// allocates while reading may leak (LeakSanitizer) on either way out.
#include "cli/sweep/campaign.h"
#include "fuzz_common.h"

using namespace quenor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const char graph[] = "3 2\n0 1\n1 2\n";
    fuzz_write("g.txt", (const uint8_t*)graph, sizeof graph - 1);
    fuzz_write("c.txt", data, size);
    try {
        (void)sweep::read_campaign("c.txt", nullptr);
    } catch (const error& e) {
        fuzz_rejection(e);
    }
    fuzz_clear_dir();
    return 0;
}
