// The map while no site node is current, as a person meets it in the real window: the
// floating controls in the map's top trailing corner, the strip under the map that
// says when the map is shown as of, and the title bar that follows the live page.

#include "Views/App/RootViewGuiFixture.h"

#include "Models/MindmapGraph.h"
#include "Support/LocalHttpServer.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageLoader.h"

#include <gtest/gtest.h>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

class RootViewMapOnlyTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        launch();
        presentWindow();
        // An empty map opens the search modal at the first launch; the user closes it.
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
        runUntil([&] { return window->searchOverlay().searchModal() != nullptr; });
        viewModel->showSearchModal = false;
        ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() == nullptr; }));
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
    }

    LocalHttpServer server{sitePages({
        {"/kites", "<!doctype html><title>Kite Field Notes</title><a id=more href=\"/kites/more\">more</a>"},
        {"/kites/more", "<!doctype html><title>More Kites</title><h1>More</h1>"},
    })};
    /// A page that takes its time: a search's probe for it is under way until the test ends.
    LocalHttpServer slowServer{[](const LocalHttpServer::Request&) {
        LocalHttpServer::Response response;
        response.body = "<!doctype html><title>Slow Kites</title>";
        response.delayMs = 600000;
        return response;
    }};
};

}  // namespace

// With no site node current the map carries its controls in the top trailing corner and
// the timeline strip under it; opening a page hands the corner to the split layout, and
// closing back to no site node brings the controls back with a way through the visits.
TEST_F(RootViewMapOnlyTest, TheMapsControlsAndTimelineFollowTheCurrentSiteNode) {
    ASSERT_NE(window->mapPane(), nullptr);
    auto& controls = window->mapPane()->mapControls();
    ASSERT_TRUE(runUntil([&] { return drawn(controls) && drawn(window->mapPane()->timeline()); }));
    EXPECT_FALSE(window->mapPane()->toolbar().get_visible()) << "one set of controls in the map's corner";
    const auto map = boundsInWindow(*window->canvas());
    const auto strip = boundsInWindow(controls);
    const auto timeline = boundsInWindow(window->mapPane()->timeline());
    EXPECT_NEAR(strip.get_x() + strip.get_width(), map.get_x() + map.get_width() - 16, 2) << "16 px from the map's edge";
    EXPECT_NEAR(strip.get_y(), map.get_y() + 16, 2);
    EXPECT_EQ(timeline.get_height(), 50);
    EXPECT_GE(timeline.get_y(), map.get_y() + map.get_height()) << "the timeline lies under the map";
    EXPECT_EQ(window->mapPane()->timeline().dateText(), "Now");
    EXPECT_FALSE(window->mapPane()->timeline().returnButton().get_visible());

    // An empty map: no way through visits, nothing to search; no AI backend yet.
    EXPECT_FALSE(controls.backButton().get_visible());
    EXPECT_FALSE(controls.forwardButton().get_visible());
    EXPECT_FALSE(controls.searchButton().get_sensitive());
    EXPECT_TRUE(drawn(controls.mapPicker()));
    EXPECT_TRUE(drawn(controls.settingsButton()));
    EXPECT_TRUE(controls.showsAIWarning());

    viewModel->loader().loadURL(server.url("/kites"), true);
    ASSERT_TRUE(runUntil([&] { return viewModel->currentSiteNode.get().has_value(); }));
    auto* toolbar = &window->mapPane()->toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(runUntil([&] { return !controls.get_visible(); })) << "the split layout's controls take over";
    EXPECT_TRUE(runUntil([&] { return drawn(*toolbar); }));

    viewModel->currentSiteNode = std::nullopt;
    ASSERT_TRUE(runUntil([&] { return controls.get_visible() && controls.backButton().get_visible(); }));
    EXPECT_FALSE(toolbar->get_visible());
    EXPECT_TRUE(controls.forwardButton().get_visible());
    EXPECT_TRUE(controls.searchButton().get_sensitive());
    controls.searchButton().activate();
    EXPECT_TRUE(runUntil([&] { return window->model().state().isMindmapSearching; }));
    EXPECT_TRUE(controls.searchButton().has_css_class("ombrel-highlighted"));
}

// The map picker lists the maps and the Organise entry; Organise goes to the chat, which
// opens and, with no Claude backend set up, says what it needs.
TEST_F(RootViewMapOnlyTest, TheMapPickerListsTheMapsAndOffersToOrganise) {
    auto& controls = window->mapPane()->mapControls();
    ASSERT_TRUE(runUntil([&] { return !MapMenuState::shared().maps.get().empty(); }));
    controls.refresh();
    const auto entries = controls.mapPickerEntries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.back(), "Organise Map…");
    EXPECT_EQ(entries.front(), MapMenuState::shared().maps.get().front().name);
    controls.chooseMapPickerEntry("Organise Map…");
    EXPECT_TRUE(runUntil([&] { return window->chatPanel().backendErrorText().has_value(); }));
    EXPECT_TRUE(window->model().state().isChatPanelVisible);
    EXPECT_EQ(window->chatPanel().backendErrorText(),
              "Ombrel chat requires the Claude backend with an API key (Settings → AI).");
    EXPECT_FALSE(window->model().state().notice.has_value());
}

// A past date on view: the strip names it and offers the way back to the present.
TEST_F(RootViewMapOnlyTest, TheTimelineStripNamesAPastDateAndReturnsToThePresent) {
    const Date past = Date::now().addingSeconds(-3 * 86400.0);
    window->model().setViewingPresent(false, past);
    auto& timeline = window->mapPane()->timeline();
    ASSERT_TRUE(runUntil([&] { return timeline.returnButton().get_visible() && timeline.banner().get_visible(); }));
    EXPECT_NE(timeline.dateText(), "Now");
    EXPECT_NE(timeline.dateText().find(past.formatLocal("%Y")), std::string::npos);
    EXPECT_EQ(timeline.banner().text().rfind("Viewing: ", 0), 0u) << timeline.banner().text();
    EXPECT_EQ(window->canvas()->state().viewingDate(), std::optional<Date>(past)) << "the map as it stood";
    timeline.returnButton().activate();
    EXPECT_TRUE(runUntil([&] { return window->model().state().isViewingPresent; }));
    EXPECT_TRUE(runUntil([&] { return timeline.dateText() == "Now" && !timeline.returnButton().get_visible(); }));
    EXPECT_FALSE(window->canvas()->state().viewingDate().has_value()) << "the live map again";
}

// A link within the site moves the site node's live page: the title bar names the page
// on show, not the page the site node was filed with.
TEST_F(RootViewMapOnlyTest, TheTitleBarNamesTheLivePageAfterAMoveWithinTheSite) {
    viewModel->loader().loadURL(server.url("/kites"), true);
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().title() == "Kite Field Notes"; })) << window->pageColumn().title();
    ASSERT_TRUE(runUntil([&] { return viewModel->currentSiteNode.get().has_value() && !viewModel->probeWebView.get(); }));
    const auto node = viewModel->currentSiteNode.get()->id;
    window->webView().evaluateJavaScript("document.getElementById('more').click()");
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().title() == "More Kites"; })) << window->pageColumn().title();
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, node) << "the same site node";
}

// After a restart the page viewer opens the last page visited, a move within the site
// away from the page the site node was filed with: the title bar names that page.
TEST_F(RootViewMapOnlyTest, TheTitleBarNamesTheRestoredPageAfterARestart) {
    viewModel->loader().loadURL(server.url("/kites"), true);
    ASSERT_TRUE(runUntil([&] { return viewModel->currentSiteNode.get().has_value() && !viewModel->probeWebView.get(); }));
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().title() == "Kite Field Notes"; })) << window->pageColumn().title();
    window->webView().evaluateJavaScript("document.getElementById('more').click()");
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().title() == "More Kites"; })) << window->pageColumn().title();
    ASSERT_TRUE(runUntil([&] {
        const auto entry = viewModel->history().currentEntry();
        return entry && entry->url.absoluteString() == server.url("/kites/more");
    }));
    const auto node = viewModel->currentSiteNode.get()->id;

    // A new start on the same database, with none of the last run's web views.
    viewModel->mindmap()->flushPendingSave();
    viewModel->mindmap()->waitForSaveWorker();
    window.reset();
    drainMainLoop();
    viewModel.reset();
    WebViewRegistry::shared().clearActiveWebView();
    WebViewRegistry::shared().removeWebViewsForSiteNode(node);
    drainMainLoop();
    launch();
    presentWindow();
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/kites/more"), "More Kites"); }))
        << (window->webView().url() ? window->webView().url()->absoluteString() : "no page");
    EXPECT_TRUE(runUntil([&] { return window->pageColumn().title() == "More Kites"; })) << window->pageColumn().title();
}

// The notice of a language pair translation cannot serve shows at the top of the window.
TEST_F(RootViewMapOnlyTest, AnUnsupportedTranslationIsToldAtTheTopOfTheWindow) {
    EXPECT_FALSE(window->isShowingTranslateNotice());
    window->model().translation.translatePairUnsupported = true;
    EXPECT_TRUE(runUntil([&] { return window->isShowingTranslateNotice(); }));
}

// The site header's "All Pages…" opens the page picker over the window for the site
// node on view; a picked card opens its page and closes the picker.
TEST_F(RootViewMapOnlyTest, ThePagePickerListsTheSitesPagesAndClosesOnAPick) {
    viewModel->loader().loadURL(server.url("/kites"), true);
    ASSERT_TRUE(runUntil([&] { return viewModel->currentSiteNode.get().has_value() && !viewModel->probeWebView.get(); }));
    const SiteNode node = *viewModel->currentSiteNode.get();
    window->model().openPagePickerAction(node);
    ASSERT_TRUE(runUntil([&] { return window->pagePicker() != nullptr && window->pagePicker()->get_mapped(); }));
    auto& picker = *window->pagePicker();
    EXPECT_EQ(picker.hostText(), "127.0.0.1");
    EXPECT_EQ(picker.countText(), std::to_string(node.activePages().size()) + " pages");
    EXPECT_FALSE(picker.showsSearch()) << "no search row under five pages";
    ASSERT_FALSE(picker.cardTitles().empty());
    picker.pressCard(0, 0);
    EXPECT_TRUE(runUntil([&] { return !window->model().state().selectedSiteNode.has_value(); }));
    EXPECT_TRUE(runUntil([&] { return window->pagePicker() == nullptr; }));
}

// While the search window is up the wheel does not zoom the map and a new topic does not
// scroll it; a search from it runs its probe with Begin showing "⌛" and its rings running
// inward, and the map's pane stays active while only the map shows.
TEST_F(RootViewMapOnlyTest, DuringANewSearchBeginShowsTheHourglassAndItsRingsRunInward) {
    auto& canvas = *window->canvas();
    auto& state = canvas.state();
    ASSERT_TRUE(runUntil([&] { return canvas.shownBeginLabel() == "Begin"; }));
    EXPECT_FALSE(canvas.drewInwardRings());
    EXPECT_TRUE(state.isActive());

    viewModel->showSearchModal = true;
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() != nullptr && state.isModalVisible(); }));
    const double scale = state.scale();
    state.handleScrollWheelZoom({4, false, false});
    EXPECT_EQ(state.scale(), scale) << "the wheel does not zoom under the search window";
    const Size offset = state.offset();
    viewModel->mindmap()->createNewBranch("Arrived meanwhile",
                                          SiteNode({Page(*Url::parse(server.url("/kites")), "Kite Field Notes")}));
    waitForFrames(2);
    EXPECT_EQ(state.offset(), offset) << "a new topic does not scroll the map under the search window";
    EXPECT_FALSE(state.isAnimating());

    window->model().searchModalSearchAction(slowServer.url("/slow"), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return state.isNewTopicProbing(); }));
    EXPECT_TRUE(state.isScrollSuppressedDuringProbe());
    EXPECT_TRUE(runUntil([&] { return canvas.shownBeginLabel() == "⌛"; }));
    EXPECT_TRUE(runUntil([&] { return canvas.drewInwardRings(); }));

    // The search window closed: the wheel zooms again.
    viewModel->showSearchModal = false;
    ASSERT_TRUE(runUntil([&] { return !state.isModalVisible(); }));
    state.handleScrollWheelZoom({4, false, false});
    EXPECT_GT(state.scale(), scale);
}

// With a page and its trough open beside it the map is narrow. The timeline dragged into
// the past with the pointer: the banner names the whole instant (on two lines if it
// must) inside the map, and the needle's date stays clear of the zoom buttons.
TEST_F(RootViewMapOnlyTest, APastInstantIsNamedWholeAndTheNeedlesDateClearsTheZoomButtons) {
    ASSERT_NO_FATAL_FAILURE(open(server, "/kites"));
    // The topic goes back three days, so that the strip has a past to show.
    viewModel->mindmap()->editBranch(0, [](Branch& b) { b.createdAt = Date::now().addingSeconds(-3 * 86400.0); });
    window->model().toggleTrough();
    ASSERT_TRUE(runUntil([&] { return window->model().state().isPageTroughVisible; }));
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    auto& timeline = window->mapPane()->timeline();
    auto& slider = timeline.slider();
    ASSERT_TRUE(runUntil([&] { return drawn(slider); }));
    ASSERT_NO_FATAL_FAILURE(pointAt(slider, "mousedown 1", 40.0, slider.get_height() / 2.0));
    for (int step = 0; step < 6; ++step) xdotool("mousemove_relative --sync 25 0");
    xdotool("mouseup 1");
    ASSERT_TRUE(runUntil([&] { return timeline.banner().get_visible() && drawn(timeline.banner()); }))
        << "the drag went into the past";
    ASSERT_TRUE(waitForFrames());

    auto& label = timeline.banner().label();
    EXPECT_FALSE(label.get_layout()->is_ellipsized()) << label.get_text();
    int minimum = 0, natural = 0, b1 = -1, b2 = -1;
    label.measure(Gtk::Orientation::VERTICAL, label.get_width(), minimum, natural, b1, b2);
    EXPECT_GE(label.get_height(), minimum) << "every line of \"" << label.get_text() << "\" shows";
    const auto map = boundsInWindow(*window->mapPane());
    const auto banner = boundsInWindow(timeline.banner());
    EXPECT_GE(banner.get_x(), map.get_x());
    EXPECT_LE(banner.get_x() + banner.get_width(), map.get_x() + map.get_width()) << "the banner fits the map";
    EXPECT_TRUE(drawn(timeline.returnButton()));

    const auto caption = slider.captionBounds();
    const auto inSlider = [&](Gtk::Widget& widget) {
        double x = 0, y = 0;
        EXPECT_TRUE(widget.translate_coordinates(slider, 0, 0, x, y));
        return Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), widget.get_width(), widget.get_height());
    };
    EXPECT_NE(timeline.dateText(), "Now");
    for (auto* button : {&slider.zoomOutButton(), &slider.zoomInButton()}) {
        const auto r = inSlider(*button);
        EXPECT_FALSE(caption.intersects(r)) << "\"" << timeline.dateText() << "\" at " << caption.get_x() << "+"
                                            << caption.get_width() << ", a zoom button at " << r.get_x();
    }
    EXPECT_GE(caption.get_x(), 0);
    screenshot("timeline-past-narrow-map");
}
