// Average-linkage clustering of 2,000 vectors of 384 floats (the page vectors of an
// import), timed beside SciPy's `scipy.cluster.hierarchy.linkage(method="average")` on
// the same vectors in the same run (Debian's python3-scipy, run as a child process that
// reads the vectors this program wrote). SciPy is timed over the cosine distance, the
// same problem the clusterer solves over dot products, and over its default (Euclidean)
// distance. Then the import's whole cut (cap 12, fanout 8, depth 3) of the 2,000 vectors,
// and of 10,000 vectors from 500 sites, which the clusterer works in runs of 4,000, with
// the resident memory it reached.

#include "ResidentMemory.h"
#include "Services/Import/HierarchicalClusterer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using ombrel::HierarchicalClusterer;

namespace {

// Shared by `best` and by the Python script written in `main`, so both sides report the fastest of
// the same number of runs.
constexpr int kRuns = 3;

/// Unit vectors around `blobs` centres: pages of a few hundred subjects.
std::vector<std::vector<float>> pageVectors(std::size_t count, std::size_t blobs, unsigned seed) {
    // A fixed seed makes the same build produce the same vectors on every run, which keeps timings
    // comparable.
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    std::vector<std::vector<float>> centres(blobs, std::vector<float>(384));
    for (auto& centre : centres)
        for (auto& c : centre) c = normal(random);
    // Both bounds are inclusive, hence `blobs - 1`; `blobs` must be at least 1, since 0 would wrap
    // to a huge upper bound.
    std::uniform_int_distribution<std::size_t> pick(0, blobs - 1);
    std::vector<std::vector<float>> result(count, std::vector<float>(384));
    for (auto& vector : result) {
        const auto& centre = centres[pick(random)];
        float sum = 0;
        for (std::size_t i = 0; i < vector.size(); ++i) {
            vector[i] = centre[i] + 0.8f * normal(random);
            sum += vector[i] * vector[i];
        }
        // Dividing by the length makes each vector a unit vector, so a dot product of two of them
        // equals their cosine similarity. SciPy's cosine run therefore faces the same problem.
        for (auto& c : vector) c /= std::sqrt(sum);
    }
    return result;
}

// Returns the shortest wall time in seconds, which is least disturbed by other load. `work` runs
// `kRuns` times, so it must be repeatable; a result it assigns to a captured variable is that of
// the last run.
double best(const std::function<void()>& work) {
    double fastest = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return fastest;
}

// The kernel gives this high-water mark in kB: `stod` skips the leading blanks and stops at the
// unit, so "VmHWM: 204800 kB" yields 200. It covers the whole life of the process, earlier steps
// included, and is 0 if the line can't be found.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace

int main() {
    const auto vectors = pageVectors(2000, 200, 1);
    // `mkdtemp` replaces the X's in place, so this has to be a writable array, not a pointer to a
    // literal.
    char pattern[] = "/tmp/ombrel-cluster-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    {
        // The inner scope closes the stream, so the file is flushed before Python reads it. Rows
        // are written as raw floats with no header: 2,000 × 384 × 4 = 3,072,000 bytes, which the
        // script's `reshape(-1, 384)` turns back into 2,000 rows.
        std::ofstream out(dir / "vectors.f32", std::ios::binary);
        for (const auto& vector : vectors)
            out.write(reinterpret_cast<const char*>(vector.data()), static_cast<std::streamsize>(vector.size() * 4));
    }
    const fs::path script = dir / "scipy_linkage.py";
    {
        std::ofstream out(script);
        // Each metric prints one "name seconds" line, the form the reading loop below expects.
        out << "import sys, time\n"
               "import numpy as np\n"
               "from scipy.cluster.hierarchy import linkage\n"
               "x = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 384)\n"
               "for metric in ('cosine', 'euclidean'):\n"
               "    best = 1e9\n"
               "    for _ in range(" << kRuns << "):\n"
               "        start = time.perf_counter()\n"
               "        linkage(x, method='average', metric=metric)\n"
               "        best = min(best, time.perf_counter() - start)\n"
               "    print('%s %.4f' % (metric, best))\n";
    }

    std::printf("average linkage of %zu vectors of 384 floats (best of %d)\n", vectors.size(), kRuns);
    std::size_t merges = 0;
    const double ours = best([&] { merges = HierarchicalClusterer::buildDendrogram(vectors).size(); });
    std::printf("  %-52s %8.3f s  (%zu nodes)\n", "HierarchicalClusterer::buildDendrogram", ours, merges);

    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + (dir / "vectors.f32").string() +
                                "' > '" + (dir / "scipy.txt").string() + "'";
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(dir / "scipy.txt");
        std::string metric;
        double seconds = 0;
        // Reads one pair per metric until the output ends. A ratio below 1 means the clusterer was
        // faster: 0.5 s against 2.0 s prints 0.25×.
        while (in >> metric >> seconds) {
            const std::string label = "scipy linkage(method=\"average\", metric=\"" + metric + "\")";
            std::printf("  %-52s %8.3f s  (clusterer at %.2f× its time)\n", label.c_str(), seconds, ours / seconds);
        }
    } else {
        std::printf("  scipy: not run (install python3-scipy)\n");
    }

    HierarchicalClusterer::Options options;
    options.cap = 12;
    options.fanout = 8;
    options.maxDepth = 3;
    options.minSize = 2;
    std::size_t topics = 0;
    const double cut = best([&] { topics = HierarchicalClusterer::cluster(vectors, options).size(); });
    std::printf("  %-52s %8.3f s  (%zu topics)\n", "the import's cut of the 2,000 (cap 12, fanout 8)", cut, topics);

    const auto many = pageVectors(10000, 500, 2);
    // Added only now, so the cut of the 2,000 ran without keys. The remainder spreads 10,000
    // vectors evenly, 20 to each of 500 keys, whatever centre a vector was drawn from.
    for (std::size_t i = 0; i < many.size(); ++i) options.runKeys.push_back("site" + std::to_string(i % 500));
    // Taken once `many` and its keys exist, so the input is already counted in the "before"
    // figure. The cut that follows is timed once, not through `best`.
    const double before = ombrel::bench::residentMiB();
    const auto start = std::chrono::steady_clock::now();
    topics = HierarchicalClusterer::cluster(many, options).size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-52s %8.3f s  (%zu topics; resident %.0f MiB before, peak %.0f MiB)\n",
                "the cut of 10,000 from 500 sites (runs of 4,000)", seconds, topics, before, peakMiB());
    fs::remove_all(dir);
    return 0;
}
