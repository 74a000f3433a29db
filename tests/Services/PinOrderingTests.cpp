/*
 * Checks two orderings by example: that of pinned pages, together with the stamps a drag produces,
 * and that of pages flagged to load at startup. Small integers stand for pages: the helpers derive
 * ids, addresses and titles from a number, and idsOf turns results back into numbers, so an
 * expected order reads as a plain list. The startup cases also wrap each flagged page in a site
 * node and a branch of its own before the code under test sees it.
 */
#include "Services/PinOrdering.h"
#include "Services/StartupPreload.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// The number is padded to twelve digits, so ids sort as text in the same order as their numbers,
// which the tie-break cases rely on. The 36 characters and the terminator fit the buffer. The
// parse result is dereferenced unchecked, so n must not be negative.
Uuid pinId(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return *Uuid::parse(text);
}

// An absent stamp leaves pinSortIndex empty, which is not the same as stamp 0: the two sort into
// different groups.
Page pinPage(int id, std::optional<double> pinnedAt, std::optional<std::int64_t> stamp = std::nullopt) {
    Page page(*Url::parse("https://pins.test/" + std::to_string(id)), "P" + std::to_string(id));
    page.id = pinId(id);
    if (pinnedAt) page.pinnedAt = Date::fromUnixSeconds(*pinnedAt);
    page.pinSortIndex = stamp;
    return page;
}

// 24 is the length of the fixed prefix with its four dashes; the twelve digits after it are read
// as decimal. This works for ids made by pinId, not for random ones, which may hold letters.
std::vector<int> idsOf(const std::vector<Page>& pages) {
    std::vector<int> ids;
    for (const auto& page : pages) ids.push_back(std::stoi(page.id.toString().substr(24)));
    return ids;
}

std::vector<int> idsOf(const std::vector<Uuid>& uuids) {
    std::vector<int> ids;
    for (const auto& id : uuids) ids.push_back(std::stoi(id.toString().substr(24)));
    return ids;
}

}  // namespace

// Each tie falls through to the next rule. In the equal-stamp case all three pages have stamp 1,
// so page 1 leads with the newer pin date 20, and pages 2 and 3, both dated 10, follow by id.
TEST(PinOrdering, OrdersUnstampedNewestFirstThenStampedByStamp) {
    struct Case {
        const char* name;
        std::vector<Page> pages;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"newest pin first", {pinPage(1, 10), pinPage(2, 30), pinPage(3, 20)}, {2, 3, 1}},
        {"equal pin dates by id text", {pinPage(2, 10), pinPage(1, 10)}, {1, 2}},
        {"unstamped before stamp 0", {pinPage(1, 10, 0), pinPage(2, 5)}, {2, 1}},
        {"stamps ascending", {pinPage(1, 10, 2), pinPage(2, 10, 0), pinPage(3, 10, 1)}, {2, 3, 1}},
        {"equal stamps newest first then id", {pinPage(3, 10, 1), pinPage(1, 20, 1), pinPage(2, 10, 1)}, {1, 2, 3}},
        {"no pin date sorts last", {pinPage(1, std::nullopt), pinPage(2, 1)}, {2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(idsOf(PinOrdering::orderedPins(c.pages)), c.expected) << c.name;
}

// The slot counts gaps in the list as it was before the drag, so a page moving down ends at an
// index one less than the slot: 1 to slot 3 gives 2 3 1 4. Slots 0 and 1 both leave page 1 in
// place. A slot beyond either end is clamped (99 to the end, -5 to the front), and an id not in
// the list, such as 9, changes nothing.
TEST(PinOrdering, MovesADroppedIdIntoTheGap) {
    const std::vector<Uuid> abcd = {pinId(1), pinId(2), pinId(3), pinId(4)};
    struct Case {
        int dragged;
        long long slot;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {1, 3, {2, 3, 1, 4}}, {4, 0, {4, 1, 2, 3}}, {2, 4, {1, 3, 4, 2}}, {1, 0, {1, 2, 3, 4}},
        {1, 1, {1, 2, 3, 4}}, {2, 99, {1, 3, 4, 2}}, {3, -5, {3, 1, 2, 4}}, {9, 0, {1, 2, 3, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(PinOrdering::moved(abcd, pinId(c.dragged), c.slot)), c.expected)
            << c.dragged << " to " << c.slot;
    // Stamps are positions in the given list, counted from 0, whatever the ids are.
    const auto stamps = PinOrdering::reorderStamps({pinId(3), pinId(1)});
    EXPECT_EQ(stamps.at(pinId(3)), 0);
    EXPECT_EQ(stamps.at(pinId(1)), 1);
}

namespace {

// The cases fill these fields by position, so their order matters. The defaults describe a pinned
// page with nothing closed, and a case spells out only what differs.
struct FlaggedPage {
    int id;
    std::int64_t mapId;
    double flaggedAt;
    std::optional<std::int64_t> stamp = std::nullopt;
    bool pinned = true;
    bool pageClosed = false;
    bool nodeClosed = false;
    bool topicClosed = false;
};

// Every page gets its own node and branch, so closing one level affects that page alone, and
// branches[i] belongs to flagged[i].
std::vector<Branch> startupBranches(const std::vector<FlaggedPage>& flagged) {
    std::vector<Branch> branches;
    for (const auto& f : flagged) {
        // All pinned pages share one pin date, so the pin date cannot decide an expected order
        // here.
        Page page = pinPage(f.id, f.pinned ? std::optional<double>(1) : std::nullopt);
        page.loadOnStartupAt = Date::fromUnixSeconds(f.flaggedAt);
        page.startupSortIndex = f.stamp;
        if (f.pageClosed) page.deletedAt = Date::fromUnixSeconds(5);
        SiteNode node({page});
        if (f.nodeClosed) node.deletedAt = Date::fromUnixSeconds(5);
        Branch branch("T" + std::to_string(f.id), f.mapId, 0, 0.0);
        // push_back stores a copy, so the node's closing date has to be set before this line.
        branch.siteNodes.push_back(node);
        if (f.topicClosed) branch.deletedAt = Date::fromUnixSeconds(5);
        branches.push_back(branch);
    }
    return branches;
}

}  // namespace

// The current map leads and the others follow by id. Within a map, stamped pages come first, the
// reverse of the pin order: stamps 0, 1, 2 give pages 3, 5, 2, then flag times 2 and 5 give pages
// 4 and 1.
TEST(StartupPreloadItems, ListsFlaggedPinsCurrentMapFirstInDockOrder) {
    struct Case {
        const char* name;
        std::vector<FlaggedPage> pages;
        // A page on a map outside this set is left out, as page 5 on map 2 is.
        std::set<std::int64_t> liveMaps;
        std::int64_t currentMap;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"no topics", {}, {1}, 1, {}},
        {"no live maps", {{1, 1, 10}}, {}, 1, {}},
        {"current map, then others by id", {{1, 7, 1}, {2, 1, 2}, {3, 3, 3}}, {1, 3, 7}, 3, {3, 2, 1}},
        {"no page of the current map", {{1, 7, 1}, {2, 1, 2}}, {1, 7}, 5, {2, 1}},
        {"stamps before unstamped, then flag time",
         {{1, 1, 5}, {2, 1, 1, 2}, {3, 1, 9, 0}, {4, 1, 2}, {5, 1, 3, 1}},
         {1},
         1,
         {3, 5, 2, 4, 1}},
        {"same flag time by id text", {{2, 1, 4}, {1, 1, 4}}, {1}, 1, {1, 2}},
        {"unpinned, closed and other maps left out",
         {{1, 1, 1, std::nullopt, false}, {2, 1, 2, std::nullopt, true, true}, {3, 1, 3, std::nullopt, true, false, true},
          {4, 1, 4, std::nullopt, true, false, false, true}, {5, 2, 5}, {6, 1, 6}},
         {1},
         1,
         {6}},
    };
    for (const auto& c : cases) {
        const auto items = StartupPreload::items(startupBranches(c.pages), c.liveMaps, c.currentMap);
        std::vector<Uuid> ids;
        for (const auto& item : items) ids.push_back(item.pageId);
        EXPECT_EQ(idsOf(ids), c.expected) << c.name;
    }
}

// branches is kept in a variable because the expected item takes its node and branch ids from the
// same objects.
TEST(StartupPreloadItems, ItemsNameTheirSiteNodeTopicAndMap) {
    const auto branches = startupBranches({{1, 4, 1}});
    const auto items = StartupPreload::items(branches, {4}, 4);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (StartupPreload::Item{pinId(1), branches[0].siteNodes[0].id, branches[0].id, 4}));
    EXPECT_EQ(StartupPreload::pageIdsOfMap(items, 3), std::vector<Uuid>{});
}
