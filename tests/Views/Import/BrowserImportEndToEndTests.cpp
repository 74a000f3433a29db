// Importing the profiles Debian's Firefox ESR and Chromium wrote through the wizard of
// the real window, with the program's own pipeline: a new map holding every bookmark
// and open tab, wherever it leads (this machine, the local network, the internet), the
// browsers' files untouched; then the same profiles into a map the user has, whose
// topics stay as they were and take the folders of their names (the real SQLite file).

#include "../App/RootViewGuiFixture.h"

#include "App/Import/MigrationWizardModel.h"
#include "Models/MindmapGraph.h"
#include "Support/ImportFixtures.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TestFiles.h"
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

    /// Every file under the two profiles, by path, with its bytes.
    std::map<std::string, std::string> profileFiles() const {
        std::map<std::string, std::string> files;
        for (const char* folder : {".mozilla", ".config/chromium"})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(home.home / folder))
                if (entry.is_regular_file()) files[entry.path().string()] = test::readWhole(entry.path());
        return files;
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

// What the two profiles hold, by where it leads: bookmarks and Firefox's open tabs of
// this machine (by number and by name), of the local network and of the internet.
const std::set<std::string> kLocalAddresses = {
    "http://127.0.0.1:8080/dashboard", "http://localhost:3000/",        "http://127.0.0.1:9090/metrics",
    "http://localhost:8888/lab",       "http://127.0.0.1:38337/alpha.html", "http://localhost:38337/beta.html"};
const std::set<std::string> kNetworkAddresses = {"http://192.168.1.1/", "http://10.0.0.5:5000/", "http://192.168.0.1/",
                                                 "http://10.1.2.3:8000/"};
const std::set<std::string> kPublicAddresses = {
    "https://docs.example.com/work",
    "https://tracker.example.com/",
    "https://intranet.example.com/wiki",
    "https://reading.example.net/article",
    "https://long.example.net/",
    "https://invoice.example.net/",
    "https://support.mozilla.org/products/firefox",
    "https://support.mozilla.org/kb/customize-firefox-controls-buttons-and-toolbars?utm_source=firefox-browser&utm_"
    "medium=default-bookmarks&utm_campaign=customize",
    "https://www.mozilla.org/contribute/",
    "https://www.mozilla.org/about/",
    "https://example.org/tab",
    "https://example.org/bar",
    "https://news.example.com/",
    "https://deep.example.com/a",
    "https://unnamed.example.com/",
    "https://other.example.net/"};

TEST_F(BrowserImportEndToEnd, EveryBookmarkAndTabComesIntoANewMapThenIntoTheTopicsOfAMapOfTheUsers) {
    openWindowPastSearchModal();
    window->importHomeForTesting = home;
    // The default map holds a topic already: the wizard offers a new map.
    viewModel->mindmap()->editBranches([](std::vector<Branch>& all) {
        Branch mine("Mine", Map::kDefaultMapId, 0, 0.0);
        mine.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://mine.example/"), "Mine")}));
        all.push_back(mine);
    });
    std::set<std::string> expected = kLocalAddresses;
    expected.insert(kNetworkAddresses.begin(), kNetworkAddresses.end());
    expected.insert(kPublicAddresses.begin(), kPublicAddresses.end());
    const auto filesBefore = profileFiles();
    ASSERT_FALSE(filesBefore.empty());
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
    std::set<std::string> titles;
    for (const Branch* t : topics) {
        names.insert(t->name);
        EXPECT_GT(t->totalContentCount(), 0) << t->name;
        EXPECT_FALSE(t->name.empty());
        for (const auto& sub : t->subtopics) EXPECT_FALSE(sub.name.empty()) << t->name;
        for (const auto& n : t->siteNodes)
            for (const auto& p : n.pages) titles.insert(p.title);
    }
    // Firefox's toolbar folder "Work" and menu folder "Reading" are topics of the map.
    EXPECT_TRUE(names.count("Work")) << ::testing::PrintToString(names);
    EXPECT_TRUE(names.count("Reading")) << ::testing::PrintToString(names);
    // Every bookmark and tab, wherever it leads; the password of an address stays behind.
    EXPECT_EQ(liveAddresses(mapId), expected);
    for (const auto& title : titles) {
        EXPECT_LE(title.size(), 300u);
        EXPECT_EQ(title.find('\n'), std::string::npos);
        EXPECT_EQ(title.find("\u202E"), std::string::npos);
    }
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
    EXPECT_TRUE(test::firstColumn(file, "SELECT url FROM pages WHERE url LIKE '%hunter2%'").empty());
    // The browsers' files are as they were, byte for byte.
    EXPECT_EQ(profileFiles(), filesBefore);

    // The same profiles into a map of the user's: its topic "Work" holding one of the
    // links already and a page of its own.
    graph->switchToMap(Map::kDefaultMapId);
    Branch work("work", Map::kDefaultMapId, 1, 1.0);
    work.siteNodes.push_back(
        SiteNode(std::vector<Page>{Page(*Url::parse("https://docs.example.com/work"), "Docs, filed by hand")}));
    work.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://mine.example/work"), "My own")}));
    graph->editBranches([&](std::vector<Branch>& all) { all.push_back(work); });
    const Branch workBefore = work;
    const auto mineBefore = *std::find_if(graph->branches().begin(), graph->branches().end(),
                                          [](const Branch& b) { return b.name == "Mine"; });
    ASSERT_NO_FATAL_FAILURE(openWizard());
    window->migrationWizard()->model().setTargetMapId(Map::kDefaultMapId);
    ASSERT_NO_FATAL_FAILURE(importThroughTheWizard());
    EXPECT_EQ(graph->currentMapId.get(), Map::kDefaultMapId);
    const Branch* workAfter = nullptr;
    for (const Branch* t : liveTopics(Map::kDefaultMapId)) {
        if (t->id == work.id) workAfter = t;
        if (t->id == mineBefore.id) EXPECT_EQ(*t, mineBefore) << "a topic the import does not name is left alone";
    }
    ASSERT_NE(workAfter, nullptr) << "the user's topic stays, and live";
    EXPECT_EQ(workAfter->name, "work");
    ASSERT_GT(workAfter->siteNodes.size(), workBefore.siteNodes.size());
    for (std::size_t i = 0; i < workBefore.siteNodes.size(); ++i) EXPECT_EQ(workAfter->siteNodes[i], workBefore.siteNodes[i]);
    std::set<std::string> intoWork;
    for (std::size_t i = workBefore.siteNodes.size(); i < workAfter->siteNodes.size(); ++i)
        for (const auto& p : workAfter->siteNodes[i].pages) intoWork.insert(p.url.absoluteString());
    // The folder's other links, not the one the topic held already.
    EXPECT_EQ(intoWork, (std::set<std::string>{"https://tracker.example.com/", "http://127.0.0.1:8080/dashboard",
                                               "http://localhost:3000/"}));
    std::set<std::string> inTheMap = liveAddresses(Map::kDefaultMapId);
    for (const auto& address : expected) EXPECT_TRUE(inTheMap.count(address)) << address;
    EXPECT_EQ(std::count_if(inTheMap.begin(), inTheMap.end(),
                            [](const std::string& u) { return u == "https://docs.example.com/work"; }),
              1);
    EXPECT_EQ(profileFiles(), filesBefore);
    screenshot("import-merged");
}
