// The search modal and the in-map search in the application's window, driven as a
// person drives them: real key presses through the X server (xdotool under Xvfb),
// a real WebKitGTK page viewer, a local test site and a local stand-in search engine.

#include "Views/App/RootView.h"

#include "Support/GraphCalls.h"
#include "Views/App/RootViewGuiFixture.h"
#include "App/AppNotifications.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Models/MapMenuState.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "PlatformGtk/WebViewHostWidget.h"
#include "Platform/NetworkMonitor.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "Platform/NotificationCenter.h"
#include "Services/Search/SearchURLRules.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScriptedAIBackend.h"
#include "Support/TempDir.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Suggestions/SuggestionRefreshCoordinator.h"
#include "Views/WebViewParkingLotInstaller.h"
#include "Views/Search/MindmapSearchView.h"
#include "Views/Search/SearchModalView.h"
#include "Views/WindowAdoptionReporter.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtest/gtest.h>

#include <mutex>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

// Keeps every page these tests expect to load on a local server, whose handler also records the
// search words it receives. Tests that need an earlier session seed the database before opening
// the window, so that the map finds the visit when it loads.
class SearchEndToEndTest : public test::RootViewGuiTest {
protected:
    // Set in the constructor, because GoogleTest calls SetUp only afterwards and the base class's
    // SetUp should already find the flag.
    SearchEndToEndTest() { usesTestNetwork = true; }

    void SetUp() override {
        RootViewGuiTest::SetUp();
        // The function is reached through a reference and outlives this fixture, so the old one is
        // kept for TearDown to put back.
        savedResults = search::resultsURLFunction();
        // The stand-in engine answers searches on the test server.
        search::resultsURLFunction() = [this](SearchProvider, std::string_view query) {
            // Ignores the chosen provider: "red kites" becomes "/search?q=red%20kites" on the
            // local server for each of them.
            return server.url("/search?q=" + encodeSearchQuery(query));
        };
    }

    // The base class is torn down first, while searches still lead to the local server. The
    // replacement captures this fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override {
        RootViewGuiTest::TearDown();
        search::resultsURLFunction() = savedResults;
    }

    /// A page visited in an earlier session, filed under a topic of the default map.
    void seedEarlierVisit(const std::string& title, const std::string& url) {
        // Runs before the window opens, so it has to open the database and create the tables
        // itself.
        database.open();
        db::DatabaseMigrations::run(database);
        const auto branch = Uuid::random();
        const auto node = Uuid::random();
        // Three days back, 259200 seconds.
        const auto earlier = Date::now().addingSeconds(-3 * 86400);
        // The rows are written from the top down, topic, site, page, because each refers to the id
        // of the one before it.
        auto topic = database.prepare(
            "INSERT INTO branches (id, name, color_hex, angle, created_at, map_id) VALUES (?, 'Birds', '#336699', 0, ?, 1)");
        // Two values for six columns: the name, colour, angle and map are literals in the
        // statement, and the binds fill the remaining marks in order.
        topic.bind(branch).bind(earlier);
        topic.stepWrite();
        auto site = database.prepare("INSERT INTO site_nodes (id, branch_id, url, timestamp) VALUES (?, ?, ?, ?)");
        site.bind(node).bind(branch).bind(url).bind(earlier);
        site.stepWrite();
        auto page = database.prepare(
            "INSERT INTO pages (id, site_node_id, url, title, timestamp, last_visited_at) VALUES (?, ?, ?, ?, ?, ?)");
        // The time is bound twice, once as the page's timestamp and once as its last visit.
        page.bind(Uuid::random()).bind(node).bind(url).bind(title).bind(earlier).bind(earlier);
        page.stepWrite();
    }

    // Asks the window afresh on each call; the pointer is null while no modal is open.
    bool modalIsOpen() { return window->searchOverlay().searchModal() != nullptr; }

    /// Seeds a visit of an earlier session, opens the window and waits for its topic.
    std::optional<Uuid> openWindowOnEarlierTopic() {
        seedEarlierVisit("Peregrine falcon migration notes", server.url("/falcons"));
        openWindow();
        std::optional<Uuid> birds;
        // The topics may arrive after the window does, so the map is polled until "Birds" is
        // there.
        const bool read = runUntil([&] {
            for (const auto& branch : test::topicsOf(*viewModel->mindmap()))
                if (branch.name == "Birds") birds = branch.id;
            return birds.has_value();
        });
        // Empty if the topic never appeared; callers assert before dereferencing.
        return read ? birds : std::nullopt;
    }
    /// Begins a search in the topic; the window opens with no suggested site yet.
    SearchModalView* beginSearchIn(const Uuid& topic) {
        // Goes through the window's model rather than a key press, since the search has to belong
        // to the given topic.
        window->model().beginHere(topic, std::nullopt);
        if (!runUntil([&] { return modalIsOpen(); })) return nullptr;
        auto* modal = window->searchOverlay().searchModal();
        // Makes sure the list starts empty, so a site seen later must have come from the refresh.
        EXPECT_TRUE(modal->state().suggestedSites().empty());
        return modal;
    }
    // Demands exactly one site: a second one that should have been dropped makes this false even
    // when the title matches.
    static bool showsOneSuggestedSite(SearchModalView& modal, const std::string& title) {
        const auto& sites = modal.state().suggestedSites();
        return sites.size() == 1 && sites.front().title == title;
    }

    // Guards the recorded queries, which the server's handler writes and the test body reads. Both
    // members stand before the server, so they are built before it and destroyed after it, and its
    // handler never outlives them.
    std::mutex mutex;
    std::vector<std::string> queries;
    LocalHttpServer server{[this](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target == "/site") {
            response.body = "<!doctype html><title>Kite Field Notes</title><p>notes</p>";
        } else if (request.target.rfind("/search?q=", 0) == 0) {
            std::lock_guard lock(mutex);
            // "/search?q=" is 10 characters long, so the rest is the encoded query: "red%20kites"
            // is stored as "red kites".
            queries.push_back(Url::percentDecode(request.target.substr(10)));
            // The order of the three links matters to the suggestion test, which expects the owl
            // page as number 2 in the prompt.
            response.body =
                "<!doctype html><title>Stand-in results</title><p>results</p>"
                "<a href=\"https://www.falconry.test/\">Falconry guide</a>"
                "<a href=\"https://owls.test/facts\">Owl facts</a><a href=\"https://kestrels.test/\">Kestrel watch</a>";
        } else if (request.target == "/falcons") {
            response.body = "<!doctype html><title>Falcons</title><p>falcons</p>";
        } else {
            // Any other target fails visibly instead of passing for a page.
            response.status = 404;
        }
        return response;
    }};
    search::ResultsURLFunction savedResults;
};

}  // namespace

TEST_F(SearchEndToEndTest, ControlLOpensTheModalForAnAddressThenForASearch) {
    openWindow();

    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return modalIsOpen(); })) << "Ctrl+L opens the search modal";
    // An open modal does not yet mean a focused field; keys typed too early would be lost to it.
    ASSERT_TRUE(runUntil([&] { return focused(window->searchOverlay().searchModal()->field()); }));
    // The port is known only at run time. The address is typed without a scheme, which the first
    // suggestion must supply.
    const auto address = "127.0.0.1:" + std::to_string(server.port()) + "/site";
    type(address);
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal()->state().searchText() == address; }))
        << window->searchOverlay().searchModal()->state().searchText();
    // The loadable form of the typed address is offered first.
    ASSERT_TRUE(runUntil([&] {
        const auto& rows = window->searchOverlay().searchModal()->state().searchSuggestions();
        return !rows.empty() && rows.front() == server.url("/site");
    }));
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/site"), "Kite Field Notes"); }))
        << window->webView().title();
    EXPECT_FALSE(modalIsOpen()) << "submitting closes the modal";

    // Words go to the default engine (the stand-in here) as a search; Ctrl+L works
    // with the keyboard in the page too.
    xdotool("mousemove --window " + xid + " 600 500 click 1");
    // The focused widget may be a descendant of the page viewer, so ancestry is checked rather
    // than identity.
    ASSERT_TRUE(runUntil([&] {
        auto* focus = window->get_focus();
        return focus && focus->is_ancestor(window->pageViewer());
    })) << "the click puts the keyboard in the page";
    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return modalIsOpen(); }));
    // The modal is fetched again through the window, because the earlier one closed when its
    // address was submitted.
    ASSERT_TRUE(runUntil([&] { return focused(window->searchOverlay().searchModal()->field()); }));
    type("red kites");
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal()->state().searchText() == "red kites"; }));
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/search?q=red%20kites"), "Stand-in results"); }))
        << window->webView().title();
    {
        std::lock_guard lock(mutex);
        // Exactly one entry: the address typed earlier was loaded directly and never reached the
        // search engine.
        EXPECT_EQ(queries, std::vector<std::string>{"red kites"});
    }

    // Escape and the backdrop close the modal without loading anything.
    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return modalIsOpen(); }));
    ASSERT_TRUE(runUntil([&] { return focused(window->searchOverlay().searchModal()->field()); }));
    xdotool("key Escape");
    EXPECT_TRUE(runUntil([&] { return !modalIsOpen(); }));
    EXPECT_TRUE(showing(server.url("/search?q=red%20kites"), "Stand-in results"));
}

TEST_F(SearchEndToEndTest, OfflineTheFieldGivesWayThenTheArrowKeysPickASuggestion) {
    openWindow();
    network.reportPath(false);
    // Waits for the reported state to show, so the modal opens when the application already counts
    // as offline.
    ASSERT_TRUE(runUntil([&] { return !network.isConnected.get(); }));

    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return modalIsOpen(); }));
    // The same modal is kept from offline to online, which shows that it adapts without being
    // reopened.
    auto* modal = window->searchOverlay().searchModal();
    EXPECT_FALSE(modal->field().get_visible()) << "offline, \"Offline\" stands in for the field";
    EXPECT_EQ(modal->state().primaryButtonTitle(), "Offline");

    network.reportPath(true);
    // The field has to come back with the keyboard in it, since the test types next without
    // clicking.
    ASSERT_TRUE(runUntil([&] { return modal->field().get_visible() && focused(modal->field()); }));
    EXPECT_EQ(modal->state().primaryButtonTitle(), "Explore");
    const auto address = "127.0.0.1:" + std::to_string(server.port()) + "/site";
    type(address);
    // Compares the whole list, so the suggestion picked below is the sole one and has index 0.
    ASSERT_TRUE(runUntil([&] { return modal->state().searchSuggestions() == std::vector<std::string>{server.url("/site")}; }));
    xdotool("key Down");
    // Return must not be sent before the selection has moved, or it would not test the picked row.
    ASSERT_TRUE(runUntil([&] { return modal->state().selectedSuggestionIndex() == 0; }));
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/site"), "Kite Field Notes"); })) << window->webView().title();
    EXPECT_FALSE(modalIsOpen());
}

TEST_F(SearchEndToEndTest, TheInMapSearchFindsAnEarlierPageByAWordOfItsTitle) {
    seedEarlierVisit("Peregrine falcon migration notes", server.url("/falcons"));
    openWindow();

    // "Search Mindmap" in the File menu posts this.
    platform::NotificationCenter::defaultCenter().post(notifications::triggerSearch);
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().mindmapSearch() != nullptr; }));
    auto* panel = window->searchOverlay().mindmapSearch();
    ASSERT_TRUE(runUntil([&] { return focused(panel->field()); }));
    type("falcon");
    // Waits for a row widget as well as the result, because the state can be ahead of the list on
    // screen.
    ASSERT_TRUE(runUntil([&] { return panel->state().searchResults().size() == 1 && panel->rows().get_first_child(); }))
        << panel->state().statusText().value_or("");
    // A reference into the current results, read here before the next query replaces them.
    const auto& hit = panel->state().searchResults().front();
    EXPECT_EQ(hit.pageTitle, "Peregrine falcon migration notes");
    EXPECT_EQ(hit.branchName, "Birds");
    EXPECT_FALSE(hit.isDeleted);

    // A word that no page has: "No results".
    xdotool("key ctrl+a");
    type("albatross");
    ASSERT_TRUE(runUntil([&] { return panel->state().statusText() == std::optional<std::string>("No results"); }));
    xdotool("key ctrl+a");
    type("migration");
    // A new hit after "No results" shows that the panel recovers from an empty search.
    ASSERT_TRUE(runUntil([&] { return panel->state().searchResults().size() == 1; }));
    // No arrow key comes first: Return alone opens the single hit.
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/falcons"), "Falcons"); })) << window->webView().title();
    EXPECT_EQ(window->searchOverlay().mindmapSearch(), nullptr) << "choosing a row closes the panel";
}

TEST_F(SearchEndToEndTest, EscapeClosesTheInMapSearchWithoutOpeningAnything) {
    seedEarlierVisit("Peregrine falcon migration notes", server.url("/falcons"));
    openWindow();
    // Remembered before the panel opens, as the value the viewer must still have at the end.
    const auto before = window->webView().url();

    platform::NotificationCenter::defaultCenter().post(notifications::triggerSearch);
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().mindmapSearch() != nullptr; }));
    auto* panel = window->searchOverlay().mindmapSearch();
    ASSERT_TRUE(runUntil([&] { return focused(panel->field()); }));
    type("falcon");
    // There has to be a row to choose; otherwise Escape closing the panel would say nothing about
    // choosing.
    ASSERT_TRUE(runUntil([&] { return panel->state().searchResults().size() == 1; }));
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().mindmapSearch() == nullptr; }));
    EXPECT_EQ(window->webView().url(), before) << "closing chooses no row";
}

TEST_F(SearchEndToEndTest, ABrowsedTopicsFetchedSuggestionReachesTheOpenSearchWindow) {
    const auto birds = openWindowOnEarlierTopic();
    ASSERT_TRUE(birds);
    // The AI backend picks one of the stand-in engine's result links; preview pictures
    // are not looked up on the network.
    auto backend = std::make_shared<test::ScriptedAIBackend>();
    backend->promptReply = "[{\"url\":\"https://owls.test/facts\",\"title\":\"Owl facts\",\"reason\":\"Night hunters\"}]";
    viewModel->aiBackendSelector().setCurrent(backend);
    SuggestionRefreshCoordinator::Environment environment;
    // Answers at once with no picture, in place of the coordinator's own lookup.
    environment.heroImage = [](Url) -> platform::Task<std::optional<std::string>> { co_return std::nullopt; };
    // The coordinator is replaced before any refresh is scheduled here, so the refresh runs with
    // this environment.
    viewModel->suggestions().setCoordinator(std::make_unique<SuggestionRefreshCoordinator>(environment));

    // A new search begun in the topic: nothing is stored for it yet.
    auto* modal = beginSearchIn(*birds);
    ASSERT_TRUE(modal);

    // The refresh searches the topic on the stand-in engine in a hidden page, has the
    // backend pick among its links, stores the pick, and the open window shows it.
    viewModel->suggestions().scheduleSuggestionRefresh(*birds, std::nullopt, true);
    ASSERT_TRUE(runUntil([&] { return showsOneSuggestedSite(*modal, "Owl facts"); }));
    EXPECT_EQ(modal->state().suggestedSites().front().url.absoluteString(), "https://owls.test/facts");
    // The test shares ownership of the backend, so it can read the recorded prompts afterwards.
    // One refresh makes one request.
    ASSERT_EQ(backend->prompts.size(), 1u);
    // The prompt numbers the scraped links from 1, so the second of the three appears as "2." with
    // its title and address.
    EXPECT_NE(backend->prompts[0].find("2. Owl facts \u2014 https://owls.test/facts"), std::string::npos)
        << backend->prompts[0];
    {
        std::lock_guard lock(mutex);
        // The topic's name is the search query.
        EXPECT_EQ(queries, std::vector<std::string>{"Birds"});
    }
    EXPECT_TRUE(modal->state().showsSuggestedSites());
    ASSERT_TRUE(waitForFrames());
}

TEST_F(SearchEndToEndTest, AnAgentBackendsChatSuggestionReachesTheOpenSearchWindow) {
    const auto birds = openWindowOnEarlierTopic();
    ASSERT_TRUE(birds);
    // A backend that runs the agent loop answers the combined request; one suggested
    // domain is not a public site. The sites are not checked on the network.
    auto backend = std::make_shared<test::ScriptedAIBackend>();
    // This flag is what sends the refresh down the other path, where the backend proposes the
    // sites itself.
    backend->agentLoop = true;
    backend->promptReply =
        "{\"sites\":[{\"domain\":\"owls.org\",\"title\":\"Owl facts\",\"rationale\":\"Night hunters\"},"
        "{\"domain\":\"intranet.local\",\"title\":\"Inside\"}]}";
    viewModel->aiBackendSelector().setCurrent(backend);
    SuggestionRefreshCoordinator::Environment environment;
    // Returns a default outcome without contacting the site, so "owls.org" need not be reachable.
    environment.checkSite = [](Url) -> platform::Task<URLMetadataService::ImportFetchOutcome> {
        co_return URLMetadataService::ImportFetchOutcome{};
    };
    viewModel->suggestions().setCoordinator(std::make_unique<SuggestionRefreshCoordinator>(environment));

    auto* modal = beginSearchIn(*birds);
    ASSERT_TRUE(modal);

    viewModel->suggestions().scheduleSuggestionRefresh(*birds, std::nullopt, true);
    // Two sites were offered and one may remain, so this wait also covers the dropping of
    // "intranet.local".
    ASSERT_TRUE(runUntil([&] { return showsOneSuggestedSite(*modal, "Owl facts"); }));
    // The backend gave a bare domain; the stored address has the https scheme added.
    EXPECT_EQ(modal->state().suggestedSites().front().url.absoluteString(), "https://owls.org");
    ASSERT_EQ(backend->prompts.size(), 1u);
    // Text from the combined request, which shows that the prompt was not the one for picking
    // among links.
    EXPECT_NE(backend->prompts[0].find("Produce a JSON object with one key"), std::string::npos) << backend->prompts[0];
    // Comparing the whole vector checks both the limit of 1600 and that there was a single
    // request.
    EXPECT_EQ(backend->tokenLimits, std::vector<int>{1600});
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(queries.empty()) << "no search page is scraped on this path";
    }
    EXPECT_TRUE(modal->state().showsSuggestedSites());
    ASSERT_TRUE(waitForFrames());
}
