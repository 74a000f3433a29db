/*
 * Builds topics, site nodes and subtopics in memory, runs them through the sidebar's row list, the
 * row title and domain functions and the topic header menu, and compares the results with literal
 * values. The listing test flattens the rows into one string with kinds(), so order, kind and
 * indent are checked in a single comparison. The rebuild test keeps one model through several
 * edits of the same topics, because each reported change is measured against the rows the previous
 * rebuild left behind. The geometry checks use the same rows to turn a row and an offset into a
 * drop position.
 */
#include "ViewModels/Sidebar/SidebarListModel.h"
#include "ViewModels/Sidebar/TopicHeaderMenu.h"

#include "Models/ColorPalette.h"

#include <gtest/gtest.h>

namespace ombrel::sidebar {
namespace {

// The parse result is dereferenced unchecked, so the host must form a valid address. With no title
// given, the row falls back to the host.
SiteNode siteNode(const std::string& host, const std::string& title = "") {
    SiteNode n({Page(*Url::parse("https://" + host + "/"), title)});
    n.id = Uuid::random();
    return n;
}

// The default map id is the one the tests rebuild for, so a topic is listed unless a test passes
// another map, hides it or deletes it.
Branch topic(const std::string& name, std::int64_t mapId = 1) {
    Branch b;
    b.id = Uuid::random();
    b.name = name;
    b.mapId = mapId;
    return b;
}

// Writes one word per row, each followed by a space, including the last. A site node gets one dot
// per indent step before its title, so a child at indent 1 reads ".child.example", while "+"
// stands for the new topic button.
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
    // Parent and child sit side by side in the topic's flat node list. Only this id makes the
    // child indent and gives Alpha hasChildren.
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
    // The unlisted topics are mixed in with the listed ones, so the expected string also shows
    // that the remaining topics keep their given order.
    branches = {hidden, gone, first, elsewhere, collapsed};

    SidebarListModel model;
    model.rebuild(branches, 1, colors(ColorPalette::defaultPalette));
    // By index: 0 First, 1 Alpha, 2 its child, 3 the subtopic header in upper case, 4 Inside, 5
    // Collapsed without its node, 6 the button. The checks below use these indexes.
    EXPECT_EQ(kinds(model.rows()), "T:First Alpha .child.example S:READING .Inside T:Collapsed + ");
    const auto& rows = model.rows();
    EXPECT_FALSE(rows[1].handlesDrops) << "top-level rows leave drops to the topic";
    EXPECT_TRUE(rows[4].handlesDrops) << "rows inside a subtopic take them";
    EXPECT_EQ(rows[4].subtopicId, sub.id);
    EXPECT_TRUE(rows[1].hasChildren);
    EXPECT_TRUE(rows[1].canSplitTopic) << "two top-level items";

    // The top-level geometry: the block of two rows, then the subtopic with its header.
    const auto entries = model.topLevelEntries(first.id);
    ASSERT_EQ(entries.size(), 2u);
    // A span is a start and a length, counted from below the topic's header. Alpha and its child
    // are two rows of 28, hence 0 and 56; the subtopic starts at 56 with a 28 header and one 28
    // row.
    EXPECT_EQ(entries[0].frame, (DropSpan{0, 56}));
    EXPECT_EQ(entries[1].frame, (DropSpan{56, 56}));
    EXPECT_EQ(entries[1].headerFrame, (DropSpan{56, 28}));
    // Row 3 is the subtopic header, which starts at 56, so an offset of 10 gives 66. The next
    // check uses 14, which gives 70, the middle of the header from 56 to 84, and there a drop
    // nests into the subtopic.
    EXPECT_EQ(model.topLevelY(3, 10.0), 66.0);
    EXPECT_EQ(topLevelLandingPlace(entries, *model.topLevelY(3, 14.0)), TopLevelDropState::nest(sub.id));
}

TEST(SidebarListModel, ARebuildReplacesOnlyTheRowsThatChanged) {
    std::vector<Branch> branches;
    for (int i = 0; i < 5; ++i) {
        auto b = topic("T" + std::to_string(i));
        for (int j = 0; j < 3; ++j) b.siteNodes.push_back(siteNode("s" + std::to_string(j) + ".example"));
        branches.push_back(b);
    }
    SidebarListModel model;
    const auto palette = colors(ColorPalette::defaultPalette);
    auto change = model.rebuild(branches, 1, palette);
    // Five topics of one header and three nodes make 20 rows, and the button is the 21st.
    EXPECT_EQ(change.added, 21u);
    EXPECT_TRUE(model.rebuild(branches, 1, palette).empty()) << "nothing changed";

    branches[2].siteNodes[1].pages[0].title = "Renamed";
    change = model.rebuild(branches, 1, palette);
    // Two topics of four rows precede it, so its header is row 8 and its second node, the renamed
    // one, is row 10.
    EXPECT_EQ(change.position, 8u) << "the rows of the one topic that changed";
    EXPECT_EQ(change.removed, 4u);
    EXPECT_EQ(change.added, 4u);
    EXPECT_EQ(model.rows()[10].title, "Renamed");

    branches[3].isCollapsed = true;
    change = model.rebuild(branches, 1, palette);
    // Topic 3 starts at 3 times 4. Its four rows give way to a single header, so 21 rows become
    // 18.
    EXPECT_EQ(change.position, 12u);
    EXPECT_EQ(change.removed, 4u);
    EXPECT_EQ(change.added, 1u);
    EXPECT_EQ(model.rows().size(), 18u);

    // A topic hidden: the whole list is compared, and only the run that differs goes.
    branches[0].isHidden = true;
    change = model.rebuild(branches, 1, palette);
    EXPECT_EQ(change.position, 0u);
    // These are the header and three nodes of T0. The 14 rows behind them are equal before and
    // after, so they are neither removed nor added again.
    EXPECT_EQ(change.removed, 4u);
    EXPECT_EQ(change.added, 0u);
    EXPECT_EQ(model.rows().front().title, "T1");
}

TEST(SidebarListModel, RowTitlesFallBackFromLiveTitleToTheHost) {
    auto node = siteNode("www.example.org");
    node.pages.push_back(Page(*Url::parse("https://www.example.org/b"), "Second"));
    node.lastViewedPageId = node.pages[1].id;
    EXPECT_EQ(siteNodeRowTitle(node, std::string("Live")), "Live");
    EXPECT_EQ(siteNodeRowTitle(node, std::string("")), "Second") << "an empty live title is skipped";
    node.pages[1].title = "";
    EXPECT_EQ(siteNodeRowTitle(node, std::nullopt), "example.org") << "empty titles fall through to the domain";
    node.pages[0].title = "First";
    EXPECT_EQ(siteNodeRowTitle(node, std::nullopt), "First");
    // A file address has no host to show, so the domain is a fixed word.
    auto file = SiteNode({Page(*Url::parse("file:///tmp/a.txt"), "")});
    EXPECT_EQ(displayDomain(file), "filesystem");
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
    // Colour swatches are left out and dividers become "-". The swatches follow the last divider,
    // so an index into the labels is also an index into the menu.
    const auto labels = [](const std::vector<TopicMenuEntry>& menu) {
        std::vector<std::string> out;
        for (const auto& e : menu)
            if (e.kind == TopicMenuEntry::Kind::divider)
                out.push_back("-");
            else if (!e.swatch)
                out.push_back(e.label);
        return out;
    };
    auto menu = topicHeaderMenu(mine, {mine}, {one}, 1, palette);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Explore From Here", "Pack Up", "Share Topic...",
                                                      "Generate Topic Summary", "Organize This Topic", "-", "Pin",
                                                      "Hide Other Topics", "Upgrade To Map", "Close Topic", "-"}));
    EXPECT_EQ(menu.size(), labels(menu).size() + 12) << "twelve colours";
    // The swatches are numbered from 0, so the last of twelve is 11.
    EXPECT_EQ(menu.back().number, 11);

    mine.isPinned = true;
    mine.isCollapsed = true;
    // A second topic adds the merge entry, a hidden one adds "Show Other Topics", and a second map
    // adds the move entry. The pinned and collapsed state turns two labels into their opposites.
    menu = topicHeaderMenu(mine, {mine, other, hidden}, {one, two}, 1, palette);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Explore From Here", "Unpack", "Share Topic...",
                                                      "Generate Topic Summary", "Organize This Topic", "-", "Unpin",
                                                      "Hide Other Topics", "Show Other Topics", "Merge Into\u2026",
                                                      "Move To...", "Upgrade To Map", "Close Topic", "-"}));
    const auto& merge = menu[9];
    ASSERT_EQ(merge.children.size(), 2u) << "hidden topics are merge targets too";
    const auto& move = menu[10];
    // The topic's own map is not offered as a target. The entry's number carries the id of the map
    // to move to.
    ASSERT_EQ(move.children.size(), 1u);
    EXPECT_EQ(move.children[0].label, "Work");
    EXPECT_EQ(move.children[0].number, 2);
}

TEST(TopicHeaderMenu, ADocumentPageOfALiveNodeAsksToRegenerate) {
    auto t = topic("Docs");
    auto doc = SiteNode({Page(*Url::parse("ombrel-doc://summary/1"), "Summary")});
    doc.deletedAt = Date::now();
    t.siteNodes = {doc};
    EXPECT_FALSE(hasDocumentPage(t)) << "a deleted node does not count";
    // The topic holds its own copy of the node, so the edit goes through the topic; changing doc
    // here would have no effect.
    t.siteNodes[0].deletedAt.reset();
    EXPECT_TRUE(hasDocumentPage(t));
}

}  // namespace
}  // namespace ombrel::sidebar
