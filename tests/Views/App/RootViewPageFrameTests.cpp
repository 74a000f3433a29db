// The page viewer's frame and the map pane in the application's window under Xvfb,
// with the real WebKitGTK page viewer and a local test site: the grip that leaves a
// viewer filling the window and its hint, the hint that points at the control that
// brings a hidden viewer back, the layer that closes the in-map search on a click on
// the map, and the viewer's width the root view remembers.

#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Models/SettingsManager.h"
#include "Support/LocalHttpServer.h"
#include "Views/Search/MindmapSearchView.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;

namespace {

class RootViewPageFrameTest : public test::RootViewGuiTest {
protected:
    /// Presses and lets go at a point of the window, moving by `dx` in between.
    void pressAt(double x, double y, double dx = 0) {
        // The X window also holds the frame the window draws round its content.
        double frameX = 0, frameY = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &frameX, &frameY);
        x += frameX;
        y += frameY;
        const auto X = [](double v) { return std::to_string(std::lround(v)); };
        xdotool("mousemove --window " + xid + " " + X(x) + " " + X(y));
        ASSERT_TRUE(waitForFrames(1));
        xdotool("mousedown 1");
        for (int step = 1; dx != 0 && step <= 4; ++step) {
            xdotool("mousemove --window " + xid + " " + X(x + dx * step / 4) + " " + X(y));
            ASSERT_TRUE(waitForFrames(1));  // each move handled and drawn before the next
        }
        xdotool("mouseup 1");
        ASSERT_TRUE(waitForFrames());
    }
    void pressOn(Gtk::Widget& widget, double dx = 0) {
        const auto box = boundsInWindow(widget);
        pressAt(box.get_x() + box.get_width() / 2.0, box.get_y() + box.get_height() / 2.0, dx);
    }
    void pressOnGrip(double dx = 0) {
        const auto box = boundsInWindow(window->pageColumn().exitGrip());
        pressAt(box.get_x() + box.get_width() - 2, box.get_y() + box.get_height() / 2.0, dx);
    }
    /// Where the bubble's pointer tip is, in the window.
    std::pair<double, double> pointerTip(TutorialCallout& callout) {
        const auto layout = callout.layout();
        const auto box = boundsInWindow(callout);
        if (layout.pointer == chrome::ArrowShape::left)
            return {box.get_x() + layout.pointerFrame.minX(), box.get_y() + layout.pointerFrame.midY()};
        return {box.get_x() + layout.pointerFrame.midX(), box.get_y() + layout.pointerFrame.minY()};
    }
    app::BrowserWindowModel& content() { return window->model(); }
    const app::RootState& state() { return window->model().state(); }
};

}  // namespace

TEST_F(RootViewPageFrameTest, TheExitGripOfAFullWidthViewerLeadsToTheStackListOrBackBesideTheMap) {
    test::LocalHttpServer server(pageNamedByPath);
    openWindow();
    open(server, "/kites");
    auto& grip = window->pageColumn().exitGrip();
    EXPECT_FALSE(grip.get_visible()) << "a viewer beside the map has its divider instead";

    content().setPageViewerFullscreen(true);
    ASSERT_TRUE(runUntil([&] { return drawn(grip); }));
    const auto gripBox = boundsInWindow(grip);
    const auto pageBox = boundsInWindow(window->pageViewer());
    EXPECT_EQ(gripBox.get_width(), 20);
    EXPECT_EQ(gripBox.get_x() + 20, pageBox.get_x()) << "at the page's leading edge";
    EXPECT_EQ(gripBox.get_height(), pageBox.get_height()) << "under the title bar, as tall as the page";
    EXPECT_GT(state().titleBarMeasuredHeight, 0) << "the title bar's height is measured";
    EXPECT_EQ(grip.topInset(), state().titleBarMeasuredHeight);
    screenshot("exit-grip");

    // A click opens the stack list beside the viewer.
    pressOnGrip();
    ASSERT_TRUE(runUntil([&] { return !state().isPageViewerFullscreen; }));
    EXPECT_TRUE(state().useListView);
    EXPECT_TRUE(runUntil([&] { return window->mapPane() && drawn(window->mapPane()->stackList()); }));
    EXPECT_FALSE(grip.get_visible());

    // A drag puts the viewer back beside the map, for good.
    content().setPageViewerFullscreen(true);
    content().setPageViewerFullscreen(true);
    ASSERT_TRUE(runUntil([&] { return drawn(grip); }));
    const bool listBefore = state().useListView;
    pressOnGrip(60);
    ASSERT_TRUE(runUntil([&] { return !state().isPageViewerFullscreen; }));
    EXPECT_FALSE(state().previousPageViewerWasFullscreen);
    EXPECT_EQ(state().useListView, listBefore) << "a drag is no click";
    EXPECT_FALSE(state().isDraggingDivider) << "the grip's drag is not the divider's";
    EXPECT_TRUE(runUntil([&] { return !grip.get_visible() && window->splitLayout().get_position() > 0; }));
}

TEST_F(RootViewPageFrameTest, TheFirstDragToAFullWidthViewerPointsAtTheExitGrip) {
    test::LocalHttpServer server(pageNamedByPath);
    // Tips come one at a time, in order: the ones before this one were seen.
    SettingsManager::shared().hasSeenPinTutorial = true;
    SettingsManager::shared().hasSeenTroughTutorial = true;
    openWindow();
    open(server, "/kites");
    content().setPageViewerFullscreen(true);
    auto& grip = window->pageColumn().exitGrip();
    ASSERT_TRUE(runUntil([&] { return drawn(grip); }));
    ASSERT_FALSE(SettingsManager::shared().hasSeenFullscreenSnapTutorial.get());
    content().triggerFullscreenArrowTutorial();
    ASSERT_TRUE(runUntil([&] { return window->exitGripCallout() && drawn(*window->exitGripCallout()); }));
    auto& callout = *window->exitGripCallout();
    EXPECT_EQ(callout.text(), "Drag or click to exit fullscreen");
    EXPECT_EQ(callout.arrowEdge(), chrome::CalloutEdge::leading);
    EXPECT_EQ(grip.currentTint().color, chrome::FullscreenExitGripState::TintColor::brand);
    // The pointer points back at the grip from 24 points off its leading edge, halfway down.
    const auto box = boundsInWindow(grip);
    EXPECT_TRUE(runUntil([&] {
        const auto tip = pointerTip(callout);
        return std::abs(tip.first - (box.get_x() + 24)) <= 1 &&
               std::abs(tip.second - (box.get_y() + box.get_height() / 2.0)) <= 1;
    })) << pointerTip(callout).first << ", " << pointerTip(callout).second;
    screenshot("exit-grip-hint");

    callout.gotItButton().activate();
    ASSERT_TRUE(runUntil([&] { return !window->exitGripCallout(); }));
    EXPECT_FALSE(state().showFullscreenArrowTutorial);
    EXPECT_EQ(grip.currentTint().color, chrome::FullscreenExitGripState::TintColor::none);
}

TEST_F(RootViewPageFrameTest, HidingTheViewerTheFirstTimePointsAtShowPageView) {
    test::LocalHttpServer server(pageNamedByPath);
    // Tips come one at a time, in order: the ones before this one were seen.
    SettingsManager::shared().hasSeenPinTutorial = true;
    SettingsManager::shared().hasSeenTroughTutorial = true;
    openWindow();
    open(server, "/kites");
    ASSERT_FALSE(SettingsManager::shared().hasSeenFullscreenGripTutorial.get());
    content().togglePageViewer();
    ASSERT_TRUE(state().isWebViewHidden);
    auto* toolbar = &window->mapPane()->toolbar();
    ASSERT_TRUE(toolbar);
    ASSERT_TRUE(runUntil([&] {
        auto* reopen = toolbar->button(app::MapPaneControl::showPageView);
        return reopen && drawn(*reopen) && window->gripCallout() && drawn(*window->gripCallout());
    }));
    auto& reopen = *toolbar->button(app::MapPaneControl::showPageView);
    EXPECT_EQ(reopen.get_tooltip_text(), "Show Page View (Ctrl+/)");
    EXPECT_EQ(window->gripCallout()->text(), "Click to reopen page viewer");
    const auto box = boundsInWindow(reopen);
    const double mid = box.get_x() + box.get_width() / 2.0;
    EXPECT_TRUE(runUntil([&] { return std::abs(pointerTip(*window->gripCallout()).first - mid) <= 1.0; }))
        << pointerTip(*window->gripCallout()).first << " vs " << mid;
    EXPECT_GE(pointerTip(*window->gripCallout()).second, box.get_y() + box.get_height());
    screenshot("reopen-hint");

    // The control itself brings the viewer back and takes the hint down.
    pressOn(reopen);
    ASSERT_TRUE(runUntil([&] { return !state().isWebViewHidden; }));
    EXPECT_TRUE(runUntil([&] { return !window->gripCallout(); }));
    EXPECT_FALSE(state().showFullscreenGripTutorial);
    // Beside the viewer the toolbar offers the stack list in its place.
    EXPECT_TRUE(runUntil([&] {
        auto* stack = toolbar->button(app::MapPaneControl::stackView);
        return stack && drawn(*stack) && toolbar->get_mapped();
    }));
    screenshot("reopened");
}

TEST_F(RootViewPageFrameTest, AClickOnTheMapClosesTheInMapSearchWithoutReachingTheCanvas) {
    test::LocalHttpServer server(pageNamedByPath);
    openWindow();
    open(server, "/kites");
    content().togglePageViewer();  // the map takes the window
    ASSERT_TRUE(runUntil([&] { return window->canvas() && drawn(*window->canvas()); }));
    ASSERT_TRUE(runUntil([&] { return !state().isFrameToggling; }));  // a toggle waits for the one before to finish
    content().toggleSearch();
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().mindmapSearch() != nullptr; }));
    auto& layer = window->mapPane()->searchDismissLayer();
    ASSERT_TRUE(runUntil([&] { return drawn(layer); }));
    const auto pane = boundsInWindow(*window->mapPane());
    const auto covered = boundsInWindow(layer);
    EXPECT_EQ(covered.get_width(), pane.get_width());
    EXPECT_EQ(covered.get_height(), pane.get_height());
    // Below the search, on the map: the layer takes the click, the canvas is not under it.
    const double x = pane.get_x() + pane.get_width() / 2.0, y = pane.get_y() + pane.get_height() - 120;
    auto* picked = window->pick(x, y, Gtk::PickFlags::DEFAULT);
    EXPECT_EQ(picked, &layer);
    EXPECT_FALSE(picked && picked->is_ancestor(*window->canvas()));
    // The toolbar stays above it: its search button still closes the search itself.
    auto* searchButton = window->mapPane()->toolbar().button(app::MapPaneControl::search);
    ASSERT_TRUE(searchButton);
    const auto buttonBox = boundsInWindow(*searchButton);
    EXPECT_EQ(window->pick(buttonBox.get_x() + 4, buttonBox.get_y() + 4, Gtk::PickFlags::DEFAULT)->get_ancestor(
                  GTK_TYPE_BUTTON),
              searchButton);
    screenshot("map-search-open");

    pressAt(x, y);
    ASSERT_TRUE(runUntil([&] { return !state().isMindmapSearching; }));
    EXPECT_TRUE(runUntil([&] { return !window->searchOverlay().mindmapSearch() && !layer.get_visible(); }));

    // With the layer gone, the map takes clicks again.
    picked = window->pick(x, y, Gtk::PickFlags::DEFAULT);
    EXPECT_TRUE(picked == window->canvas() || (picked && picked->is_ancestor(*window->canvas())));
}

TEST_F(RootViewPageFrameTest, TheInMapSearchClosesAtOnceInANarrowMapPane) {
    test::LocalHttpServer server(pageNamedByPath);
    openWindow();
    open(server, "/kites");
    content().setSplitRatio(0.1);  // the map pane keeps only its 212-point minimum
    ASSERT_TRUE(runUntil([&] { return window->mapPane()->get_width() > 0 && window->mapPane()->get_width() < 250; }));
    ASSERT_FALSE(state().useListView);
    content().toggleSearch();
    EXPECT_TRUE(state().isMindmapSearching) << "the toggle opens it";
    ASSERT_TRUE(runUntil([&] { return !state().isMindmapSearching; })) << "the narrow pane closes it";
    EXPECT_TRUE(runUntil([&] { return !window->searchOverlay().mindmapSearch(); }));
    EXPECT_TRUE(runUntil([&] { return !window->mapPane()->searchDismissLayer().get_visible(); }));
}

TEST_F(RootViewPageFrameTest, TheViewerWidthIsKeptWhileTheViewerIsHidden) {
    test::LocalHttpServer server(pageNamedByPath);
    openWindow();
    open(server, "/kites");
    auto& page = window->pageViewer();
    ASSERT_TRUE(runUntil([&] { return drawn(page) && state().panelHeldWidth == page.get_width(); }))
        << state().panelHeldWidth << " vs " << page.get_width();
    // The divider moves: the width follows.
    const int first = page.get_width();
    content().setSplitRatio(0.5);
    ASSERT_TRUE(runUntil([&] { return page.get_width() < first && state().panelHeldWidth == page.get_width(); }));
    const double shown = state().panelHeldWidth;

    content().togglePageViewer();
    ASSERT_TRUE(runUntil([&] { return !window->pageColumn().isShowingPageViewer(); }));
    const int before = window->get_width();
    xdotool("windowsize " + xid + " 1270 900");
    ASSERT_TRUE(runUntil([&] { return window->get_width() > before; })) << before;
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(state().panelHeldWidth, shown) << "the last width seen while the viewer showed";

    ASSERT_TRUE(runUntil([&] { return !state().isFrameToggling; }));
    content().togglePageViewer();
    // A wider window, a wider viewer: its width is taken up again.
    EXPECT_TRUE(runUntil([&] {
        return drawn(page) && page.get_width() > shown && state().panelHeldWidth == page.get_width();
    })) << state().panelHeldWidth << " vs " << page.get_width();
}

TEST_F(RootViewPageFrameTest, TheMapToolbarWearsItsStyle) {
    test::LocalHttpServer server(pageNamedByPath);
    openWindow();
    open(server, "/kites");
    auto* toolbar = &window->mapPane()->toolbar();
    ASSERT_TRUE(toolbar);
    auto* button = toolbar->button(app::MapPaneControl::stackView);
    ASSERT_TRUE(button);
    ASSERT_TRUE(runUntil([&] { return drawn(*button); }));
    const auto color = button->get_style_context()->get_color();
    EXPECT_NEAR(color.get_red(), 76.0 / 255.0, 0.01);
    EXPECT_NEAR(color.get_green(), 140.0 / 255.0, 0.01);
    EXPECT_NEAR(color.get_blue(), 43.0 / 255.0, 0.01);
}
