#pragma once

// What the process holds in memory, for benchmarks that print it before and after.

#include <fstream>
#include <malloc.h>
#include <string>

namespace ombrel::bench {

/// One field of /proc/self/status ("VmRSS", "VmHWM"), in MiB.
inline double statusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = field + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

/// Resident memory of the process, in MiB, after handing freed memory back to the system.
inline double residentMiB() {
    malloc_trim(0);
    return statusMiB("VmRSS");
}

/// Starts the peak of resident memory afresh from what is resident now (Linux's
/// `clear_refs` 5); false where the kernel does not offer it.
inline bool resetPeakResident() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

/// The most the process held resident since the last `resetPeakResident`, in MiB.
inline double peakResidentMiB() { return statusMiB("VmHWM"); }

}  // namespace ombrel::bench
