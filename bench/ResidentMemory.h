#pragma once

// What the process holds in memory, for benchmarks that print it before and after.

#include <fstream>
#include <malloc.h>
#include <string>

namespace ombrel::bench {

/// Resident memory of the process, in MiB, after handing freed memory back to the system.
inline double residentMiB() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace ombrel::bench
