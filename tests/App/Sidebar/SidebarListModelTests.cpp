/*
 * Checks how topics become the flat list of sidebar rows, and what the topic header's menu offers.
 * A rebuild compares the topics with the rows held and reports what to remove and insert, as one
 * change or as several runs; with a time budget it lays out part of the list per call until
 * isBuilding() turns false. The tests splice those changes into a copy of the rows, as a list view
 * would, and compare the result with a model built in one pass. Rows are compared by value, so a
 * wrong position, count or order shows up at once.
 */
#include "App/Sidebar/SidebarListModel.h"
#include "App/Sidebar/TopicHeaderMenu.h"
#include "Models/Branch.h"
#include "Models/Map.h"

#include "Platform/ColorPalette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace ombrel::sidebar {
namespace {

// The host must form a valid URL, as the parse result is dereferenced unchecked. With no title
// given, the row's title falls back to the domain.
SiteNode siteNode(const std::string& host, const std::string& title = "") {
    SiteNode n({Page(*Url::parse("https://" + host + "/"), title)});
    n.id = Uuid::random();
    return n;
}

// Topics go on map 1 unless told otherwise, which is the map most tests here build rows for.
Branch topic(const std::string& name, std::int64_t mapId = 1) {
    Branch b;
    b.id = Uuid::random();
    b.name = name;
    b.mapId = mapId;
    return b;
}

// Writes the rows as one line of text, so that a single comparison covers kind, order, indent and
// title. A site node gets one dot per indent level and a space follows every row, so a node titled
// Inside at indent 1 gives ".Inside " and the expected text ends in a space.
std::string kinds(const std::vector<SidebarRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        switch (r.kind) {
            case SidebarRow::Kind::topicHeader: out += "T:" + r.title; break;
            case SidebarRow::Kind::subtopicHeader: out += "S:" + r.title; break;
            case SidebarRow::Kind::siteNode: out += std::string(static_cast<std::size_t>(r.indent), '.') + r.title; break;
            case SidebarRow::Kind::newTopic: out += "+"; break;
        }
        out += " ";
    }
    return out;
}

TEST(SidebarListModel, ListsLiveVisibleTopicsOfTheMapWithTheirItemsAndTheNewTopicButton) {
    std::vector<Branch> branches;
    auto first = topic("First");
    auto a = siteNode("www.alpha.example", "Alpha");
    auto child = siteNode("child.example");
    // Parenthood is held by id within the topic's flat node list. This link is what indents the
    // child by one and sets hasChildren on Alpha's row.
    child.parentId = a.id;
    Subtopic sub;
    sub.id = Uuid::random();
    sub.name = "reading";
    auto inSub = siteNode("inside.example", "Inside");
    inSub.subtopicId = sub.id;
    first.siteNodes = {a, child, inSub};
    first.subtopics = {sub};
    auto hidden = topic("Hidden");
    hidden.isHidden = true;
    auto gone = topic("Gone");
    gone.deletedAt = Date::now();
    auto elsewhere = topic("Elsewhere", 2);
    auto collapsed = topic("Collapsed");
    collapsed.isCollapsed = true;
    collapsed.siteNodes = {siteNode("x.example")};
    // Three of the five topics drop out: one hidden, one deleted, one on map 2. The collapsed
    // topic keeps its header but not its node, so seven rows remain: First with four rows under
    // it, Collapsed, and the button.
    branches = {hidden, gone, first, elsewhere, collapsed};

    SidebarListModel model;
    model.rebuild(branches, 1, colors(ColorPalette::defaultPalette));
    EXPECT_EQ(kinds(model.rows()), "T:First Alpha .child.example S:READING .Inside T:Collapsed + ");
    const auto& rows = model.rows();
    EXPECT_FALSE(rows[1].handlesDrops) << "top-level rows leave drops to the topic";
    EXPECT_TRUE(rows[4].handlesDrops) << "rows inside a subtopic take them";
    EXPECT_EQ(rows[4].subtopicId, sub.id);
    EXPECT_TRUE(rows[1].hasChildren);
    EXPECT_TRUE(rows[1].canSplitTopic) << "two top-level items";

    // The top-level geometry: the block of two rows, then the subtopic with its header.
    const auto entries = model.topLevelEntries(first.id);
    // A span is a start and a length, measured from below the topic's header, with rows 28 high.
    // Alpha and its child fill 0 to 56 as one entry; the subtopic's header and its one node fill
    // 56 to 112.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].frame, (DropSpan{0, 56}));
    EXPECT_EQ(entries[1].frame, (DropSpan{56, 56}));
    EXPECT_EQ(entries[1].headerFrame, (DropSpan{56, 28}));
    // Row 3 is the subtopic's header. Two rows of 28 lie above it within the topic, so an offset
    // of 10 in the row gives 56 + 10 = 66.
    EXPECT_EQ(model.topLevelY(3, 10.0), 66.0);
    // An offset of 14 gives 70, the middle of the header's span from 56 to 84, and there a drop
    // nests in the subtopic.
    EXPECT_EQ(topLevelLandingPlace(entries, *model.topLevelY(3, 14.0)), TopLevelDropState::nest(sub.id));
}

/// Topics "T0", "T1", … of three site nodes each: four rows a topic.
std::vector<Branch> topicsOfThreeNodes(int count) {
    std::vector<Branch> branches;
    for (int i = 0; i < count; ++i) {
        auto b = topic("T" + std::to_string(i));
        for (int j = 0; j < 3; ++j) b.siteNodes.push_back(siteNode("s" + std::to_string(j) + ".example"));
        branches.push_back(b);
    }
    return branches;
}

TEST(SidebarListModel, ARebuildReplacesOnlyTheRowsThatChanged) {
    auto branches = topicsOfThreeNodes(5);
    SidebarListModel model;
    const auto palette = colors(ColorPalette::defaultPalette);
    auto change = model.rebuild(branches, 1, palette);
    // Five topics of four rows make 20, and the new topic button is the 21st. The model starts
    // empty, so the first change adds them all.
    EXPECT_EQ(change.added, 21u);
    EXPECT_TRUE(model.rebuild(branches, 1, palette).empty()) << "nothing changed";

    // Topic 2 starts at row 2 * 4 = 8. Its header is row 8 and its nodes are rows 9 to 11, so the
    // renamed node is row 10. One changed node replaces the whole section of its topic.
    branches[2].siteNodes[1].pages[0].title = "Renamed";
    change = model.rebuild(branches, 1, palette);
    EXPECT_EQ(change.position, 8u) << "the rows of the one topic that changed";
    EXPECT_EQ(change.removed, 4u);
    EXPECT_EQ(change.added, 4u);
    EXPECT_EQ(model.rows()[10].title, "Renamed");

    // Topic 3 starts at row 12. Collapsing swaps its four rows for the header alone, which takes
    // the list from 21 rows to 18.
    branches[3].isCollapsed = true;
    change = model.rebuild(branches, 1, palette);
    EXPECT_EQ(change.position, 12u);
    EXPECT_EQ(change.removed, 4u);
    EXPECT_EQ(change.added, 1u);
    EXPECT_EQ(model.rows().size(), 18u);

    // A topic hidden: the whole list is compared, and only the run that differs goes.
    branches[0].isHidden = true;
    change = model.rebuild(branches, 1, palette);
    EXPECT_EQ(change.position, 0u);
    EXPECT_EQ(change.removed, 4u);
    EXPECT_EQ(change.added, 0u);
    EXPECT_EQ(model.rows().front().title, "T1");
}

// Bounds the cost of an edit as well as its result: the replaced rows are counted, so a rebuild
// that gave the right list by replacing everything would still fail.
TEST(SidebarListModel, TopicsThatComeGoOrMoveReplaceOnlyTheirOwnRows) {
    // Ten topics of four rows each, and the new topic button.
    struct Case {
        const char* edit;
        std::function<void(std::vector<Branch>&)> apply;
        std::size_t rowsReplaced;  // removed + added over every run
    };
    const std::vector<Case> cases = {
        {"the oldest topic closed, a new one added at the end",
         [](auto& b) {
             // T0 takes its four rows away, and the new topic brings two, a header and one node.
             // The topics between them must stay untouched although they all move up by four.
             b[0].deletedAt = Date::now();
             auto fresh = topic("New");
             fresh.siteNodes.push_back(siteNode("new.example"));
             b.push_back(fresh);
         },
         4 + 2},
        {"two topics far apart changed",
         [](auto& b) {
             // T1 and T8 each lose and regain four rows, 16 in all. A single run spanning both
             // would also replace the six topics between them, hence the need for separate runs.
             b[1].siteNodes[0].pages[0].title = "Renamed";
             b[8].siteNodes[2].pages[0].title = "Renamed too";
         },
         8 + 8},
        {"the last topic moved to the top", [](auto& b) { std::rotate(b.begin(), b.end() - 1, b.end()); }, 4 + 4},
        {"the first topic moved to the end", [](auto& b) { std::rotate(b.begin(), b.begin() + 1, b.end()); }, 4 + 4},
        {"a topic hidden and another changed",
         [](auto& b) {
             // Hiding T3 removes four rows, while the rename replaces T6's four rows with four
             // others, so 12 are counted.
             b[3].isHidden = true;
             b[6].siteNodes[0].pages[0].title = "Renamed";
         },
         4 + 8},
        {"every topic closed", [](auto& b) { for (auto& t : b) t.deletedAt = Date::now(); }, 40},
    };
    const auto palette = colors(ColorPalette::defaultPalette);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        auto branches = topicsOfThreeNodes(10);
        SidebarListModel model;
        model.rebuild(branches, 1, palette);
        // A copy taken before the edit, standing for what the list view still shows when the runs
        // arrive.
        auto shown = model.rows();
        c.apply(branches);
        const auto runs = model.rebuildRuns(branches, 1, palette);
        // Each run applied in turn to the rows shown, as the list view splices its items.
        std::size_t replaced = 0;
        for (const auto& run : runs) {
            // Stops the test before an erase would reach past the end of the copy.
            ASSERT_LE(run.position + run.removed, shown.size());
            shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(run.position),
                        shown.begin() + static_cast<std::ptrdiff_t>(run.position + run.removed));
            // New rows are read from the finished list at the run's own position. That works only
            // when the earlier runs have already brought everything above into its final place, so
            // the order of the runs matters.
            shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(run.position),
                         model.rows().begin() + static_cast<std::ptrdiff_t>(run.position),
                         model.rows().begin() + static_cast<std::ptrdiff_t>(run.position + run.added));
            replaced += run.removed + run.added;
        }
        SidebarListModel reference;
        reference.rebuild(branches, 1, palette);
        EXPECT_EQ(model.rows(), reference.rows()) << kinds(model.rows());
        EXPECT_EQ(shown, model.rows());
        EXPECT_EQ(replaced, c.rowsReplaced);
        // Repeating the call with the same topics must yield no runs, which shows that the model
        // remembers what it last compared.
        EXPECT_TRUE(model.rebuildRuns(branches, 1, palette).empty()) << "nothing changed since";
    }
}

TEST(SidebarListModel, ASlicedBuildGrowsToTheWholeListAndStartsAgainForAnotherMap) {
    std::vector<Branch> branches;
    for (int i = 0; i < 40; ++i) {
        // The first 30 topics go on map 1 and the last 10 on map 2, so both lists take more than
        // one slice.
        auto b = topic("T" + std::to_string(i), i < 30 ? 1 : 2);
        for (int j = 0; j < 3; ++j) b.siteNodes.push_back(siteNode("s" + std::to_string(j) + ".example"));
        branches.push_back(b);
    }
    const auto palette = colors(ColorPalette::defaultPalette);
    // The expected rows for a map, from a fresh model built without a time budget. It reads the
    // topics as they are when called, so edits made during a test are included.
    const auto whole = [&](std::int64_t mapId) {
        SidebarListModel reference;
        reference.rebuild(branches, mapId, palette);
        return reference.rows();
    };
    constexpr std::chrono::microseconds kTiny{1};  // a section or so a call

    // Applies each change to a copy of the rows, as the list view does to its items.
    SidebarListModel model;
    std::vector<SidebarRow> shown;
    const auto apply = [&](const SidebarListModel::Change& c) {
        shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(c.position),
                    shown.begin() + static_cast<std::ptrdiff_t>(c.position + c.removed));
        shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(c.position),
                     model.rows().begin() + static_cast<std::ptrdiff_t>(c.position),
                     model.rows().begin() + static_cast<std::ptrdiff_t>(c.position + c.added));
    };
    const auto buildAll = [&](std::int64_t mapId, bool changeMidway) {
        int calls = 0;
        do {
            // The rebuild finishes before apply's body runs, so apply copies from rows that
            // already match the change.
            apply(model.rebuild(branches, mapId, palette, kTiny));
            ++calls;
            // Checked after every slice and not just at the end, because a half-built list is on
            // show between calls.
            EXPECT_EQ(shown, model.rows());
            EXPECT_EQ(model.rows().back().kind, SidebarRow::Kind::newTopic) << "the button stays at the end";
            // By the third call T0's section may already be laid out, so this tests whether an
            // edit behind the build's progress gets picked up.
            if (changeMidway && calls == 2) branches[0].siteNodes[0].pages[0].title = "Changed early";
        } while (model.isBuilding());
        return calls;
    };
    // More than one call proves that the budget did cut the build into slices; with a single call
    // the midway change would not have happened.
    EXPECT_GT(buildAll(1, true), 1);
    // The pass after the build takes in the change to a section built before it.
    apply(model.rebuild(branches, 1, palette, kTiny));
    EXPECT_EQ(model.rows(), whole(1));
    EXPECT_EQ(shown, model.rows());
    EXPECT_TRUE(model.rebuild(branches, 1, palette, kTiny).empty()) << "a built list is kept";

    // Another map: its list is built afresh, slice by slice.
    EXPECT_GT(buildAll(2, false), 1);
    EXPECT_EQ(model.rows(), whole(2));
    // A topic closed while a build runs: the build starts over on the topics as listed.
    model = SidebarListModel();
    shown.clear();
    apply(model.rebuild(branches, 1, palette, kTiny));
    branches[0].deletedAt = Date::now();
    while (model.isBuilding()) apply(model.rebuild(branches, 1, palette, kTiny));
    // One more pass after the build has ended, to take in any edit that the slices left for later.
    apply(model.rebuild(branches, 1, palette, kTiny));
    EXPECT_EQ(model.rows(), whole(1));
    EXPECT_EQ(shown, model.rows());
}

// Guards against a build that restarts on each change near the top and so never reaches the end.
// The topics change every third call, and the build still has to finish within a bounded number of
// calls.
TEST(SidebarListModel, ASlicedBuildEndsWhileTheTopicsAtTheTopKeepChanging) {
    const auto palette = colors(ColorPalette::defaultPalette);
    constexpr std::chrono::microseconds kTiny{1};  // a section or so a call
    constexpr int kTopics = 30;
    // What the map publishes every few slices: each moves the topics at the top of the
    // list, those a sliced build has already laid out.
    struct Case {
        const char* name;
        std::function<void(std::vector<Branch>&, int call)> change;
    };
    const std::vector<Case> cases = {
        {"a new topic at the top",
         [](std::vector<Branch>& branches, int call) {
             // The call number keeps the names apart: New2, New5 and so on. The list grows by two
             // rows each time, so the build has to gain on a moving end.
             auto b = topic("New" + std::to_string(call));
             b.siteNodes.push_back(siteNode("new.example"));
             branches.insert(branches.begin(), b);
         }},
        {"the top topic moves to the end",
         [](std::vector<Branch>& branches, int) { std::rotate(branches.begin(), branches.begin() + 1, branches.end()); }},
        {"the top topic closes and another comes at the top",
         [](std::vector<Branch>& branches, int call) {
             // Closed topics stay in the vector, so the loop looks for the first live one. That is
             // T0 at first and afterwards the topic inserted the time before, which keeps the
             // number of live topics at 30.
             for (auto& b : branches)
                 if (b.isLive()) {
                     b.deletedAt = Date::now();
                     break;
                 }
             branches.insert(branches.begin(), topic("Came" + std::to_string(call)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Branch> branches;
        for (int i = 0; i < kTopics; ++i) {
            auto b = topic("T" + std::to_string(i));
            for (int j = 0; j < 3; ++j) b.siteNodes.push_back(siteNode("s" + std::to_string(j) + ".example"));
            branches.push_back(b);
        }
        SidebarListModel model;
        std::vector<SidebarRow> shown;
        // Applies each run to a copy of the rows, as the list view does to its items.
        const auto apply = [&](const SidebarListModel::Changes& runs) {
            for (const auto& r : runs) {
                shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(r.position),
                            shown.begin() + static_cast<std::ptrdiff_t>(r.position + r.removed));
                shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(r.position),
                             model.rows().begin() + static_cast<std::ptrdiff_t>(r.position),
                             model.rows().begin() + static_cast<std::ptrdiff_t>(r.position + r.added));
            }
        };
        int calls = 0;
        do {
            apply(model.rebuildRuns(branches, 1, palette, kTiny));
            // An assertion that stops the test, because later runs would be applied to a copy that
            // is already wrong.
            ASSERT_EQ(shown, model.rows()) << "after call " << calls;
            ASSERT_EQ(model.rows().back().kind, SidebarRow::Kind::newTopic) << "the button stays at the end";
            // Holds after calls 2, 5, 8 and so on, counted from zero. The change comes after the
            // checks, so the next slice is the first to see it.
            if (calls % 3 == 2) c.change(branches, calls);
            ++calls;
        } while (model.isBuilding() && calls <= 4 * kTopics);
        // The loop also ends at its cap, 4 * 30 = 120, so a build that never finishes fails here
        // instead of hanging the test.
        EXPECT_FALSE(model.isBuilding()) << "the build never ended while the topics kept changing";
        // The pass after the build takes in the last change; the list is the whole one.
        apply(model.rebuildRuns(branches, 1, palette, kTiny));
        SidebarListModel reference;
        reference.rebuild(branches, 1, palette);
        EXPECT_EQ(model.rows(), reference.rows());
        EXPECT_EQ(shown, model.rows());
    }
}

TEST(SidebarListModel, RowTitlesFallBackFromLiveTitleToTheHost) {
    auto node = siteNode("www.example.org");
    node.pages.push_back(Page(*Url::parse("https://www.example.org/b"), "Second"));
    node.lastViewedPageId = node.pages[1].id;
    EXPECT_EQ(siteNodeRowTitle(node, std::string("Live")), "Live");
    EXPECT_EQ(siteNodeRowTitle(node, std::string("")), "Second") << "an empty live title is skipped";
    node.pages[1].title = "";
    EXPECT_EQ(siteNodeRowTitle(node, std::nullopt), "example.org") << "empty titles fall through to the domain";
    // The last viewed page still has no title, so the other page's title is taken before the
    // domain.
    node.pages[0].title = "First";
    EXPECT_EQ(siteNodeRowTitle(node, std::nullopt), "First");
    auto file = SiteNode({Page(*Url::parse("file:///tmp/a.txt"), "")});
    EXPECT_EQ(displayDomain(file), "filesystem");
}

TEST(SidebarListModel, TheProgramsOwnDocumentsAreNamedAsSuchAndOnlyWebsitesAreAskedForIcons) {
    const Uuid id = Uuid::random();
    struct Case {
        std::string url;
        std::string domain;       // the row's name of the site
        std::string faviconHost;  // the site whose icon the row shows (none: nothing is fetched)
    };
    const Case cases[] = {
        {"https://www.kites.example/a", "kites.example", "https://www.kites.example"},
        {"http://127.0.0.1:8123/a", "127.0.0.1", "http://127.0.0.1:8123"},
        {"file:///tmp/a.txt", "filesystem", "filesystem"},
        {"ombrel-doc://topic-summary/" + id.toString(), "Ombrel summary", ""},
        {"ombrel-doc://agent-page/" + id.toString(), "Ombrel agent page", ""},
    };
    for (const auto& c : cases) {
        SiteNode node({Page(*Url::parse(c.url), "")});
        EXPECT_EQ(displayDomain(node), c.domain) << c.url;
        auto branch = topic("T");
        branch.siteNodes = {node};
        const auto rows = topicSectionRows(branch, RgbaColor::rgb(0, 0, 0));
        // A section holds more than site nodes, so the row is searched for by kind and not taken
        // by index.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [](const SidebarRow& r) { return r.kind == SidebarRow::Kind::siteNode; });
        ASSERT_NE(row, rows.end()) << c.url;
        EXPECT_EQ(row->faviconHost, c.faviconHost) << c.url;
    }
}

TEST(TopicHeaderMenu, ListsTheEntriesForOneMapAndForTwo) {
    auto mine = topic("Mine");
    auto other = topic("Other");
    auto hidden = topic("Hidden");
    hidden.isHidden = true;
    Map one;
    one.id = 1;
    one.name = "Default Map";
    Map two;
    two.id = 2;
    two.name = "Work";
    const auto palette = colors(ColorPalette::defaultPalette);
    // Flattens a menu to its labels, with "-" for a divider. Colour swatches are left out and are
    // checked by count instead.
    const auto labels = [](const std::vector<TopicMenuEntry>& menu) {
        std::vector<std::string> out;
        for (const auto& e : menu)
            if (e.kind == TopicMenuEntry::Kind::divider)
                out.push_back("-");
            else if (!e.swatch)
                out.push_back(e.label);
        return out;
    };
    // With one topic and one map there is nothing to merge into, move to or show again, so those
    // three entries are missing.
    auto menu = topicHeaderMenu(mine, {mine}, {one}, 1, palette);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Explore From Here", "Pack Up", "Share Topic...",
                                                      "Generate Topic Summary", "Organize This Topic", "-", "Pin",
                                                      "Hide Other Topics", "Upgrade To Map", "Close Topic", "-"}));
    EXPECT_EQ(menu.size(), labels(menu).size() + 12) << "twelve colours";
    // The swatches come last and are numbered from zero, so the twelfth carries 11.
    EXPECT_EQ(menu.back().number, 11);

    // The two flags turn Pin into Unpin and Pack Up into Unpack. The hidden topic brings in Show
    // Other Topics, and the second map brings in Move To.
    mine.isPinned = true;
    mine.isCollapsed = true;
    menu = topicHeaderMenu(mine, {mine, other, hidden}, {one, two}, 1, palette);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Explore From Here", "Unpack", "Share Topic...",
                                                      "Generate Topic Summary", "Organize This Topic", "-", "Unpin",
                                                      "Hide Other Topics", "Show Other Topics", "Merge Into\u2026",
                                                      "Move To...", "Upgrade To Map", "Close Topic", "-"}));
    // Merge is at index 9 and Move at 10, counting the divider at index 5. The swatches follow the
    // labelled entries and do not shift these.
    const auto& merge = menu[9];
    ASSERT_EQ(merge.children.size(), 2u) << "hidden topics are merge targets too";
    const auto& move = menu[10];
    ASSERT_EQ(move.children.size(), 1u);
    EXPECT_EQ(move.children[0].label, "Work");
    // The entry's number carries the id of the map to move to. The current map is not offered.
    EXPECT_EQ(move.children[0].number, 2);
}

TEST(TopicHeaderMenu, ADocumentPageOfALiveNodeAsksToRegenerate) {
    auto t = topic("Docs");
    auto doc = SiteNode({Page(*Url::parse("ombrel-doc://summary/1"), "Summary")});
    doc.deletedAt = Date::now();
    t.siteNodes = {doc};
    EXPECT_FALSE(hasDocumentPage(t)) << "a deleted node does not count";
    // The topic holds its own copy of the node, so the deletion is undone there; resetting doc
    // would change nothing.
    t.siteNodes[0].deletedAt.reset();
    EXPECT_TRUE(hasDocumentPage(t));
}

}  // namespace
}  // namespace ombrel::sidebar
