// The map pane's bottom bar in stack mode, in the application's window under Xvfb
// with the real WebKitGTK page viewer and a local test site: the focus button folds
// the map down to the site on show, the pack button collapses and expands all topics.

#include "Views/App/RootView.h"

#include "App/AppNotifications.h"
#include "Views/App/RootViewGuiFixture.h"
#include "Models/MindmapGraph.h"
#include "Platform/NotificationCenter.h"
#include "Support/LocalHttpServer.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class RootViewStackBarTest : public test::RootViewGuiTest {
protected:
    int collapsedTopics() {
        int count = 0;
        for (const auto& branch : viewModel->mindmap()->currentMapBranches()) count += branch.isCollapsed ? 1 : 0;
        return count;
    }
    static void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }
};

}  // namespace

TEST_F(RootViewStackBarTest, FocusAndPackButtonsFoldTheMapInStackMode) {
    test::LocalHttpServer server(pageNamedByPath);
    openWindow();
    auto* bar = &window->mapPane()->stackBottomBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->get_visible()) << "only in stack mode";
    // Each site is its own topic: a different host name for the same local server.
    open(server, "/a");
    open(server, "/b", "localhost");
    ASSERT_GE(viewModel->mindmap()->currentMapBranches().size(), 2u);

    window->model().openToStackView(window->get_width());
    ASSERT_TRUE(runUntil([&] { return bar->get_visible() && bar->get_mapped(); }));
    EXPECT_EQ(bar->packTooltip().text(), "Collapse all topics");
    EXPECT_EQ(bar->focusTooltip().text(), "Collapse all but current site");
    EXPECT_DOUBLE_EQ(bar->focusButton().get_opacity(), 1.0);
    screenshot("stack-bar");

    // Pack: every topic collapses and the list is asked to scroll to its top.
    const int scrolls = window->model().state().stackScrollToTopVersion;
    click(bar->packButton());
    EXPECT_EQ(collapsedTopics(), static_cast<int>(viewModel->mindmap()->currentMapBranches().size()));
    EXPECT_EQ(window->model().state().stackScrollToTopVersion, scrolls + 1);
    EXPECT_EQ(bar->packTooltip().text(), "Expand all topics");
    // Unpack: all open again, without a scroll.
    click(bar->packButton());
    EXPECT_EQ(collapsedTopics(), 0);
    EXPECT_EQ(window->model().state().stackScrollToTopVersion, scrolls + 1);

    // Focus: only the topic of the site on show stays open.
    const auto current = viewModel->currentSiteNode.get();
    ASSERT_TRUE(current);
    click(bar->focusButton());
    const auto topic = viewModel->findBranchContaining(current->id);
    ASSERT_TRUE(topic);
    EXPECT_FALSE(topic->isCollapsed);
    EXPECT_EQ(collapsedTopics(), static_cast<int>(viewModel->mindmap()->currentMapBranches().size()) - 1);
    EXPECT_EQ(window->model().state().stackScrollToTopVersion, scrolls + 2);
    screenshot("stack-bar-focused");
}
