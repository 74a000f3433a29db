// The map's rows stay whole when the process writing them is killed at any moment: a
// child process writes through the store (topics, subtopics, site nodes, pages, a
// visit of the ledger after the rows it names, topics dropped, now and then a node
// naming a group that is not there and a topic of a map without a row) until the test
// kills it with SIGKILL; the file then opens, and no row names a row that is not there.

#include "Database/DatabaseManager.h"
#include "Database/MindmapStore.h"
#include "Database/NavigationHistoryRepository.h"
#include "Database/DatabaseTestSupport.h"
#include "Models/Branch.h"
#include "Support/KilledWriter.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::db {
namespace {

constexpr const char* kChildDatabaseVariable = "OMBREL_STORE_KILL_DATABASE";

TEST(MindmapStoreKill, AKillAtAnyMomentLeavesNoRowNamingAMissingRow) {
    test::expectEveryKillLeavesTheFileWhole(
        {{"branches", 1}, {"pages", 40}, {"navigation_history", 15}, {"branches", 30}, {"pages", 400}},
        "MindmapStoreKill.DISABLED_ChildWritesThroughTheStoreUntilKilled", kChildDatabaseVariable,
        [](const std::filesystem::path& folder) {
            const auto file = folder / "ombrel.db";
            std::filesystem::copy_file(test::MigratedDatabase::templateFile(), file);
            return std::pair{file, file.string()};
        });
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
            // Now and then a node names a group its topic does not hold: the save keeps
            // the node, not the reference.
            if (k == 2 && round % 3 == 0) node.subtopicId = Uuid::random();
            topic.siteNodes.push_back(node);
        }
        // Now and then a topic of a map whose row was never written.
        if (round % 5 == 4) topic.mapId = 1000 + round;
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
            try {
                NavigationHistoryRepository(db).push(url, pageId, nodeId, branchId, std::string("Home"), 1);
            } catch (const std::exception&) {
                // A visit of a node not stored is refused; nothing to write.
            }
        });
        if (store.queuedSaves() > 4) store.waitUntilIdle();
    }
}

}  // namespace
}  // namespace ombrel::db
