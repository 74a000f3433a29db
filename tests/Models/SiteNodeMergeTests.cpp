/*
 * Checks the plan for folding one site node's pages into another's. A live source page with a live
 * twin in the target, matched by URL, is mapped to that twin; one without is copied under a new
 * id. Pins and web views for twins travel in separate maps, while copies carry theirs in the page
 * itself. The anchor page also gets a pin if nothing else pins it. The larger plans pass a shared
 * consistency check before their details are compared.
 */
#include "Models/SiteNodeMerge.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

namespace merge = site_node_merge;

// The fixed date, 1'600'000'000, lies before both pin dates and the merge time, so a date taken
// from the wrong place shows up in the comparisons.
Page pageAt(const std::string& url, std::optional<Date> pinnedAt = std::nullopt,
            std::optional<Uuid> webView = std::nullopt, bool deleted = false) {
    Page page(*Url::parse(url), "Title " + url, std::nullopt, Date::fromUnixSeconds(1'600'000'000));
    page.pinnedAt = pinnedAt;
    page.boundWebViewId = webView;
    if (deleted) page.deletedAt = Date::fromUnixSeconds(1'600'000'500);
    return page;
}

/// The invariants every plan keeps, whatever its input.
void expectConsistent(const merge::Plan& plan, const std::vector<Page>& source, const std::vector<Page>& target) {
    // Deleted pages are left out of these sets, so a mapping that leads from or to a deleted page
    // fails the checks below.
    std::set<Uuid> liveSource, liveTarget, copies;
    for (const auto& p : source)
        if (!p.deletedAt) liveSource.insert(p.id);
    for (const auto& p : target)
        if (!p.deletedAt) liveTarget.insert(p.id);
    for (const auto& p : plan.copiedPages) copies.insert(p.id);
    std::set<Uuid> keys;
    for (const auto& [from, to] : plan.pageIdMapping) {
        keys.insert(from);
        EXPECT_TRUE(liveTarget.count(to) || copies.count(to));
    }
    // Equality works both ways: a live source page the plan forgot is missing from the keys, and a
    // deleted one it mapped is left over.
    EXPECT_EQ(keys, liveSource);
    // These maps may name only live pages already in the target. A copy's id would fail here,
    // since its pin and web view are set on the copy.
    for (const auto& [id, date] : plan.twinPinDates) EXPECT_TRUE(liveTarget.count(id));
    for (const auto& [id, view] : plan.twinWebViewIds) EXPECT_TRUE(liveTarget.count(id));
}

const Date kNow = Date::fromUnixSeconds(1'700'000'000);
const Date kEarly = Date::fromUnixSeconds(1'650'000'000);
const Date kLate = Date::fromUnixSeconds(1'660'000'000);

TEST(SiteNodeMergePlan, PagesWithoutATwinAreCopiedUnderFreshIdsCountedFromTheMerge) {
    const Uuid view = Uuid::random();
    Page first = pageAt("https://a.example/1", kEarly, view);
    first.pinSortIndex = 3;
    first.tldrSummary = "tl;dr";
    const std::vector<Page> source{first, pageAt("https://a.example/1#again"), pageAt("https://a.example/gone", {}, {}, true)};
    const std::vector<Page> target{pageAt("https://a.example/1", {}, {}, true)};  // a deleted page is never a twin

    const merge::Plan plan = merge::plan(source, target, std::nullopt, kNow);
    expectConsistent(plan, source, target);
    // Both live pages are copied: they do not become each other's twins.
    ASSERT_EQ(plan.copiedPages.size(), 2u);
    const Page& copy = plan.copiedPages[0];
    EXPECT_NE(copy.id, first.id);
    EXPECT_EQ(plan.pageIdMapping.at(first.id), copy.id);
    EXPECT_EQ(copy.url, first.url);
    EXPECT_EQ(copy.pinnedAt, kEarly);
    EXPECT_EQ(copy.pinSortIndex, 3);
    EXPECT_EQ(copy.tldrSummary, "tl;dr");
    EXPECT_EQ(copy.boundWebViewId, view);
    // The visit time comes over from the source, while the timestamp is the merge time.
    EXPECT_EQ(copy.lastVisitedAt, first.lastVisitedAt);
    EXPECT_EQ(copy.timestamp, kNow);
    EXPECT_FALSE(copy.deletedAt.has_value());
    EXPECT_TRUE(plan.twinPinDates.empty());
    EXPECT_TRUE(plan.twinWebViewIds.empty());

    // With no live source page the plan is empty, even when the target holds pages.
    EXPECT_EQ(merge::plan({}, target, std::nullopt, kNow), merge::Plan{});
    EXPECT_EQ(merge::plan({pageAt("https://a.example/x", {}, {}, true)}, target, std::nullopt, kNow), merge::Plan{});
}

TEST(SiteNodeMergePlan, PagesFoldingIntoOneTwinGiveItTheEarliestPinAndTheFirstWebView) {
    const Uuid firstView = Uuid::random();
    const Uuid secondView = Uuid::random();
    const Page twin = pageAt("https://a.example/page");
    const Page ownBinding = pageAt("https://a.example/bound", {}, Uuid::random());
    // The first three fold into one twin, the second because its utm_source parameter is ignored
    // in the match. Its pin, 1'650'000'000, beats 1'660'000'000 although it comes later in the
    // list, whereas the web view goes by list order.
    const std::vector<Page> source{pageAt("https://a.example/page", kLate, firstView),
                                   pageAt("https://a.example/page?utm_source=x", kEarly, secondView),
                                   pageAt("https://a.example/page", kLate),
                                   pageAt("https://a.example/bound", {}, Uuid::random())};
    const std::vector<Page> target{twin, ownBinding};

    const merge::Plan plan = merge::plan(source, target, std::nullopt, kNow);
    expectConsistent(plan, source, target);
    EXPECT_TRUE(plan.copiedPages.empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plan.pageIdMapping.at(source[i].id), twin.id);
    // The whole map is compared, so the fourth page, which has no pin, must leave no entry for its
    // twin.
    EXPECT_EQ(plan.twinPinDates, (std::unordered_map<Uuid, Date>{{twin.id, kEarly}}));
    EXPECT_EQ(plan.twinWebViewIds, (std::unordered_map<Uuid, Uuid>{{twin.id, firstView}}));  // a bound twin keeps its own
}

TEST(SiteNodeMergePlan, TheAnchorEndsUpPinnedOnlyWhenNothingElsePinsIt) {
    struct Case {
        const char* name;
        std::optional<Date> anchorPin;
        bool twinExists;
        std::optional<Date> twinPin;
        std::optional<Date> expectedCopyPin;      // when there is no twin
        std::optional<Date> expectedTwinEntry;    // when there is one
    };
    // An empty expected twin entry means the twin's own pin stands. With both pinned the earlier
    // date wins, so 1'650'000'000 replaces 1'660'000'000. The merge time is used only when neither
    // the anchor nor a twin has a pin.
    const Case cases[] = {
        {"unpinned anchor, no twin", std::nullopt, false, std::nullopt, kNow, std::nullopt},
        {"pinned anchor, no twin", kEarly, false, std::nullopt, kEarly, std::nullopt},
        {"unpinned anchor, unpinned twin", std::nullopt, true, std::nullopt, std::nullopt, kNow},
        {"unpinned anchor, pinned twin", std::nullopt, true, kLate, std::nullopt, std::nullopt},
        {"pinned anchor, twin pinned later", kEarly, true, kLate, std::nullopt, kEarly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Page anchor = pageAt("https://a.example/anchor", c.anchorPin);
        std::vector<Page> target;
        if (c.twinExists) target.push_back(pageAt("https://a.example/anchor", c.twinPin));
        const merge::Plan plan = merge::plan({anchor}, target, anchor.id, kNow);
        expectConsistent(plan, {anchor}, target);
        if (!c.twinExists) {
            ASSERT_EQ(plan.copiedPages.size(), 1u);
            EXPECT_EQ(plan.copiedPages[0].pinnedAt, c.expectedCopyPin);
        } else if (c.expectedTwinEntry) {
            EXPECT_EQ(plan.twinPinDates.at(target[0].id), *c.expectedTwinEntry);
        } else {
            EXPECT_TRUE(plan.twinPinDates.empty());
        }
    }
    // An anchor that names no live source page changes nothing.
    const Page plain = pageAt("https://a.example/plain");
    EXPECT_FALSE(merge::plan({plain}, {}, Uuid::random(), kNow).copiedPages[0].pinnedAt.has_value());
}

TEST(SiteNodeMergePlan, TheAnchorIsTheLastViewedLivePageElseTheOneVisitedLast) {
    SiteNode node(std::vector<Page>{pageAt("https://a.example/1"), pageAt("https://a.example/2"),
                                    pageAt("https://a.example/3")});
    // The third page has the oldest visit, so only lastViewedPageId can make it the anchor; the
    // tie between the other two then tests the fallback.
    node.pages[0].lastVisitedAt = kLate;
    node.pages[1].lastVisitedAt = kLate;
    node.pages[2].lastVisitedAt = kEarly;
    node.lastViewedPageId = node.pages[2].id;
    EXPECT_EQ(merge::anchorPageId(node), node.pages[2].id);
    node.pages[2].deletedAt = kNow;  // a closed last viewed page does not count
    EXPECT_EQ(merge::anchorPageId(node), node.pages[0].id);  // the earlier of two equal visits
    for (auto& page : node.pages) page.deletedAt = kNow;
    EXPECT_FALSE(merge::anchorPageId(node).has_value());
}

}  // namespace
}  // namespace ombrel::test
