// Opening and closing pages in the real window: a click on a site node's card shows
// its page in the WebKitGTK viewer, and Ctrl+W closes the page on screen and shows the
// one before it. A local test site serves two sites (127.0.0.1 and localhost).

#include "Views/App/RootView.h"

#include "Models/MindmapGraph.h"
#include "Views/App/RootViewGuiFixture.h"
#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Views/Nodes/MindmapNodeLayer.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/MCP/MCPGraphEditor.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

class RootViewPagesTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        openWindowPastSearchModal();
    }

    /// The live site node holding a page on the host.
    std::optional<SiteNode> nodeOn(const std::string& host) {
        for (const auto& branch : viewModel->mindmap()->branches())
            for (const auto& node : branch.siteNodes)
                if (node.isLive() && !branch.deletedAt && node.url().host() == host) return node;
        return std::nullopt;
    }
    std::string title() { return window->webView().title(); }
    /// "Start As New Topic" on the card of the site on `host`: the card moves, under a
    /// new id, into a topic of its own; `moved` is the card where it is now.
    void startAsNewTopic(const std::string& host, std::optional<SiteNode>& moved) {
        const auto card = nodeOn(host);
        ASSERT_TRUE(card) << host;
        window->canvas()->nodes().actions().cardMenuModel(card->id).onMakeTopic();
        moved = nodeOn(host);
        ASSERT_TRUE(moved);
        ASSERT_NE(moved->id, card->id);
    }
    bool isCurrent(const Uuid& siteNodeId) {
        const auto& current = viewModel->currentSiteNode.get();
        return current && current->id == siteNodeId;
    }
    /// Browses the kites page on 127.0.0.1, then the owls page on localhost (another site).
    void browseTwoSites() {
        std::string owls = server.url("/owls");
        owls.replace(owls.find("127.0.0.1"), 9, "localhost");
        viewModel->loader().loadURL(server.url("/kites"), true);
        ASSERT_TRUE(runUntil([&] { return title() == "Kite Field Notes" && nodeOn("127.0.0.1"); })) << title();
        viewModel->loader().loadURL(owls, true);
        ASSERT_TRUE(runUntil([&] {
            const auto owlsNode = nodeOn("localhost");
            return title() == "Owl Pellets" && owlsNode && isCurrent(owlsNode->id);
        })) << title();
    }

    LocalHttpServer server{sitePages({
        {"/kites", "<!doctype html><title>Kite Field Notes</title><h1>Red kites</h1>"},
        {"/", "<!doctype html><title>Front Page</title><h1>Welcome</h1>"},
        {"/owls", "<!doctype html><title>Owl Pellets</title><h1>Barn owls</h1>"
                  "<a href=\"/owls/nests\" style=\"display:block;height:100vh\">Nests</a>"},
        {"/owls/nests", "<!doctype html><title>Owl Nests</title><h1>Nests</h1>"},
    })};
};

}  // namespace

TEST_F(RootViewPagesTest, AClickOnACardShowsItsPageAndControlWClosesItForThePageBefore) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSites());
    const auto kites = nodeOn("127.0.0.1");
    ASSERT_TRUE(kites);

    // The canvas's click on the card.
    ASSERT_NE(window->canvas(), nullptr);
    window->canvas()->state().siteNodeTapped(kites->id);
    ASSERT_TRUE(runUntil([&] { return title() == "Kite Field Notes"; })) << title();
    EXPECT_TRUE(window->pageColumn().isShowingPageViewer());
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, kites->id);

    // Ctrl+W: the page's site node had one page and no pin, so it leaves the map and
    // the viewer goes back to the page shown before.
    ASSERT_TRUE(waitForFrames());
    xdotool("key ctrl+w");
    ASSERT_TRUE(runUntil([&] { return !nodeOn("127.0.0.1"); })) << "the closed site node leaves the map";
    EXPECT_TRUE(runUntil([&] { return title() == "Owl Pellets"; })) << title();
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, nodeOn("localhost")->id);

    // Closing the card on screen from the map: with nothing before it and no parent,
    // nothing stays current and the viewer makes way for the map.
    window->canvas()->nodes().actions().prune(nodeOn("localhost")->id, false);
    EXPECT_FALSE(nodeOn("localhost"));
    EXPECT_TRUE(runUntil([&] { return !viewModel->currentSiteNode.get() && !window->pageColumn().isShowingPageViewer(); }));
}

TEST_F(RootViewPagesTest, TheToolbarSwitchesToTheStackListWhoseRowsOpenTheirPages) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSites());

    auto* toolbar = &window->mapPane()->toolbar();
    ASSERT_NE(toolbar, nullptr);
    auto* stackButton = toolbar->button(app::MapPaneControl::stackView);
    ASSERT_NE(stackButton, nullptr);
    stackButton->activate();
    ASSERT_TRUE(runUntil([&] { return window->mapPane()->stackList().get_visible() && !window->canvas()->get_visible(); }));
    EXPECT_TRUE(window->model().state().useListView);
    EXPECT_FALSE(toolbar->get_visible()) << "the list beside the page has its own bar";

    // The kites row opens its page, as a click on its card would.
    auto& list = window->mapPane()->stackList().list();
    const auto kites = nodeOn("127.0.0.1");
    ASSERT_TRUE(kites);
    ASSERT_TRUE(runUntil([&] { return list.model().siteNodeRow(kites->id).has_value(); }));
    ASSERT_NE(list.onPageClick, nullptr);
    list.onPageClick(*kites);
    EXPECT_TRUE(runUntil([&] { return title() == "Kite Field Notes"; })) << title();
}

TEST_F(RootViewPagesTest, AMouseClickOnACardOfTheMapBringsTheHiddenViewerBackWithItsPage) {
    viewModel->loader().loadURL(server.url("/kites"), true);
    ASSERT_TRUE(runUntil([&] { return title() == "Kite Field Notes" && nodeOn("127.0.0.1"); })) << title();
    const auto kites = nodeOn("127.0.0.1");
    auto& model = window->model();
    ASSERT_TRUE(runUntil([&] { return !model.state().isFrameToggling; }));
    model.togglePageViewer();  // the map takes the window
    ASSERT_TRUE(runUntil([&] { return !window->pageColumn().isShowingPageViewer(); }));
    auto* canvas = window->canvas();
    ASSERT_NE(canvas, nullptr);
    // The card on view, where it stays from one frame to the next with the map at rest (a
    // layout still being computed, or a scroll waiting for it, would move it yet).
    std::optional<CanvasRect> card, before;
    ASSERT_TRUE(runUntil([&] {
        if (!canvas->state().isAtRest() || !waitForFrames(1)) return false;
        before = card;
        card = canvas->drawnRect(kites->id);
        const bool still = card && before && card->x == before->x && card->y == before->y;
        return still && card->minX() > 0 && card->minY() > 0 && card->maxX() < canvas->get_width() &&
               card->maxY() < canvas->get_height();
    }));
    ASSERT_NO_FATAL_FAILURE(pointAt(*canvas, "click 1", card->x + card->width / 2, card->y + card->height / 2));
    EXPECT_TRUE(runUntil([&] { return window->pageColumn().isShowingPageViewer(); })) << "the click shows the viewer";
    EXPECT_EQ(title(), "Kite Field Notes");
}

TEST_F(RootViewPagesTest, TheTroughsSiteHeaderGoesToTheFrontPageOfTheSameSchemeAndPort) {
    viewModel->loader().loadURL(server.url("/kites"), true);
    ASSERT_TRUE(runUntil([&] { return title() == "Kite Field Notes" && nodeOn("127.0.0.1"); })) << title();
    EXPECT_FALSE(window->pageColumn().trough().get_visible());
    ASSERT_TRUE(waitForFrames());
    xdotool("key ctrl+period");
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().trough().get_visible(); })) << "Ctrl+. opens the trough";
    // One page, not pinned, and no other site node in its topic: the pins' empty state.
    EXPECT_TRUE(runUntil([&] {
        return window->pageColumn().trough().shownTexts() == std::vector<std::string>{"Pinned Pages", "No pins yet"};
    }));
    EXPECT_TRUE(window->pageColumn().trough().pageButtons().empty());

    ASSERT_NO_FATAL_FAILURE(clickOn(window->pageColumn().trough().header()));  // with the mouse
    ASSERT_TRUE(runUntil([&] { return title() == "Front Page"; })) << title();
    EXPECT_EQ(window->webView().url()->absoluteString(), server.url("/"));
}

TEST_F(RootViewPagesTest, ACardMadeATopicOfItsOwnKeepsItsVisitsInBackAndForward) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSites());
    std::optional<SiteNode> moved;
    ASSERT_NO_FATAL_FAILURE(startAsNewTopic("127.0.0.1", moved));

    // Back from the owls reaches the kites where they are now, as the same visit.
    viewModel->historyNavigator().navigateBack();
    ASSERT_TRUE(runUntil([&] { return title() == "Kite Field Notes" && isCurrent(moved->id); })) << title();
    EXPECT_EQ(nodeOn("127.0.0.1")->id, moved->id) << "no site node was made again from the history";
    viewModel->historyNavigator().navigateForward();
    EXPECT_TRUE(runUntil([&] { return title() == "Owl Pellets"; })) << title();
}

// "Start As New Topic" on the card whose page is on screen: the page stays in the
// viewer, now as the moved card's, and the topic is named as the sidebar's row names it.
TEST_F(RootViewPagesTest, TheCardOnScreenMadeATopicOfItsOwnKeepsItsPageShown) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSites());
    const auto owls = nodeOn("localhost");
    ASSERT_TRUE(owls);
    const auto before = viewModel->findBranchContaining(owls->id);
    ASSERT_TRUE(before);

    std::optional<SiteNode> moved;
    ASSERT_NO_FATAL_FAILURE(startAsNewTopic("localhost", moved));
    const auto topic = viewModel->findBranchContaining(moved->id);
    ASSERT_TRUE(topic);
    EXPECT_NE(topic->id, before->id);
    EXPECT_EQ(topic->name, "New Topic");

    ASSERT_TRUE(waitForFrames(2));
    EXPECT_TRUE(window->pageColumn().isShowingPageViewer()) << "the page read stays on screen";
    EXPECT_EQ(title(), "Owl Pellets");
    ASSERT_TRUE(runUntil([&] { return isCurrent(moved->id); })) << "the page on screen is the moved card's";
}

TEST_F(RootViewPagesTest, TheCardMadeATopicOfItsOwnKeepsTheTitleOfThePageOnScreen) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSites());
    // The reader follows a link to another page of the site, with a real click in the
    // page: the card's web view moves on, and the card keeps its one page.
    ASSERT_TRUE(waitForFrames());
    const auto viewer = boundsInWindow(window->pageViewer());
    xdotool("mousemove --window " + xid + " " + std::to_string(viewer.get_x() + viewer.get_width() / 2) + " " +
            std::to_string(viewer.get_y() + viewer.get_height() / 2) + " click 1");
    ASSERT_TRUE(runUntil([&] { return title() == "Owl Nests" && window->pageColumn().title() == "Owl Nests"; }))
        << title() << " / " << window->pageColumn().title();

    std::optional<SiteNode> moved;
    ASSERT_NO_FATAL_FAILURE(startAsNewTopic("localhost", moved));
    ASSERT_TRUE(runUntil([&] { return isCurrent(moved->id); }));
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(title(), "Owl Nests") << "the page read stays on screen";
    EXPECT_EQ(window->pageColumn().title(), "Owl Nests") << "and the viewer's title bar still names it";
}

TEST_F(RootViewPagesTest, APinDraggedOntoAnotherTakesItsPlaceInTheDatabase) {
    viewModel->loader().loadURL(server.url("/kites"), true);
    ASSERT_TRUE(runUntil([&] { return title() == "Kite Field Notes" && nodeOn("127.0.0.1"); })) << title();
    const auto node = nodeOn("127.0.0.1");
    const auto branch = viewModel->findBranchContaining(node->id);
    ASSERT_TRUE(branch);
    // Two pins of the site node besides the page on screen, which is not pinned.
    ASSERT_TRUE(viewModel->pins().addPinnedPageToSiteNode(node->id, branch->id, *Url::parse(server.url("/owls")), "Owls"));
    ASSERT_TRUE(viewModel->pins().addPinnedPageToSiteNode(node->id, branch->id, *Url::parse(server.url("/")), "Front"));
    ASSERT_TRUE(runUntil([&] { return viewModel->pageFlow.get().pinnedPageIds.size() == 2; }));
    ASSERT_TRUE(waitForFrames());
    xdotool("key ctrl+period");
    auto& trough = window->pageColumn().trough();
    ASSERT_TRUE(runUntil([&] {
        if (trough.tiles().size() < 2) return false;
        for (auto* tile : trough.tiles())
            if (!drawn(*tile)) return false;
        return true;
    })) << "the trough shows both pins";
    const std::vector<Uuid> before = viewModel->pageFlow.get().pinnedPageIds;
    ASSERT_EQ(before.size(), 2u);
    screenshot("trough-two-pins");

    // Where a point of a tile is on the window's X surface.
    const auto onSurface = [&](Gtk::Widget& widget, double x, double y) {
        double wx = 0, wy = 0, sx = 0, sy = 0;
        EXPECT_TRUE(widget.translate_coordinates(*window, x, y, wx, wy));
        gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &sx, &sy);
        return std::to_string(static_cast<int>(wx + sx)) + " " + std::to_string(static_cast<int>(wy + sy));
    };
    // The second pin, dragged by the pointer onto the upper half of the first.
    auto& second = *trough.tiles()[1];
    auto& first = *trough.tiles()[0];
    xdotool("mousemove --window " + xid + " " + onSurface(second, second.get_width() / 2.0, second.get_height() / 2.0));
    ASSERT_TRUE(waitForFrames());
    xdotool("mousedown 1");
    for (const double share : {0.45, 0.35, 0.25, 0.2}) {
        ASSERT_TRUE(waitForFrames());
        xdotool("mousemove --window " + xid + " " +
                onSurface(second, second.get_width() / 2.0, second.get_height() * share - 20));
    }
    ASSERT_TRUE(waitForFrames());
    xdotool("mousemove --window " + xid + " " + onSurface(first, first.get_width() / 2.0, first.get_height() * 0.2));
    ASSERT_TRUE(runUntil([&] { return trough.dropSlot() == std::optional<std::size_t>(0); }))
        << "the mark stands before the first pin";
    ASSERT_TRUE(waitForFrames());
    xdotool("mouseup 1");

    const std::vector<Uuid> wanted{before[1], before[0]};
    EXPECT_TRUE(runUntil([&] { return viewModel->pageFlow.get().pinnedPageIds == wanted; }));
    const std::vector<std::string> stored{wanted[0].toString(), wanted[1].toString()};
    const auto rows = [&] {
        return testing::PrintToString(test::queryRows(
            database.databasePath(), "SELECT id, url, pin_sort_index, pinned_at, deleted_at FROM pages"));
    };
    // Pins never reordered have no stored place, and the rows come back in the order
    // they were added, which is the wanted one here: the order is written once both
    // pins have their place, and not before.
    EXPECT_TRUE(runUntil([&] {
        return test::firstColumn(database.databasePath(),
                                 "SELECT id FROM pages WHERE pinned_at IS NOT NULL AND deleted_at IS NULL "
                                 "AND pin_sort_index IS NOT NULL ORDER BY pin_sort_index") == stored;
    })) << "the new order is written: " << rows() << " wanted " << testing::PrintToString(stored);
    // And they are the only pins stored.
    EXPECT_EQ(test::firstColumn(database.databasePath(),
                                "SELECT id FROM pages WHERE pinned_at IS NOT NULL AND deleted_at IS NULL "
                                "ORDER BY pin_sort_index"),
              stored)
        << rows();
    EXPECT_FALSE(trough.dropSlot().has_value());
}

TEST_F(RootViewPagesTest, AClickOnAColdPinOfTheTroughLoadsItInThePageOnScreenWithoutANewWebView) {
    skipPinHints();
    viewModel->loader().loadURL(server.url("/kites"), true);
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/kites"), "Kite Field Notes") && nodeOn("127.0.0.1"); }))
        << title();
    const auto node = nodeOn("127.0.0.1");
    const auto branch = viewModel->findBranchContaining(node->id);
    ASSERT_TRUE(branch);
    // A pin of the site node without a web view of its own.
    ASSERT_TRUE(viewModel->pins().addPinnedPageToSiteNode(node->id, branch->id, *Url::parse(server.url("/owls")), "Owls"));
    ASSERT_TRUE(runUntil([&] { return viewModel->pageFlow.get().pinnedPageIds.size() == 1; }));
    ASSERT_TRUE(waitForFrames());
    xdotool("key ctrl+period");
    auto& trough = window->pageColumn().trough();
    ASSERT_TRUE(runUntil([&] { return trough.tiles().size() == 1 && drawn(*trough.tiles()[0]); }))
        << "the trough shows the pin";
    auto& registry = viewModel->webViewRegistry();
    const auto onScreen = registry.getActiveWebView();
    ASSERT_TRUE(onScreen);
    const auto views = registry.entryCount();

    // The pin's tile, pressed.
    ASSERT_TRUE(waitForFrames());
    ASSERT_EQ(trough.tiles().size(), 1u);
    trough.tiles()[0]->activate();
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/owls"), "Owl Pellets"); })) << title();
    screenshot("trough-cold-pin-opened");
    EXPECT_EQ(registry.getActiveWebView(), onScreen) << "the page on screen loads the pin";
    EXPECT_EQ(registry.entryCount(), views) << "no second web view";
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, node->id);
    // Once the load has settled the trough shows the pin again, and the visit is in the
    // ledger once.
    EXPECT_TRUE(runUntil([&] { return trough.tiles().size() == 1; }));
    viewModel->mindmap()->waitForSaveWorker();
    EXPECT_EQ(test::firstColumn(database.databasePath(),
                                "SELECT id FROM navigation_history WHERE url = '" + server.url("/owls") + "'")
                  .size(),
              1u);
}

class RootViewPagesClosing : public RootViewPagesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RootViewPagesClosing, AfterTheSiteNodeOnShowClosesTheMapPaneDrawsTheOneShownInstead) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSites());
    const auto kites = nodeOn("127.0.0.1");
    ASSERT_TRUE(kites);
    ASSERT_NE(window->canvas(), nullptr);
    window->canvas()->state().siteNodeTapped(kites->id);
    ASSERT_TRUE(runUntil([&] { return title() == "Kite Field Notes"; })) << title();

    // The card on show closes (Ctrl+W, or its card's close on the map); the page before
    // it comes back, and the map pane beside it draws that page's card inside the pane.
    ASSERT_TRUE(waitForFrames());
    if (GetParam()) xdotool("key ctrl+w");
    else window->canvas()->nodes().actions().prune(kites->id, false);
    ASSERT_TRUE(runUntil([&] { return !nodeOn("127.0.0.1") && title() == "Owl Pellets"; })) << title();
    const auto owls = nodeOn("localhost");
    ASSERT_TRUE(owls);
    auto* canvas = window->canvas();
    const auto onScreen = [&] {
        const auto rect = canvas->drawnRect(owls->id);
        const double width = canvas->get_width(), height = canvas->get_height();
        return canvas->get_mapped() && rect && rect->maxX() > 0 && rect->minX() < width && rect->maxY() > 0 &&
               rect->minY() < height;
    };
    EXPECT_TRUE(runUntil(onScreen)) << "the map pane draws no card of the page on show";
}

INSTANTIATE_TEST_SUITE_P(ByKeyAndByCard, RootViewPagesClosing, ::testing::Bool());

// An agent's open_page goes where the user's click on the page goes: a hidden viewer
// comes back with the page, Settings makes way for it, and while the timeline shows the
// past the historical card offers the page instead of opening it in the present.
TEST_F(RootViewPagesTest, AnAgentsOpenOfAPageGoesWhereTheUsersClickGoes) {
    ASSERT_NO_FATAL_FAILURE(browseTwoSites());
    auto& model = window->model();
    const auto pageOn = [&](const std::string& host) { return nodeOn(host)->pages.front().id; };
    const auto openByAgent = [&](const Uuid& pageId) {
        bool answered = false;
        platform::spawn([&, pageId]() -> platform::Task<void> {
            auto opening = viewModel->mcpEditor()->openPage(pageId);
            co_await opening;
            answered = true;
        });
        ASSERT_TRUE(runUntil([&] { return answered; }));
    };
    const auto shows = [&](const char* pageTitle) {
        return window->pageColumn().isShowingPageViewer() && title() == pageTitle;
    };
    ASSERT_TRUE(runUntil([&] { return !model.state().isFrameToggling; }));

    // The viewer hidden: the map alone takes the window.
    model.togglePageViewer();
    ASSERT_TRUE(runUntil([&] { return !window->pageColumn().isShowingPageViewer(); }));
    openByAgent(pageOn("127.0.0.1"));
    EXPECT_TRUE(runUntil([&] { return shows("Kite Field Notes"); })) << title();
    EXPECT_TRUE(isCurrent(nodeOn("127.0.0.1")->id));

    // Settings in front of the page.
    model.openSettings(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return model.state().isShowingSettings; }));
    openByAgent(pageOn("localhost"));
    EXPECT_TRUE(runUntil([&] { return !model.state().isShowingSettings && shows("Owl Pellets"); })) << title();

    // The timeline on a past moment (after both sites were filed): the card offers it.
    model.setViewingPresent(false, Date::now());
    ASSERT_TRUE(runUntil([&] { return !model.state().isViewingPresent; }));
    openByAgent(pageOn("127.0.0.1"));
    EXPECT_TRUE(runUntil([&] {
        const auto cards = window->shownCards();
        return std::find(cards.begin(), cards.end(), app::OverlayLayer::historicalPrompt) != cards.end();
    }));
    ASSERT_TRUE(model.state().historicalPromptPage);
    EXPECT_EQ(model.state().historicalPromptPage->id, nodeOn("127.0.0.1")->id);
    EXPECT_FALSE(model.state().isViewingPresent);
    EXPECT_TRUE(isCurrent(nodeOn("localhost")->id)) << "nothing opens in the present behind the card";
    EXPECT_EQ(title(), "Owl Pellets");
}

// A title an agent wrote is kept as a topic name the user gave is: the page's own title,
// reported again as the page loads anew, no longer replaces it.
TEST_F(RootViewPagesTest, ATitleAnAgentWroteIsKeptWhenThePageLoadsAgain) {
    int served = 0;
    LocalHttpServer changing([&served](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target != "/notes") {
            response.status = 404;
            return response;
        }
        const std::string n = std::to_string(++served);
        response.body = "<!doctype html><title>Kite notes " + n +
                        "</title><meta name=\"description\" content=\"Visit " + n + "\"><p>Notes</p>";
        return response;
    });
    viewModel->loader().loadURL(changing.url("/notes"), true);
    ASSERT_TRUE(runUntil([&] { return title() == "Kite notes 1" && nodeOn("127.0.0.1"); })) << title();
    const auto stored = [&]() -> Page { return nodeOn("127.0.0.1")->pages.front(); };
    ASSERT_TRUE(runUntil([&] { return stored().title == "Kite notes 1"; }));

    bool written = false;
    platform::spawn([&]() -> platform::Task<void> {
        auto writing = viewModel->mcpEditor()->updatePageMetadata(stored().id, std::string("Kite knots I tried"),
                                                                   std::nullopt, std::nullopt);
        co_await writing;
        written = true;
    });
    ASSERT_TRUE(runUntil([&] { return written; }));
    EXPECT_EQ(stored().title, "Kite knots I tried");

    // The page loads again and names itself anew; the load reaches the map (the visit's
    // time), its title does not.
    const Date before = stored().lastVisitedAt;
    ASSERT_TRUE(runUntil([&] { return Date::now() > before; }));
    window->webView().reload();
    ASSERT_TRUE(runUntil([&] { return title() == "Kite notes 2"; })) << title();
    ASSERT_TRUE(runUntil([&] { return stored().lastVisitedAt > before; }));
    EXPECT_EQ(stored().title, "Kite knots I tried");
}
