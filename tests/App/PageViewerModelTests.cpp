#include "App/BrowserWindowModelPagesFixture.h"

#include "App/PageViewerModel.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using PageViewerModelTest = BrowserWindowModelPagesTest;

// The window's placeholder is the pool's active entry from the start, the viewer shows
// it while no page of the map is on show, and the window's going takes it out of the
// pool (once: a second release finds nothing).
TEST_F(PageViewerModelTest, ThePlaceholderIsThePoolsActiveEntryUntilTheWindowGoes) {
    auto& viewer = root->pageViewer();
    auto& registry = viewModel->webViewRegistry();
    const auto placeholder = viewer.makePlaceholder();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(registry.getActiveWebView(), placeholder);
    EXPECT_EQ(viewer.webViewToShow(), placeholder);
    const auto entry = registry.getWebViewId(*placeholder);
    ASSERT_TRUE(entry);
    viewer.releasePlaceholder();
    EXPECT_FALSE(registry.getWebView(*entry));
    viewer.releasePlaceholder();
    EXPECT_FALSE(registry.getWebView(*entry));
}

// A page given at launch wins over the page last on show, and the viewer is told that
// the web view to show changed.
TEST_F(PageViewerModelTest, APageGivenAtLaunchWinsOverTheLastOneAndTellsTheViewer) {
    auto& viewer = root->pageViewer();
    viewer.makePlaceholder();
    int changes = 0;
    const auto connection = viewer.shownWebViewChanged().connect([&] { ++changes; });
    viewModel->hasRestoredPageViewer = false;
    viewer.openStartAddress("https://start.example/");
    settle();
    EXPECT_TRUE(viewModel->hasRestoredPageViewer);
    EXPECT_GT(changes, 0);
    viewer.releasePlaceholder();
}

}  // namespace
}  // namespace ombrel::test
