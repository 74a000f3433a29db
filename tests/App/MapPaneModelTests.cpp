#include "App/BrowserWindowModelPagesFixture.h"

#include "App/Canvas/CanvasPositionSource.h"
#include "App/Canvas/MindmapCanvasState.h"
#include "App/MapPaneModel.h"
#include "App/Nodes/NodeTreeActions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ombrel::test {
namespace {

/// The map pane's model with a real canvas state and real node actions over the
/// window's map, bound as the map pane binds them.
class MapPaneModelTest : public BrowserWindowModelPagesTest {
protected:
    void SetUp() override {
        BrowserWindowModelPagesTest::SetUp();
        positions = std::make_unique<CanvasPositionSource>(cache, nullptr);
        canvas = std::make_unique<MindmapCanvasState>(graph(), scheduler, *positions);
        canvas->setCanvasSize({1000, 800});
        nodes = std::make_unique<NodeTreeActions>(graph(), scheduler);
        root->mapPane().bindCanvas(*canvas, *nodes);
    }
    void TearDown() override {
        nodes.reset();
        canvas.reset();
        positions.reset();
        BrowserWindowModelPagesTest::TearDown();
    }

    PositionCache cache;
    std::unique_ptr<CanvasPositionSource> positions;
    std::unique_ptr<MindmapCanvasState> canvas;
    std::unique_ptr<NodeTreeActions> nodes;
};

// What the user does on the canvas reaches the window's map commands: a card's click
// opens its site node, its close button closes it through the window (the viewer moves
// on to the parent), "Hide All" fits the view again and Begin opens the search window.
TEST_F(MapPaneModelTest, TheCanvasActsThroughTheMapCommands) {
    const SiteNode parent = addNode({page("https://docs.example/", 1)});
    const SiteNode child = addChild(parent, "https://docs.example/child");
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"a card's click opens its site node",
         [&] { canvas->siteNodeTapped(child.id); },
         [&] { return currentId() == child.id && canvas->currentPageId() == child.id; }},
        {"its close button closes it and the parent shows",
         [&] { nodes->prune(child.id, false); },
         [&] { return !viewModel->findSiteNodeById(child.id) && currentId() == parent.id; }},
        {"Hide All fits the view again",
         [&] {
             root->clearResetViewRequest();
             canvas->hideAll();
         },
         [&] { return root->state().shouldResetView && graph().branches().front().isHidden; }},
        {"Begin opens the search window",
         [&] {
             canvas->beginAction();
             scheduler.advance(2.0);
         },
         [&] { return viewModel->showSearchModal.get(); }},
    };
    for (const auto& c : cases) {
        c.act();
        settle();
        EXPECT_TRUE(c.done()) << c.what;
    }
}

// The canvas is handed the site node on show, however it came, and each of the
// window's requests once.
TEST_F(MapPaneModelTest, RenderingHandsTheCanvasTheNodeOnShowAndEachRequestOnce) {
    const SiteNode node = addNode({page("https://docs.example/", 1)});
    std::vector<std::optional<Uuid>> told;
    auto shown = root->mapPane().currentSiteNodeChanged().connect([&](const auto& id) { told.push_back(id); });
    open(node);
    shown.disconnect();
    EXPECT_EQ(told.back(), node.id);
    EXPECT_EQ(root->mapPane().currentSiteNodeId(), node.id);

    root->requestResetView();
    ASSERT_TRUE(root->state().shouldResetView);
    root->mapPane().renderCanvas(*canvas);
    EXPECT_EQ(canvas->currentPageId(), node.id);
    EXPECT_FALSE(root->state().shouldResetView) << "the request is consumed";
    EXPECT_FALSE(root->state().scrollToSiteNodeTrigger);
}

}  // namespace
}  // namespace ombrel::test
