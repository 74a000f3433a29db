// Browsing keeps the stored map whole when the process is killed at any moment: a child
// process drives the view model's visit path (a new topic, its visit at once, back, merges
// that copy visited records under new ids) until the test kills it with SIGKILL; the file
// then holds no row naming a row that is not there.

#include "BrowserViewModelFixture.h"

#include "Support/KilledWriter.h"
#include "Support/TestUrl.h"
#include "ViewModels/Drops/DropHandler.h"

#include <cstdlib>

namespace ombrel::test {
namespace {

constexpr const char* kBrowsingFolderVariable = "OMBREL_BROWSING_KILL_FOLDER";

TEST(BrowsingKill, AKillWhileBrowsingLeavesNoVisitNamingAMissingRow) {
    expectEveryKillLeavesTheFileWhole(
        {{"navigation_history", 1}, {"navigation_history", 7}, {"branches", 12}, {"navigation_history", 30},
         {"pages", 45}},
        "BrowsingKillChild.DISABLED_BrowsesUntilKilled", kBrowsingFolderVariable,
        [](const std::filesystem::path& folder) { return std::pair{folder / "support" / "ombrel.db", folder.string()}; },
        /*childMakesTheFile=*/true);
}

class BrowsingKillChild : public BrowserViewModelTest {};

// The browser the test above starts and kills; runs only in that child process.
TEST_F(BrowsingKillChild, DISABLED_BrowsesUntilKilled) {
    const char* folder = std::getenv(kBrowsingFolderVariable);
    if (!folder) GTEST_SKIP() << "started by AKillWhileBrowsingLeavesNoVisitNamingAMissingRow";
    platform::DataFolders::overrideForTesting(std::filesystem::path(folder) / "support",
                                              std::filesystem::path(folder) / "config");
    auto& vm = launch();
    announceWriterReady();
    std::vector<Uuid> topics;
    for (int round = 0;; ++round) {
        const std::string n = std::to_string(round);
        Page home(url("https://site-" + n + ".test/"), "Home " + n);
        Page about(url("https://site-" + n + ".test/about"), "About " + n);
        SiteNode node({home, about});
        node.lastViewedPageId = home.id;
        // Filed and visited at once: the map's rows are not written yet.
        const Branch topic = graph().createNewBranch("Topic " + n, node);
        topics.push_back(topic.id);
        scheduler.advance(1.0);
        vm.history().push(home.url, node.id, home.id, false);
        scheduler.advance(1.0);
        vm.history().push(about.url, node.id, about.id, false);
        if (round % 3 == 2) vm.historyNavigator().navigateBack();
        if (round % 4 == 3 && topics.size() >= 2) {
            // Two visited topics become one: the visits follow the copies.
            const auto result = graph().mergeBranch(topics[topics.size() - 2], topics.back());
            if (result.success) {
                vm.drops().updateHistoryAfterMerge(result);
                topics.erase(topics.end() - 2);
            }
        }
        scheduler.runUntilIdle();
        if (graph().persistence().queuedSaves() > 4) graph().waitForSaveWorker();
    }
}

}  // namespace
}  // namespace ombrel::test
