// One whole read of a generated Linux tree, for counting what it costs
// outside a benchmark loop (strace -c, perf stat):
//   nexa_linux_read write FOLDER LUNS     lay the tree out in FOLDER
//   nexa_linux_read read FOLDER [TIMES]   read it TIMES times (1), then print
//                                          the CPU time of each and the median
// The tree is written by its own run so that counting the read counts no
// file the layout wrote.

#include <syslog.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LinuxBenchTree.h"
#include "SystemTree.h"
#include "platform/linux/LinuxHost.h"

namespace {

double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int usage() {
    std::fprintf(stderr, "usage: nexa_linux_read write FOLDER LUNS | read FOLDER [TIMES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string verb = argv[1], folder = argv[2];
    if (verb == "write" && argc == 4) {
        const unsigned long luns = std::strtoul(argv[3], nullptr, 10);
        if (luns == 0) return usage();
        nexa::test::writeSystemTree(nexa::bench::linuxTreeManifest(luns), folder);
        return 0;
    }
    if (verb != "read" || argc > 4) return usage();
    const unsigned long times = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 1;
    if (times == 0) return usage();
    // As a broker's default mask: no trace lines.
    setlogmask(LOG_UPTO(LOG_INFO));
    nexa::linuxhost::ReadOptions options;
    options.root = folder;
    options.readSmart = false;
    std::vector<double> seconds;
    std::size_t paths = 0;
    for (unsigned long i = 0; i < times; ++i) {
        const double start = cpuSeconds();
        const auto model = nexa::linuxhost::readHost(options);
        seconds.push_back(cpuSeconds() - start);
        paths = model.paths.size();
    }
    for (double s : seconds) std::printf("read: %.1f ms CPU\n", s * 1e3);
    std::sort(seconds.begin(), seconds.end());
    std::printf("paths: %zu, median: %.1f ms CPU\n", paths, seconds[seconds.size() / 2] * 1e3);
    return 0;
}
