// Importing the profiles Debian's Firefox ESR and Chromium wrote through the wizard of
// the real window, with the program's own pipeline: a new map of the bookmark folders,
// then a second import merged into it, its old topics closed yet kept for the timeline
// and the history's visits following the pages to their copies (the real SQLite file).

#include "../App/RootViewGuiFixture.h"

#include "Models/MindmapGraph.h"
#include "Services/Import/ImportSourceParser.h"
#include "Support/ImportFixtures.h"
#include "Support/ProgramUnderTest.h"
#include "Views/App/MenuBar.h"
#include "ViewModels/History/NavigationHistory.h"

#include <giomm/simpleactiongroup.h>

#include <set>

using namespace ombrel;

namespace {

class BrowserImportEndToEnd : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        home = test::homeWithRealProfiles(dir / "home");
    }

    void openWizard() {
        auto actions = Gio::SimpleActionGroup::create();
        app::gtk::MenuBar menu(*actions, {});
        actions->activate_action("import-from-browser");
        ASSERT_TRUE(runUntil([&] { return window->migrationWizard() != nullptr; }));
        auto* wizard = window->migrationWizard();
        ASSERT_TRUE(runUntil([&] {
            return wizard->importButton() && wizard->importButton()->get_sensitive() && drawn(*wizard->importButton()) &&
                   wizard->model().countingSources().empty();
        }));
    }

    /// Import, review, Create Map, Done: the wizard's whole road.
    void importThroughTheWizard() {
        auto* wizard = window->migrationWizard();
        clickOn(*wizard->importButton());
        ASSERT_TRUE(runUntil([&] { return wizard->createMapButton() && drawn(*wizard->createMapButton()); }));
        clickOn(*wizard->createMapButton());
        ASSERT_TRUE(runUntil([&] { return wizard->doneButton() && drawn(*wizard->doneButton()); }));
        clickOn(*wizard->doneButton());
        ASSERT_TRUE(runUntil([&] { return window->migrationWizard() == nullptr; }));
    }

    /// The addresses of the bookmarks the two profiles hold.
    std::set<std::string> bookmarkedAddresses() {
        std::set<std::string> urls;
        for (const auto& browser : BrowserDetector::detect(home))
            for (const auto& item : ImportSourceParser::parseAll(browser, std::nullopt).items)
                if (item.kind == ImportedItem::Kind::bookmark) urls.insert(item.url.absoluteString());
        return urls;
    }

    std::vector<const Branch*> liveTopics(std::int64_t mapId) const {
        std::vector<const Branch*> out;
        for (const auto& b : viewModel->mindmap()->branches())
            if (b.mapId == mapId && !b.deletedAt) out.push_back(&b);
        return out;
    }

    std::set<std::string> liveAddresses(std::int64_t mapId) const {
        std::set<std::string> urls;
        for (const Branch* b : liveTopics(mapId))
            for (const auto& n : b->siteNodes)
                if (!n.deletedAt)
                    for (const auto& p : n.pages)
                        if (!p.deletedAt) urls.insert(p.url.absoluteString());
        return urls;
    }

    BrowserDetector::Home home;
};

}  // namespace

TEST_F(BrowserImportEndToEnd, ImportsTheFoldersIntoANewMapThenMergesASecondImportIntoIt) {
    openWindowPastSearchModal();
    window->importHomeForTesting = home;
    // The default map holds a topic already: the wizard offers a new map.
    viewModel->mindmap()->editBranches([](std::vector<Branch>& all) {
        Branch mine("Mine", Map::kDefaultMapId, 0, 0.0);
        mine.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://mine.example/"), "Mine")}));
        all.push_back(mine);
    });
    const auto expected = bookmarkedAddresses();
    ASSERT_GE(expected.size(), 5u);
    const std::size_t mapsBefore = viewModel->mindmap()->maps.get().size();
    const std::size_t webViewsBefore = viewModel->webViewRegistry().entryCount();

    ASSERT_NO_FATAL_FAILURE(openWizard());
    EXPECT_FALSE(window->migrationWizard()->model().targetMapId());
    ASSERT_NO_FATAL_FAILURE(importThroughTheWizard());

    auto* graph = viewModel->mindmap();
    ASSERT_EQ(graph->maps.get().size(), mapsBefore + 1);
    const std::int64_t mapId = graph->maps.get().back().id;
    EXPECT_EQ(graph->currentMapId.get(), mapId);
    const auto topics = liveTopics(mapId);
    ASSERT_FALSE(topics.empty());
    std::set<std::string> names;
    for (const Branch* t : topics) {
        names.insert(t->name);
        EXPECT_GT(t->totalContentCount(), 0) << t->name;
    }
    // Firefox's toolbar folder "Work" and menu folder "Reading" are topics of the map.
    EXPECT_TRUE(names.count("Work")) << ::testing::PrintToString(names);
    EXPECT_TRUE(names.count("Reading")) << ::testing::PrintToString(names);
    EXPECT_EQ(liveAddresses(mapId), expected);
    // Thousands of pinned pages or a few: none starts a web view of its own.
    EXPECT_EQ(viewModel->webViewRegistry().entryCount(), webViewsBefore);
    screenshot("import-new-map");
    const auto file = database.databasePath();
    ASSERT_TRUE(runUntil([&] {
        return test::firstColumn(file, "SELECT COUNT(*) FROM pages p JOIN site_nodes s ON p.site_node_id = s.id JOIN "
                                       "branches b ON s.branch_id = b.id WHERE b.map_id = " +
                                           std::to_string(mapId))
                   .at(0) == std::to_string(expected.size());
    }));

    // A visit of one of the imported pages, in the history file.
    const Branch* first = topics.front();
    const SiteNode visitedNode = first->siteNodes.front();
    const Page visitedPage = visitedNode.pages.front();
    std::vector<Uuid> oldTopicIds;
    for (const Branch* t : topics) oldTopicIds.push_back(t->id);
    viewModel->history().push(visitedPage.url, visitedNode.id, visitedPage.id, false);
    ASSERT_TRUE(runUntil([&] {
        return !test::firstColumn(file, "SELECT id FROM navigation_history WHERE page_id = '" +
                                            visitedPage.id.toString() + "'")
                    .empty();
    }));
    const Date beforeMerge = Date::now();

    // The second import goes into the map just made.
    ASSERT_NO_FATAL_FAILURE(openWizard());
    window->migrationWizard()->model().setTargetMapId(mapId);
    ASSERT_NO_FATAL_FAILURE(importThroughTheWizard());

    EXPECT_EQ(graph->maps.get().size(), mapsBefore + 1);
    EXPECT_EQ(graph->currentMapId.get(), mapId);
    for (const auto& id : oldTopicIds) {
        const auto index = graph->branchIndex(id);
        ASSERT_TRUE(index);
        EXPECT_TRUE(graph->branches()[*index].deletedAt);
    }
    std::set<Uuid> before;
    for (const auto& b : graph->branchesAt(beforeMerge))
        if (b.mapId == mapId) before.insert(b.id);
    EXPECT_EQ(before, std::set<Uuid>(oldTopicIds.begin(), oldTopicIds.end()));  // the timeline shows them
    EXPECT_EQ(liveAddresses(mapId), expected);
    for (const Branch* t : liveTopics(mapId))
        EXPECT_TRUE(std::find(oldTopicIds.begin(), oldTopicIds.end(), t->id) == oldTopicIds.end());

    // The visit names the copy of its page and the site node holding it.
    std::map<std::string, std::string> liveNodeOfPage;  // page id -> site node id
    for (const Branch* t : liveTopics(mapId))
        for (const auto& n : t->siteNodes)
            for (const auto& p : n.pages)
                if (!p.deletedAt && p.url == visitedPage.url) liveNodeOfPage[p.id.toString()] = n.id.toString();
    ASSERT_FALSE(liveNodeOfPage.empty());
    std::vector<std::vector<std::string>> rows;
    EXPECT_TRUE(runUntil([&] {
        rows = test::queryRows(file, "SELECT page_id, site_node_id FROM navigation_history WHERE url = '" +
                                         visitedPage.url.absoluteString() + "'");
        if (rows.size() != 1 || rows[0].size() != 2) return false;
        const auto found = liveNodeOfPage.find(rows[0][0]);
        return found != liveNodeOfPage.end() && found->second == rows[0][1];
    })) << ::testing::PrintToString(rows);
    EXPECT_EQ(viewModel->webViewRegistry().entryCount(), webViewsBefore);
    screenshot("import-merged");
}
