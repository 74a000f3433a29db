// Benchmarks of the mind-map graph at 100,000 pages: loading the whole graph from the
// database, and the debounced save of a one-page change, timing every step the save
// runs on the main thread.

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/PageRepository.h"
#include "Models/MindmapGraph.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/ManualScheduler.h"
#include "ResidentMemory.h"
#include "TimingScheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using bench::residentMiB;
using bench::TimingScheduler;
using Clock = std::chrono::steady_clock;

constexpr int kTopics = 500;
constexpr int kSiteNodesPerTopic = 40;
constexpr int kPagesPerSiteNode = 5;  // 500 × 40 × 5 = 100,000 pages

// The later members lean on the earlier ones: the timing scheduler is built over the manual one,
// and the graph is handed a raw pointer to the database. Replace or free them from the bottom up,
// the graph first.
struct Bench {
    fs::path folder;
    std::unique_ptr<platform::ManualScheduler> manual;
    std::unique_ptr<TimingScheduler> timing;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<db::DatabaseManager> db;
    std::unique_ptr<MindmapGraph> graph;
    double firstSaveSeconds = 0;

    // Call this only once `db` is set, since the pointer is taken as it stands. The topic cap and
    // the ageing switch are fixed here rather than read from settings, so the writing graph and
    // every loaded one run under the same rules.
    MindmapGraph::Environment environment() {
        MindmapGraph::Environment env;
        env.database = db.get();
        env.unpinnedTopicCap = [] { return std::int64_t{10}; };
        env.topicAgingEnabled = [] { return true; };
        return env;
    }

    /// Drives the scheduler until the pending save has been written and reported.
    void finishSave() {
        // Moves the manual clock on by half a second so that the debounced save falls due without
        // real waiting. A debounce longer than this could leave the loop below waiting for a save
        // that has not begun.
        manual->advance(0.5);
        while (graph->hasPendingSave()) {
            // The save alternates between main-thread turns and its worker, so each pass runs the
            // queued turns and then waits for the worker, until the graph reports nothing pending.
            manual->runUntilIdle();
            graph->waitForSaveWorker();
        }
        // Runs what the worker's last stretch left on the queue, so those turns count towards this
        // save and not the next one measured.
        manual->runUntilIdle();
    }
};

/// Makes the bench's scheduler and defaults the process-wide ones while it lives, and
/// gives back whatever was there before (other benchmarks share the process).
class Installed {
public:
    // The old scheduler is noted before the new one replaces it. `hasMain` is asked first, so with
    // none installed a null is kept, and the destructor then sets null again. Both arguments are
    // held by reference and must outlive this object.
    Installed(platform::Scheduler& scheduler, platform::DefaultsStore& defaults)
        : previous_(platform::Scheduler::hasMain() ? &platform::Scheduler::main() : nullptr) {
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
    }
    ~Installed() {
        platform::Scheduler::setMain(previous_);
        platform::DefaultsStore::setStandardForTesting(nullptr);
    }

private:
    platform::Scheduler* previous_;
};

Bench& bench() {
    // Built on the first call and shared by both benchmarks, which call it ahead of their timed
    // loops, so filling the database does not count in either's time.
    static Bench* instance = [] {
        auto* b = new Bench;
        platform::setLogQuietForTesting(true);
        b->folder = fs::temp_directory_path() / ("ombrel-graph-bench-" + std::to_string(::getpid()));
        fs::create_directories(b->folder);
        b->manual = std::make_unique<platform::ManualScheduler>();
        b->timing = std::make_unique<TimingScheduler>(*b->manual);
        b->defaults = std::make_unique<platform::DefaultsStore>(b->folder / "defaults.json");
        // Declared before the writer, so it is undone after it: the writer is destroyed while its
        // scheduler and defaults are still installed. Each benchmark then installs them again for
        // itself.
        Installed installed(*b->timing, *b->defaults);
        b->db = std::make_unique<db::DatabaseManager>(b->folder / "ombrel.db");
        b->db->open();
        db::DatabaseMigrations::run(*b->db);

        // The graph as an earlier run left it: written once by the graph itself.
        MindmapGraph writer(b->environment());
        std::vector<Branch> branches;
        branches.reserve(kTopics);
        for (int t = 0; t < kTopics; ++t) {
            // The last two values repeat every twelve topics: topic 13 gets 1 and 0.5.
            Branch topic("Topic " + std::to_string(t), 1, t % 12, (t % 12) * 0.5);
            topic.semanticKeywords = "keywords";
            for (int s = 0; s < kSiteNodesPerTopic; ++s) {
                std::vector<Page> pages;
                // Numbers the hosts through the whole map, so no two site nodes share one: topic
                // 2, node 3 is site83, and the last is site19999.
                const std::string host = "https://site" + std::to_string(t * kSiteNodesPerTopic + s) + ".example";
                for (int p = 0; p < kPagesPerSiteNode; ++p)
                    pages.emplace_back(*Url::parse(host + "/article/" + std::to_string(p) + "?ref=bench"),
                                       "A page title of ordinary length, number " + std::to_string(p));
                SiteNode node(std::move(pages));
                node.topic = topic.name;
                node.contentSummary = "A summary of the site";
                topic.siteNodes.push_back(std::move(node));
            }
            branches.push_back(std::move(topic));
        }
        writer.setBranches(std::move(branches));
        const auto start = Clock::now();
        // Flushed rather than left to the debounce, because nothing drives the scheduler here and
        // the writer goes when this lambda returns.
        writer.flushPendingSave();
        b->firstSaveSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        return b;
    }();
    return *instance;
}

void BM_MindmapGraphLoad100kPages(benchmark::State& state) {
    Bench& b = bench();
    Installed installed(*b.timing, *b.defaults);
    std::size_t pages = 0;
    double heldMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The earlier graph goes before the memory reading. Otherwise it would count in `before`,
        // and its freeing would fall into the timed load.
        b.graph.reset();
        const double before = residentMiB();
        state.ResumeTiming();
        b.graph = MindmapGraph::load(b.environment());
        state.PauseTiming();
        b.finishSave();  // the repairs' save, so that later runs start clean
        // What the loaded map holds: the graph's records and the store's saved rows.
        heldMiB = residentMiB() - before;
        state.ResumeTiming();
    }
    // Counted after the loop, from the last graph loaded, as a check that the load brought back
    // all 100,000 pages.
    for (const auto& topic : b.graph->branches())
        for (const auto& node : topic.siteNodes) pages += node.pages.size();
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["first_full_save_s"] = b.firstSaveSeconds;
    state.counters["held_MiB"] = heldMiB;
    std::printf("MindmapGraph loaded at 100,000 pages holds %.0f MiB resident (the graph and its store)\n", heldMiB);
}

/// CPU time of every thread of the process: the main thread's copy and the store's write.
double processCpuMillis() {
    timespec ts{};
    // Seconds and nanoseconds are both brought to milliseconds: 2 s and 500,000 ns give 2000.5.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Takes a copy, so sorting leaves the caller's order alone. For an even count it gives the upper
// of the middle two: the sixth smallest of ten.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_MindmapGraphDebouncedSaveOfOnePage(benchmark::State& state) {
    Bench& b = bench();
    Installed installed(*b.timing, *b.defaults);
    // Temporary tables and triggers belong to the connection that made them and stay out of the
    // database file's own schema. One log row is added for each row inserted or updated in the
    // four tables; deletions are not logged.
    b.db->execute("CREATE TEMP TABLE IF NOT EXISTS write_log (tbl TEXT)");
    for (const char* table : {"branches", "subtopics", "site_nodes", "pages"}) {
        const std::string t = table;
        b.db->execute("CREATE TEMP TRIGGER IF NOT EXISTS bench_ins_" + t + " AFTER INSERT ON main." + t +
                      " BEGIN INSERT INTO write_log VALUES ('" + t + "'); END");
        b.db->execute("CREATE TEMP TRIGGER IF NOT EXISTS bench_upd_" + t + " AFTER UPDATE ON main." + t +
                      " BEGIN INSERT INTO write_log VALUES ('" + t + "'); END");
    }
    const auto rowsLogged = [&] {
        auto count = b.db->prepare("SELECT COUNT(*) FROM write_log");
        count.step();
        return static_cast<double>(count.int64(0).value_or(-1));
    };
    // A fresh load, and the save it is followed by (its repairs, if any, and the first
    // save of the loaded graph).
    b.db->execute("DELETE FROM write_log");
    b.graph.reset();
    b.graph = MindmapGraph::load(b.environment());
    b.finishSave();
    b.graph->save();
    b.finishSave();
    // The log is not emptied between the two saves above, so this counts the rows of both.
    const double firstSaveRows = rowsLogged();
    MindmapGraph& graph = *b.graph;
    std::vector<double> saveCpu;

    double maxStep = 0;
    double maxCpuStep = 0;
    double rows = 0;
    std::size_t steps = 0;
    int round = 0;
    for (auto _ : state) {
        b.db->execute("DELETE FROM write_log");
        b.timing->takeStepMillis();
        // Steps through the topics so that successive rounds edit different ones: 0, 37, 74, up to
        // 333 in the tenth round. With 500 topics no index repeats before round 500.
        const std::size_t topicIndex = static_cast<std::size_t>(round * 37) % graph.branches().size();
        const auto start = Clock::now();
        const double cpuStart = TimingScheduler::threadCpuMillis();
        // The round number makes each title new, so there is always a real change to save. The
        // fixed indices need at least six site nodes in a topic and three pages in a node.
        graph.editBranch(topicIndex, [&](Branch& topic) {
            topic.siteNodes[5].pages[2].title = "Edited title " + std::to_string(round);
        });
        // Read after the edit, so the CPU figure covers the save alone, while the step recorded
        // below includes the edit too.
        const double processStart = processCpuMillis();
        graph.save();
        // The edit and the call to `save` run directly here and not as a scheduler turn, so they
        // are recorded by hand to count among the main-thread steps.
        b.timing->record(std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                         TimingScheduler::threadCpuMillis() - cpuStart);
        b.finishSave();
        saveCpu.push_back(processCpuMillis() - processStart);
        ++round;

        const auto stepMillis = b.timing->takeStepMillis();
        const auto cpuMillis = b.timing->takeCpuMillis();
        for (double ms : cpuMillis) maxCpuStep = std::max(maxCpuStep, ms);
        if (std::getenv("OMBREL_BENCH_VERBOSE")) {
            std::fprintf(stderr, "round %d:", round);
            for (std::size_t i = 0; i < stepMillis.size(); ++i)
                if (stepMillis[i] > 2.5 || cpuMillis[i] > 1.5)
                    std::fprintf(stderr, " [%zu]=%.2f(cpu %.2f)", i, stepMillis[i],
                                 i < cpuMillis.size() ? cpuMillis[i] : -1.0);
            std::fprintf(stderr, "\n");
        }
        // The step count and the longest step are the worst over all rounds, while `rows` keeps
        // only the last round's count.
        steps = std::max(steps, stepMillis.size());
        for (double ms : stepMillis) maxStep = std::max(maxStep, ms);
        rows = rowsLogged();
    }

    // The floor: one single-row upsert of a page, its statement prepared once, on the
    // same database (its own transaction, as the save's).
    std::vector<double> floorCpu;
    {
        db::PageRepository pages(*b.db);
        const SiteNode& node = graph.branches().front().siteNodes.front();
        // A copy, so the floor's titles reach the database row but not the loaded graph.
        Page page = node.pages.front();
        // Eleven upserts with the first left out give ten samples, as many as the saves. The
        // logging triggers are still in place, so the floor bears their cost as the saves do.
        for (int i = 0; i < 11; ++i) {
            page.title = "Floor title " + std::to_string(i);
            const double cpuStart = processCpuMillis();
            pages.upsert(page, node.id);
            if (i > 0) floorCpu.push_back(processCpuMillis() - cpuStart);  // the first one prepares
        }
    }
    const double saveCpuMs = median(saveCpu);
    const double floorCpuMs = median(floorCpu);
    state.counters["save_cpu_ms"] = saveCpuMs;
    state.counters["floor_cpu_ms"] = floorCpuMs;
    state.counters["first_save_rows"] = firstSaveRows;
    std::printf("MindmapGraph one-page save at 100,000 pages: %.2f ms of CPU in all threads (median; goal 5 ms), "
                "floor (one prepared single-row upsert) %.3f ms; first save after a load wrote %.0f row(s)\n",
                saveCpuMs, floorCpuMs, firstSaveRows);
    state.counters["rows_written"] = rows;
    state.counters["main_steps"] = static_cast<double>(steps);
    state.counters["max_main_step_ms"] = maxStep;
    state.counters["max_main_step_cpu_ms"] = maxCpuStep;
    std::printf("MindmapGraph save of a one-page change at 100,000 pages: %.0f row(s) written, longest main-thread "
                "step %.2f ms (%.2f ms of CPU) over %zu steps (limit 4 ms)\n",
                rows, maxStep, maxCpuStep, steps);
}

// Fixed counts keep the library from choosing its own number of these slow rounds. For the save,
// the count is also the number of samples behind its median.
BENCHMARK(BM_MindmapGraphLoad100kPages)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MindmapGraphDebouncedSaveOfOnePage)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace ombrel

// The benchmark folder's own runner provides `main` when it is there.
#if !__has_include("SyntheticGraphDatabase.h")
BENCHMARK_MAIN();
#endif
