#include "App/BrowserWindowModelFixture.h"

#include "App/SearchController.h"
#include "Platform/NetworkMonitor.h"
#include "App/Search/MindmapSearchState.h"
#include "App/Search/SearchModalState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace ombrel::test {
namespace {

/// The window's search controller over a real view model and window model, a network
/// monitor of the test's own, fake web views and the manual clock. `open` makes the
/// search window's state as the window's host does; the test stands in for its view.
class SearchControllerTest : public BrowserWindowModelTestBase {
protected:
    void beforeLaunch() override { platform::NetworkMonitor::setSharedForTesting(&network); }
    void SetUp() override {
        BrowserWindowModelTestBase::SetUp();
        makeRoot();
    }
    void TearDown() override {
        modal.reset();
        BrowserWindowModelTestBase::TearDown();
        platform::NetworkMonitor::setSharedForTesting(nullptr);
    }
    app::SearchController& search() { return root->search(); }
    search::SearchModalState& open() {
        modal = search().makeSearchModal([this] {
            // The view goes first: the window still asks for it then.
            closedWhileAsked.push_back(search().wantsSearchModal());
            search().searchModalClosed();
        });
        modal->appear();
        return *modal;
    }
    bool loaded(const std::string& url) const {
        const auto& loads = *engine->loads;
        return std::any_of(loads.begin(), loads.end(), [&](const FakeLoad& load) { return load.url == url; });
    }
    Branch topicOf(const SiteNode& node) { return *viewModel->findBranchContaining(node.id); }

    platform::NetworkMonitor network;
    std::unique_ptr<search::SearchModalState> modal;
    std::vector<bool> closedWhileAsked;
};

// Begin Here opens the search window on its topic: scoped to it, named after it, with
// the map's live topics and colours and the network's state.
TEST_F(SearchControllerTest, TheSearchWindowStartsFromTheBeginTarget) {
    const SiteNode node = addSiteNode("Kites", {"https://kites.example/"});
    root->beginHere(topicOf(node).id, std::nullopt);
    settle();
    ASSERT_TRUE(search().wantsSearchModal());
    auto& state = open();
    EXPECT_EQ(state.targetBranchId(), topicOf(node).id);
    EXPECT_EQ(state.title(), "Exploring Kites");
    EXPECT_FALSE(state.palette().empty());
    EXPECT_FALSE(state.isOffline());
}

// A submit closes the view, then the window's state, then searches: anywhere for plain
// Begin, into the target topic for Begin Here (which then forgets its target).
TEST_F(SearchControllerTest, ASubmitClosesTheWindowThenSearchesWhereItWasBegun) {
    const SiteNode node = addSiteNode("Kites", {"https://kites.example/"});
    struct Case {
        const char* what;
        std::function<void()> begin;
        std::string typed;
    };
    const Case cases[] = {
        {"plain Begin", [&] { root->beginFromCanvas(); }, "https://gliders.example/"},
        {"Begin Here", [&] { root->beginHere(topicOf(node).id, std::nullopt); }, "https://kites.example/lines"},
    };
    for (const auto& c : cases) {
        closedWhileAsked.clear();
        c.begin();
        settle();
        auto& state = open();
        state.setSearchText(c.typed);
        state.submitFromField();
        EXPECT_EQ(closedWhileAsked, std::vector<bool>{true}) << c.what;
        EXPECT_FALSE(search().wantsSearchModal()) << c.what;
        EXPECT_FALSE(root->state().beginTargetBranchId) << c.what;
        settle();
        EXPECT_TRUE(loaded(c.typed)) << c.what;
        modal.reset();
    }
}

// While the search window is open it follows the network and tells why the last search
// failed; once its view has gone it is left alone.
TEST_F(SearchControllerTest, TheOpenWindowFollowsTheNetworkAndTheLastFailureUntilItGoes) {
    root->beginFromCanvas();
    settle();
    auto& state = open();
    network.reportPath(false);
    settle();
    EXPECT_TRUE(state.isOffline());
    viewModel->newSearchProbeError = std::string("Cannot connect to website");
    settle();
    EXPECT_EQ(state.errorMessage(), std::optional<std::string>("Cannot connect to website"));

    search().searchModalClosed();
    network.reportPath(true);
    settle();
    EXPECT_TRUE(state.isOffline()) << "a closed window is no longer followed";
}

// The in-map search searches the open map; closing it closes its view, then the window's
// in-map search.
TEST_F(SearchControllerTest, TheInMapSearchClosesItsViewThenTheWindowsSearch) {
    addSiteNode("Kites", {"https://kites.example/"});
    root->setMindmapSearching(true);
    std::vector<bool> closedWhileSearching;
    auto inMap = search().makeMindmapSearch([&] { closedWhileSearching.push_back(root->state().isMindmapSearching); });
    ASSERT_TRUE(inMap);
    inMap->closeSearch();
    EXPECT_EQ(closedWhileSearching, std::vector<bool>{true});
    EXPECT_FALSE(root->state().isMindmapSearching);
}

}  // namespace
}  // namespace ombrel::test
