// The map's rows stay whole when the process writing them is killed at any moment: a
// child process writes through the store (topics, subtopics, site nodes, pages, a
// visit of the ledger after the rows it names, topics dropped) until the test kills it
// with SIGKILL; the file then opens, and no row names a row that is not there.

#include "Database/DatabaseManager.h"
#include "Database/MindmapStore.h"
#include "Database/NavigationHistoryRepository.h"
#include "Database/DatabaseTestSupport.h"
#include "Models/Branch.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ombrel::db {
namespace {

constexpr const char* kChildDatabaseVariable = "OMBREL_STORE_KILL_DATABASE";

/// Rows of a table, read on a connection of the test's own (0 while the file is locked).
std::int64_t rowCount(const std::filesystem::path& file, const char* table) {
    sqlite3* raw = nullptr;
    std::int64_t count = 0;
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(raw, 1000);
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(raw);
    return count;
}

pid_t startChild(const std::filesystem::path& file) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=MindmapStoreKill.DISABLED_ChildWritesThroughTheStoreUntilKilled";
    std::vector<std::string> arguments = {self, filter, "--gtest_also_run_disabled_tests", "--gtest_brief=1"};
    std::vector<std::string> variables = {std::string(kChildDatabaseVariable) + "=" + file.string()};
    for (char** entry = environ; *entry; ++entry) {
        if (std::string(*entry).rfind("GTEST_", 0) == 0) continue;  // not a shard of the parent's run
        variables.emplace_back(*entry);
    }
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // The writer's log is of no interest here.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, self.c_str(), &quiet, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&quiet);
    return child;
}

TEST(MindmapStoreKill, AKillAtAnyMomentLeavesNoRowNamingAMissingRow) {
    struct Case {
        const char* table;  // killed once this table holds
        std::int64_t rows;  // as many rows
    };
    const Case cases[] = {
        {"branches", 1}, {"pages", 40}, {"navigation_history", 15}, {"branches", 30}, {"pages", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " >= " + std::to_string(c.rows));
        test::TempDir dir;
        const auto file = dir / "ombrel.db";
        std::filesystem::copy_file(test::MigratedDatabase::templateFile(), file);

        const pid_t child = startChild(file);
        ASSERT_GT(child, 0);
        int status = 0;
        bool exited = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool reached = false;
        while (!(reached = rowCount(file, c.table) >= c.rows) && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(child, &status, WNOHANG) == child) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the next look, not a wait for the result
        }
        ASSERT_FALSE(exited) << "the writer ended by itself (status " << status << ")";
        kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_TRUE(reached) << "killed at the deadline instead";

        DatabaseManager db(file);
        test::LogCapture quiet;
        db.open();
        auto integrity = db.prepare("PRAGMA integrity_check");
        ASSERT_TRUE(integrity.step().isRow());
        EXPECT_EQ(integrity.string(0), "ok");
        auto orphans = db.prepare("PRAGMA foreign_key_check");
        std::vector<std::string> found;
        while (orphans.step().isRow())
            found.push_back(orphans.string(0).value_or("?") + " row " + std::to_string(orphans.int64(1).value_or(0)) +
                            " names a missing " + orphans.string(2).value_or("?"));
        EXPECT_TRUE(found.empty()) << found.size() << " dangling rows, first: " << found.front();
    }
}

// The writer the test above starts and kills; runs only in that child process.
TEST(MindmapStoreKill, DISABLED_ChildWritesThroughTheStoreUntilKilled) {
    const char* path = std::getenv(kChildDatabaseVariable);
    if (!path) GTEST_SKIP() << "started by AKillAtAnyMomentLeavesNoRowNamingAMissingRow";
    DatabaseManager db(path);
    db.open();
    MindmapStore store(db);
    std::vector<Branch> branches;
    for (int round = 0;; ++round) {
        const std::string n = std::to_string(round);
        Branch topic("Topic " + n, 1, round % 8, 0.1 * round);
        Subtopic part("Part " + n);
        topic.subtopics.push_back(part);
        for (int k = 0; k < 3; ++k) {
            const std::string site = "https://site" + std::to_string(k) + "-" + n + ".test/";
            SiteNode node({Page(*Url::parse(site), "Home"), Page(*Url::parse(site + "about"), "About")});
            if (k % 2 == 1) node.subtopicId = part.id;
            topic.siteNodes.push_back(node);
        }
        branches.push_back(topic);
        // An older topic grows a page; now and then the oldest goes.
        auto& older = branches[branches.size() / 2];
        older.siteNodes.front().pages.push_back(
            Page(*Url::parse("https://older.test/" + n), "Later page " + n));
        if (round % 7 == 6) {
            store.deleteBranches({branches.front().id});
            branches.erase(branches.begin());
        }
        store.save(std::make_shared<std::vector<Branch>>(branches), Point{}, nullptr);
        // The visit of the new topic's first page, behind the save that writes its rows.
        const Branch& visited = branches.back();
        const SiteNode& node = visited.siteNodes.front();
        store.runInBackground([&db, url = node.pages.front().url, pageId = node.pages.front().id, nodeId = node.id,
                               branchId = visited.id] {
            NavigationHistoryRepository(db).push(url, pageId, nodeId, branchId, std::string("Home"), 1);
        });
        if (store.queuedSaves() > 4) store.waitUntilIdle();
    }
}

}  // namespace
}  // namespace ombrel::db
