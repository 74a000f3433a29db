// Benchmarks of the database layer on a synthetic database of realistic size:
// 5 maps, 2,000 topics, 20,000 site nodes, 100,000 pages (each with a 384-float
// embedding), 200,000 navigation-history rows and 2,000 cached position sets.
//
// `make bench` builds and runs them. The graph load is measured twice: through the
// graph loader, and as one bare C-API pass that steps the very same four statements
// without reading a column; the ratio of the two is printed at the end (target: within 2x
// in real time, the time until the map is ready). The CPU time of both counts every thread
// of the process: the loader reads a large map's pages on two.

#include "SyntheticGraphDatabase.h"

#include "Database/CMPositionCacheRepository.h"
#include "Database/DatabaseLoader.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/BranchRepository.h"
#include "Database/NavigationHistoryRepository.h"
#include "Database/SearchRepository.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/ManualScheduler.h"
#include "Services/CMPositionCacheService.h"
#include "Database/PageEmbeddingCache.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace ombrel;

namespace {

constexpr const char* kLoaderCase = "BM_LoadGraph_DatabaseLoader";
constexpr const char* kSinglePassCase = "BM_LoadGraph_CApiSinglePass";

struct Environment {
    fs::path folder;
    std::unique_ptr<db::DatabaseManager> db;
    std::unique_ptr<platform::DefaultsStore> defaults;
    bench::SyntheticGraphShape shape;
    bench::SyntheticGraph graph;
    std::vector<float> query;
};

Environment* env = nullptr;

// MARK: - Graph load

void BM_LoadGraph_DatabaseLoader(benchmark::State& state) {
    db::DatabaseLoader loader(*env->db);
    std::size_t topics = 0;
    for (auto _ : state) {
        auto graph = loader.loadMindmapGraph(*env->defaults);
        if (!graph) throw std::runtime_error("the graph did not load");
        topics = graph->branches.size();
        benchmark::DoNotOptimize(graph);
        // Freeing the map is not part of loading it (the program loads once and keeps it).
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
    state.counters["topics"] = static_cast<double>(topics);
}

// The floor of the graph load: one pass over the rows the loader reads (topics,
// subtopics, site nodes and pages without their embeddings), the loader's own four
// statements prepared and stepped once each with the SQLite C API, no column read.
void BM_LoadGraph_CApiSinglePass(benchmark::State& state) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(env->db->databasePath().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the database read-only");
    const std::string topicsSql = db::DatabaseLoader::topicsQuery();
    const std::vector<const char*> statements = {topicsSql.c_str(), db::DatabaseLoader::kSubtopicsQuery,
                                                 db::DatabaseLoader::kSiteNodesQuery, db::DatabaseLoader::kPagesQuery};
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const char* sql : statements) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(raw));
            while (sqlite3_step(st) == SQLITE_ROW) ++rows;
            sqlite3_finalize(st);
        }
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(raw);
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_LoadGraph_DatabaseLoader)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadGraph_CApiSinglePass)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

// MARK: - Search

void BM_FullTextQuery(benchmark::State& state) {
    db::SearchRepository search(*env->db);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto results = search.searchFTS("garden too", 20, false, std::nullopt);
        hits = results.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_FullTextQuery)->Unit(benchmark::kMicrosecond);

// One common word: a few thousand matches ranked for the best 20.
void BM_FullTextQuery_CommonWord(benchmark::State& state) {
    db::SearchRepository search(*env->db);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto results = search.searchFTS("garden", 20, false, std::nullopt);
        hits = results.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_FullTextQuery_CommonWord)->Unit(benchmark::kMicrosecond);

void BM_SemanticQuery(benchmark::State& state) {
    db::SearchRepository search(*env->db);
    search.warmEmbeddingCache();
    for (auto _ : state) {
        auto results = search.searchSemantic(env->query, 20, false, std::nullopt);
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_SemanticQuery)->Unit(benchmark::kMillisecond);

void BM_HybridQuery(benchmark::State& state) {
    db::SearchRepository search(*env->db);
    search.warmEmbeddingCache();
    std::size_t hits = 0;
    for (auto _ : state) {
        auto results = search.searchHybrid("garden too", env->query, 20, false, std::nullopt);
        hits = results.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_HybridQuery)->Unit(benchmark::kMillisecond);

// Loading all 100,000 vectors into an empty cache (the first semantic search of a run).
void BM_EmbeddingCacheColdLoad(benchmark::State& state) {
    PageEmbeddingCache cache;
    db::SearchRepository search(*env->db, cache);
    for (auto _ : state) {
        {
            std::lock_guard guard(cache.lock());
            cache.resetLocked();
        }
        search.warmEmbeddingCache();
    }
}
BENCHMARK(BM_EmbeddingCacheColdLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// MARK: - History

void BM_HistoryPush(benchmark::State& state) {
    db::NavigationHistoryRepository history(*env->db);
    const Url url = *Url::parse("https://site-0.example/bench");
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t n = i++ % env->graph.siteNodeIds.size();
        benchmark::DoNotOptimize(history.push(url, std::nullopt, env->graph.siteNodeIds[n],
                                              env->graph.siteNodeBranchIds[n], std::string("Bench"), 1));
    }
}
BENCHMARK(BM_HistoryPush)->Unit(benchmark::kMicrosecond);

void BM_HistoryBackStack(benchmark::State& state) {
    db::NavigationHistoryRepository history(*env->db);
    for (auto _ : state) benchmark::DoNotOptimize(history.getBackStack(50, 2));
}
BENCHMARK(BM_HistoryBackStack)->Unit(benchmark::kMicrosecond);

// MARK: - Position cache

void BM_PositionCacheLookup_Memory(benchmark::State& state) {
    CMPositionCacheService service(*env->db);
    const auto hash = env->graph.positionCacheHashes[17];
    // The miss is read on the service's thread; the row is in memory once it is idle.
    service.getPositions(hash, MindmapLayoutType::compact);
    service.waitForBackgroundWork();
    if (!service.getPositions(hash, MindmapLayoutType::compact)) throw std::runtime_error("no cached row");
    for (auto _ : state) benchmark::DoNotOptimize(service.getPositions(hash, MindmapLayoutType::compact));
}
BENCHMARK(BM_PositionCacheLookup_Memory)->Unit(benchmark::kMicrosecond);

void BM_PositionCacheLookup_Table(benchmark::State& state) {
    db::CMPositionCacheRepository repository(*env->db);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto hash = env->graph.positionCacheHashes[i++ % env->graph.positionCacheHashes.size()];
        benchmark::DoNotOptimize(repository.findByHash(hash, MindmapLayoutType::compact));
    }
}
BENCHMARK(BM_PositionCacheLookup_Table)->Unit(benchmark::kMicrosecond);

// MARK: - Reporting

/// The console report, keeping each case's mean real time for the closing ratio.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred)
                times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    struct Times {
        double real = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> times;
};

}  // namespace

/// `--write-profile=FOLDER`: writes the synthetic database to FOLDER/ombrel.db (the
/// start-up benchmark's 100k-page profile) and ends, running no benchmark.
std::optional<fs::path> profileFolderArgument(int& argc, char** argv) {
    constexpr std::string_view kFlag = "--write-profile=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, kFlag.size()) != kFlag) continue;
        fs::path folder(std::string(argument.substr(kFlag.size())));
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return folder;
    }
    return std::nullopt;
}

int main(int argc, char** argv) {
    const auto profileFolder = profileFolderArgument(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    platform::setLogQuietForTesting(true);
    platform::ManualScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);

    Environment environment;
    env = &environment;
    environment.folder =
        profileFolder.value_or(fs::temp_directory_path() / ("ombrel-bench-" + std::to_string(::getpid())));
    fs::create_directories(environment.folder);
    environment.db = std::make_unique<db::DatabaseManager>(environment.folder / "ombrel.db");
    environment.defaults = std::make_unique<platform::DefaultsStore>(environment.folder / "defaults.json");
    environment.db->open();
    db::DatabaseMigrations::run(*environment.db);

    const auto started = std::chrono::steady_clock::now();
    environment.graph = bench::generateSyntheticGraph(*environment.db, environment.shape);
    environment.query = bench::syntheticVector(987654321, environment.shape.embeddingDimension);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("Synthetic database: %d maps, %d topics, %d site nodes, %d pages, %d history rows (%.1f s, %.0f MiB)\n",
                environment.shape.maps, environment.shape.topics, environment.shape.siteNodes,
                environment.shape.pages, environment.shape.historyRows, seconds,
                static_cast<double>(fs::file_size(environment.folder / "ombrel.db")) / (1024.0 * 1024.0));
    std::fflush(stdout);
    if (profileFolder) {
        environment.db->close();
        platform::Scheduler::setMain(nullptr);
        return 0;
    }

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto loader = reporter.times.find(kLoaderCase);
    const auto singlePass = reporter.times.find(kSinglePassCase);
    if (loader != reporter.times.end() && singlePass != reporter.times.end() && singlePass->second.cpu > 0 &&
        singlePass->second.real > 0) {
        const double cpuRatio = loader->second.cpu / singlePass->second.cpu;
        const double realRatio = loader->second.real / singlePass->second.real;
        std::printf("Graph load through the loader / one pass over the same rows with the C API: %.2fx CPU time "
                    "(all threads), %.2fx real time (target: within 2x in real time)%s\n",
                    cpuRatio, realRatio, realRatio <= 2.0 ? "" : "  ** OVER TARGET **");
    }

    environment.db->close();
    std::error_code ignored;
    if (!std::getenv("OMBREL_BENCH_KEEP")) fs::remove_all(environment.folder, ignored);
    platform::Scheduler::setMain(nullptr);
    return 0;
}
