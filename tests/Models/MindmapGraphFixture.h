#pragma once

// Shared set-up of the mind-map graph tests: a migrated database in a temporary
// folder, a private defaults store, the manual main scheduler, a clock that ticks one
// second per reading, and builders for records.

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/NewDatabaseSchema.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/Crypto.h"
#include "Platform/DefaultsStore.h"
#include "Platform/ManualScheduler.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <tuple>

namespace ombrel::test {

class GraphTest : public ::testing::Test {
public:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
        clockSeconds = 1'700'000'000.0;
        Date::setNowProviderForTesting([this] { return Date::fromUnixSeconds(clockSeconds += 1.0); });
        // A copy of one migrated database per test: migrating each time is slow.
        std::filesystem::copy_file(migratedTemplate(), dir / "ombrel.db");
        db.open();
        db.execute("PRAGMA synchronous=OFF");  // the tests need no durability
    }

    /// A migrated empty database, built once and shared by the test processes (each
    /// test runs in a process of its own); its name follows the migrations.
    static std::filesystem::path migratedTemplate() {
        static const std::filesystem::path file = [] {
            std::string statements;
            for (const auto& migration : db::DatabaseMigrations::migrations())
                for (const auto& sql : migration.statements) statements += sql;
            for (const auto& sql : db::NewDatabaseSchema::statements()) statements += sql;
            const auto path = std::filesystem::temp_directory_path() /
                              ("ombrel-graph-tests-wal-" + std::to_string(db::DatabaseMigrations::latestVersion()) + "-" +
                               std::to_string(crypto::fnv1a64(statements)) + ".db");
            if (std::filesystem::exists(path)) return path;
            const auto building = path.string() + "." + Uuid::random().toString();
            {
                db::DatabaseManager manager(building);
                manager.open();
                db::DatabaseMigrations::run(manager);
                manager.execute("PRAGMA wal_checkpoint(TRUNCATE)");
                manager.close();
            }
            std::filesystem::rename(building, path);
            return path;
        }();
        return file;
    }

    void TearDown() override {
        graphs.clear();
        scheduler.runUntilIdle();
        Date::setNowProviderForTesting({});
        // The shared settings made over these defaults go with them.
        SettingsManager::resetSharedForTesting();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
    }

    MindmapGraph::Environment environment() {
        MindmapGraph::Environment env;
        env.database = &db;
        env.unpinnedTopicCap = [this] { return cap; };
        env.topicAgingEnabled = [this] { return agingEnabled; };
        env.dumpFile = dir / "startup-dump.txt";
        return env;
    }

    /// A fresh graph (owned by the fixture) with maps 1 and 2 known.
    MindmapGraph& makeGraph() {
        graphs.push_back(std::make_unique<MindmapGraph>(environment()));
        MindmapGraph& graph = *graphs.back();
        graph.maps.set({mapRecord(1, "Default Map"), mapRecord(2, "Second")});
        return graph;
    }

    MindmapGraph& loadGraph() {
        graphs.push_back(MindmapGraph::load(environment()));
        return *graphs.back();
    }

    static Map mapRecord(std::int64_t id, const std::string& name, ColorPalette palette = ColorPalette::defaultPalette) {
        Map map;
        map.id = id;
        map.name = name;
        map.colorPalette = palette;
        map.createdAt = Date::fromUnixSeconds(1'600'000'000);
        map.lastAccessedAt = map.createdAt;
        map.dataStoreId = Uuid::random();
        return map;
    }

    /// Inserts a map row and answers its id.
    std::int64_t insertMapRow(const std::string& name) {
        db.execute("INSERT INTO maps (name, color_palette, created_at, last_accessed_at, is_active) VALUES ('" + name +
                   "', 'default', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z', 1)");
        auto s = db.prepare("SELECT MAX(id) FROM maps");
        s.step();
        return s.int64(0).value_or(0);
    }

    static Page page(const std::string& url, const std::string& title = "Title") {
        return Page(*Url::parse(url), title);
    }

    static SiteNode node(const std::string& url, const std::string& title = "Title") {
        return SiteNode(std::vector<Page>{page(url, title)});
    }

    /// A live topic of `mapId` with the given site nodes, appended to the graph.
    static Uuid addBranch(MindmapGraph& graph, const std::string& name, std::vector<SiteNode> nodes = {},
                          std::int64_t mapId = 1, double angle = 0.0) {
        Branch branch(name, mapId, 0, angle);
        branch.siteNodes = std::move(nodes);
        graph.editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
        return branch.id;
    }

    /// Changes the topic with the id in place.
    template <typename F>
    static void editById(MindmapGraph& graph, const Uuid& id, F&& mutate) {
        graph.editBranch(graph.branchIndex(id).value(), std::forward<F>(mutate));
    }

    static const Branch& byId(const MindmapGraph& graph, const Uuid& id) {
        const auto index = graph.branchIndex(id);
        EXPECT_TRUE(index.has_value());
        return graph.branches().at(index.value_or(0));
    }

    /// Runs a pending debounced save to its end: the debounce, the slices of the
    /// snapshot, the write on the worker and its report on the main thread.
    void runSave(MindmapGraph& graph) {
        scheduler.advance(0.5);
        scheduler.runUntilIdle();
        graph.waitForSaveWorker();
        scheduler.runUntilIdle();
    }

    /// Waits until every graph's store has written what it was handed (the stores
    /// write on threads of their own).
    void settle() {
        for (const auto& graph : graphs) graph->waitForSaveWorker();
    }

    std::int64_t count(const std::string& sql) {
        settle();
        auto s = db.prepare(sql);
        EXPECT_TRUE(s.step().isRow()) << sql;
        return s.int64(0).value_or(-1);
    }

    /// Records every insert and update of the four graph tables from now on.
    void traceWrites() {
        settle();
        db.execute("CREATE TEMP TABLE IF NOT EXISTS write_log (tbl TEXT, op TEXT, row_id TEXT)");
        for (const char* table : {"branches", "subtopics", "site_nodes", "pages"}) {
            const std::string t = table;
            db.execute("CREATE TEMP TRIGGER IF NOT EXISTS trace_ins_" + t + " AFTER INSERT ON main." + t +
                       " BEGIN INSERT INTO write_log VALUES ('" + t + "', 'insert', NEW.id); END");
            db.execute("CREATE TEMP TRIGGER IF NOT EXISTS trace_upd_" + t + " AFTER UPDATE ON main." + t +
                       " BEGIN INSERT INTO write_log VALUES ('" + t + "', 'update', NEW.id); END");
        }
        db.execute("DELETE FROM write_log");
    }

    using Write = std::tuple<std::string, std::string, std::string>;
    std::set<Write> takeWrites() {
        settle();
        std::set<Write> writes;
        auto s = db.prepare("SELECT tbl, op, row_id FROM write_log");
        while (s.step().isRow()) writes.emplace(*s.string(0), *s.string(1), *s.string(2));
        db.execute("DELETE FROM write_log");
        return writes;
    }

    platform::ManualScheduler scheduler;
    TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    db::DatabaseManager db{dir / "ombrel.db"};
    LogCapture log;
    std::int64_t cap = 10;
    bool agingEnabled = true;
    std::atomic<double> clockSeconds{0};
    std::vector<std::unique_ptr<MindmapGraph>> graphs;
};

}  // namespace ombrel::test
