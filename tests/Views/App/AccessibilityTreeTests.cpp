// The window as a screen reader meets it: its accessibility tree read over AT-SPI (the
// session's accessibility bus), as Orca reads it. Every control has a name in each of
// the states a new user passes through; the map's topics and site nodes are in the tree,
// named, marked and worked from there and from the keyboard.

#include "Views/App/RootViewGuiFixture.h"

#include "Models/MindmapGraph.h"
#include "Support/AtspiTree.h"
#include "Support/LocalHttpServer.h"
#include "Views/MindmapAccessibleLayer.h"
#include "Views/MindmapCanvas.h"
#include "Views/Settings/SettingsPane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <unistd.h>

using namespace ombrel;

namespace {

class AccessibilityTreeTest : public test::RootViewGuiTest {
protected:
    /// The window's tree as the accessibility bus gives it (a web page's own tree left out).
    test::AtspiNode readTree() {
        std::optional<test::AtspiNode> tree;
        EXPECT_TRUE(test::readOnOwnThread([&] {
            auto bus = test::AtspiBus::connect();
            if (!bus) return;
            const auto app = bus->applicationOf(getpid());
            if (!app) return;
            tree = bus->read(*app, [](const test::AtspiNode& node) { return node.role != "document web"; });
        })) << "the accessibility bus answers";
        EXPECT_TRUE(tree.has_value()) << "the program is on the accessibility bus";
        return tree.value_or(test::AtspiNode{});
    }
    /// Runs `act` on the object over the bus, as a screen reader carries out an action.
    bool doAction(const test::AtspiRef& ref, const std::string& action, const test::AtspiNode& node) {
        const auto at = std::find(node.actions.begin(), node.actions.end(), action);
        if (at == node.actions.end()) return false;
        bool done = false;
        EXPECT_TRUE(test::readOnOwnThread([&] {
            if (auto bus = test::AtspiBus::connect())
                done = bus->doAction(ref, static_cast<int>(at - node.actions.begin()));
        }));
        return done;
    }
    std::optional<std::vector<int>> extentsOf(const test::AtspiRef& ref) {
        std::optional<std::vector<int>> extents;
        EXPECT_TRUE(test::readOnOwnThread([&] {
            if (auto bus = test::AtspiBus::connect()) extents = bus->extents(ref);
        }));
        return extents;
    }
    static const test::AtspiNode* mapTree(const test::AtspiNode& tree) {
        return tree.find([](const test::AtspiNode& n) { return n.role == "tree" && n.name == "Mind map"; });
    }

    test::LocalHttpServer server{sitePages({
        {"/kites", "<!doctype html><title>Kite Field Notes</title><p>kites</p>"},
        {"/tides", "<!doctype html><title>Tide Tables</title><p>tides</p>"},
    })};
};

}  // namespace

// A fresh profile, step by step: the default-browser card over the search window, the
// AI setup, the search window, a page open with its trough beside the map, the
// settings. In each, every control the tree holds has a name of its own.
TEST_F(AccessibilityTreeTest, EveryControlOfTheWindowAndTheSettingsHasAName) {
    app::RootView::asksAISetupAtFirstShow() = true;
    SettingsManager::shared().anthropicAPIKeyOverride = "";  // an earlier test's key, kept by the keyring
    presentFirstStart();
    struct Step {
        const char* state;
        std::function<void()> reach;
    };
    const Step steps[] = {
        {"the default-browser card over the search window",
         [&] {
             ASSERT_TRUE(runUntil([&] {
                 return window->searchOverlay().searchModal() && showsCard(app::OverlayLayer::defaultBrowserPrompt);
             }));
             ASSERT_NO_FATAL_FAILURE(focusWindow());
         }},
        {"the AI setup",
         [&] {
             xdotool("key Escape");
             ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() != nullptr; }));
         }},
        {"the search window",
         [&] {
             xdotool("key Escape");
             ASSERT_TRUE(runUntil([&] { return window->shownCards().empty(); }));
         }},
        {"a page and its trough beside the map",
         [&] {
             viewModel->showSearchModal = false;
             ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() == nullptr; }));
             ASSERT_NO_FATAL_FAILURE(open(server, "/tides"));
             window->model().toggleTrough();
             ASSERT_TRUE(runUntil([&] {
                 return window->canvas() && !window->canvas()->accessibleNodes().entries().empty();
             })) << "the map's nodes are in the tree";
         }},
        {"the settings",
         [&] {
             window->model().openSettings(std::nullopt);
             ASSERT_TRUE(runUntil([&] {
                 return window->pageColumn().settingsPane() && window->pageColumn().settingsPane()->get_mapped();
             }));
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        ASSERT_NO_FATAL_FAILURE(step.reach());
        ASSERT_TRUE(waitForFrames());
        const auto tree = readTree();
        const auto unnamed = test::unnamedControls(tree);
        std::string list;
        for (const auto& line : unnamed) list += "\n  " + line;
        EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " of " << test::controlCount(tree)
                                     << " controls have no name:" << list;
        std::cout << "[ AT-SPI  ] " << step.state << ": " << test::controlCount(tree) << " controls, "
                  << unnamed.size() << " unnamed\n";
    }
}

// Two pages open as two topics. The map's tree holds each topic with its site node,
// named as the map names them, the page on show marked selected, each placed where the
// canvas drew it and carrying the actions a screen reader lists. The other site node's
// "node.open", carried out over the bus, shows its page as a click on it would; from
// the keyboard, Tab walks from a topic to its site node and Enter opens it.
TEST_F(AccessibilityTreeTest, TheMapsTopicsAndSiteNodesAreReadAndWorkedFromTheTree) {
    skipPinHints();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(open(server, "/kites"));
    ASSERT_NO_FATAL_FAILURE(open(server, "/tides", "localhost"));
    auto* canvas = window->canvas();
    ASSERT_NE(canvas, nullptr);
    auto& layer = canvas->accessibleNodes();
    const auto siteNodes = [&] {
        std::size_t count = 0;
        for (const auto& topic : layer.entries()) count += topic.children.size();
        return count;
    };
    // Both topics on screen: the map zoomed out as far as it takes.
    for (int step = 0; step < 6 && !(layer.entries().size() == 2 && siteNodes() == 2); ++step) {
        canvas->state().zoomOut();
        runUntil([&] { return layer.entries().size() == 2 && siteNodes() == 2; }, 2.0);
    }
    ASSERT_TRUE(runUntil([&] { return layer.entries().size() == 2 && siteNodes() == 2; }))
        << layer.entries().size() << " topics on the tree";
    const Uuid kites = [&] {
        for (const auto& branch : viewModel->mindmap()->branches())
            for (const auto& node : branch.siteNodes)
                if (node.title() == "Kite Field Notes") return node.id;
        return Uuid();
    }();

    auto tree = readTree();
    const auto* map = mapTree(tree);
    ASSERT_NE(map, nullptr) << "the map is one tree, \"Mind map\"";
    ASSERT_EQ(map->children.size(), 2u);
    std::vector<std::string> names;
    const test::AtspiNode* kitesItem = nullptr;
    for (const auto& topic : map->children) {
        EXPECT_EQ(topic.role, "tree item");
        EXPECT_EQ(topic.description, "Topic");
        EXPECT_TRUE(topic.has(test::AtspiNode::focusable));
        ASSERT_EQ(topic.children.size(), 1u) << topic.name;
        const auto& node = topic.children[0];
        names.push_back(node.name);
        EXPECT_EQ(node.role, "tree item");
        EXPECT_EQ(node.actions, (std::vector<std::string>{"node.open", "node.menu"})) << node.name;
        EXPECT_TRUE(node.has(test::AtspiNode::selectable)) << node.name;
        EXPECT_EQ(node.has(test::AtspiNode::selected), node.name == "Tide Tables") << "the page on show";
        if (node.name == "Kite Field Notes") kitesItem = &node;
        // Where the screen reader's magnifier goes is where the canvas drew the box.
        const auto extents = extentsOf(node.ref);
        ASSERT_TRUE(extents.has_value()) << node.name;
        const Uuid id = node.name == "Kite Field Notes" ? kites : viewModel->currentSiteNode.get()->id;
        auto* item = layer.itemFor(id);
        ASSERT_NE(item, nullptr);
        const auto drawn = boundsInWindow(*item);
        EXPECT_NEAR((*extents)[0], drawn.get_x(), 2) << node.name;
        EXPECT_NEAR((*extents)[1], drawn.get_y(), 2) << node.name;
        EXPECT_NEAR((*extents)[2], drawn.get_width(), 2) << node.name;
        double x = 0, y = 0;
        ASSERT_TRUE(item->translate_coordinates(*canvas, 0, 0, x, y));
        const auto rect = canvas->drawnRect(id);
        ASSERT_TRUE(rect.has_value());
        EXPECT_NEAR(x, rect->x, 1.5) << "placed where the canvas drew " << node.name;
        EXPECT_NEAR(y, rect->y, 1.5) << node.name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Kite Field Notes", "Tide Tables"}));

    // Carried out over the bus, "node.open" shows the other page as a click would.
    ASSERT_NE(kitesItem, nullptr);
    EXPECT_TRUE(doAction(kitesItem->ref, "node.open", *kitesItem));
    ASSERT_TRUE(runUntil([&] {
        const auto node = viewModel->currentSiteNode.get();
        return node && node->id == kites && showing(server.url("/kites"), "Kite Field Notes");
    })) << "the page opened";
    ASSERT_TRUE(runUntil([&] {
        const auto now = readTree();
        const auto* found = mapTree(now) ? mapTree(now)->find([](const test::AtspiNode& n) {
            return n.name == "Kite Field Notes";
        }) : nullptr;
        return found && found->has(test::AtspiNode::selected);
    })) << "and it is the selected node now";

    // The keyboard: from the other topic's item, Tab reaches its site node; Enter opens it.
    Uuid tidesTopic, tidesNode;
    for (const auto& branch : viewModel->mindmap()->branches())
        for (const auto& node : branch.siteNodes)
            if (node.title() == "Tide Tables") tidesTopic = branch.id, tidesNode = node.id;
    const auto bothOnScreen = [&] { return layer.itemFor(tidesTopic) && layer.itemFor(tidesNode); };
    for (int step = 0; step < 6 && !bothOnScreen(); ++step) {
        canvas->state().zoomOut();
        runUntil(bothOnScreen, 2.0);
    }
    ASSERT_TRUE(runUntil(bothOnScreen));
    auto* topicItem = layer.itemFor(tidesTopic);
    ASSERT_NE(topicItem, nullptr);
    topicItem->grab_focus();
    ASSERT_TRUE(runUntil([&] { return focused(*topicItem); }));
    xdotool("key --clearmodifiers Tab");
    ASSERT_TRUE(runUntil([&] {
        auto* item = layer.itemFor(tidesNode);
        return item && focused(*item);
    })) << "Tab walks into the topic";
    xdotool("key --clearmodifiers Return");
    EXPECT_TRUE(runUntil([&] {
        const auto node = viewModel->currentSiteNode.get();
        return node && node->id == tidesNode;
    })) << "Enter opens the site node";
    screenshot("map-tree-focus");
}
