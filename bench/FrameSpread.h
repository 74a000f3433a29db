#pragma once

// The spread of a display benchmark's frame times (the chat's stream, the sidebar's fling).

#include <algorithm>
#include <vector>

namespace ombrel::bench {

/// The median, the 95th and 99th percentiles (the sample at that rank) and the longest,
/// in the units given.
struct Spread {
    double median, p95, p99, longest;
};

inline Spread spreadOf(std::vector<double> times) {
    if (times.empty()) return {0, 0, 0, 0};
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))]; };
    return {at(0.5), at(0.95), at(0.99), times.back()};
}

}  // namespace ombrel::bench
