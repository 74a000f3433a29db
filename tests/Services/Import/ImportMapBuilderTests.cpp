/*
 * Checks import_map_builder::build, which turns an ImportPlan into the branches of a map: topics
 * become branches, nested subtopics a flat list linked by parent id, and plan pages become new
 * pages or copies of existing ones. A plan page that names an id found in the given page table is
 * copied from that page and recorded in carried; other plan pages are made from the plan's own
 * words. The current time is passed in as a fixed date, so the dates in the result can be compared
 * exactly.
 */
#include "Services/Import/ImportMapBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ombrel {
namespace {

// The address must parse, since the result is dereferenced unchecked. The last argument is the id
// of a page the user already has; without it the page is new.
PlanPage builderPage(const std::string& url, const std::string& title = "t",
                     std::optional<std::string> description = std::nullopt, std::optional<Uuid> existing = std::nullopt) {
    return {*Url::parse(url), title, std::move(description), existing};
}

PlanSiteNode builderNode(std::vector<PlanPage> pages) { return {"a.example", std::move(pages), std::nullopt}; }

const Date kBuildNow = Date::fromUnixSeconds(1'800'000'000.0);

TEST(ImportMapBuilder, TopicsTakeColoursAndAnglesInTurnAndArePinnedAndCollapsed) {
    ImportPlan plan{"M", {}};
    // Nine topics, one more than there are colours, so that the colour index has to wrap.
    for (int i = 0; i < 9; ++i) plan.topics.push_back({"T" + std::to_string(i), {}, {}, false, std::nullopt});
    const auto built = import_map_builder::build(plan, 7, {}, kBuildNow);
    ASSERT_EQ(built.branches.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        const Branch& b = built.branches[i];
        EXPECT_EQ(b.name, "T" + std::to_string(i));
        EXPECT_EQ(b.mapId, 7);
        // Topic 7 gets colour 7 and topic 8 starts again at 0.
        EXPECT_EQ(b.colorIndex, static_cast<std::int64_t>(i % 8));
        // The full circle is split evenly by the number of topics: with nine, topic 1 lies at 40
        // degrees and topic 8 at 320, here in radians.
        EXPECT_DOUBLE_EQ(b.angle, static_cast<double>(i) * 2.0 * std::numbers::pi / 9.0);
        EXPECT_TRUE(b.isPinned && b.isCollapsed && b.isActive && !b.isHidden);
        EXPECT_FALSE(b.deletedAt || b.nameLastRefined || b.pendingNaming);
        EXPECT_EQ(b.createdAt, kBuildNow);
    }
    // A lone topic sits at angle 0, and a plan without topics gives no branches.
    const auto single = import_map_builder::build(ImportPlan{"M", {plan.topics[0]}}, 1, {}, kBuildNow);
    EXPECT_EQ(single.branches[0].angle, 0.0);
    EXPECT_TRUE(import_map_builder::build(ImportPlan{"M", {}}, 1).branches.empty());
}

TEST(ImportMapBuilder, NestedSubtopicsLandFlatOutermostFirstLinkedByParent) {
    // The digit in each page's address is its depth: 0 directly under the topic, 3 in the
    // innermost subtopic. Further down, the address at index i therefore proves that the site
    // nodes come out from the outside in.
    PlanSubtopic inner{"Inner", {}, {builderNode({builderPage("https://a.example/3")})}, std::nullopt};
    PlanSubtopic middle{"Middle", {inner}, {builderNode({builderPage("https://a.example/2")})}, std::nullopt};
    PlanSubtopic outer{"Outer", {middle}, {builderNode({builderPage("https://a.example/1")})}, std::nullopt};
    PlanTopic topic{"T", {outer}, {builderNode({builderPage("https://a.example/0")})}, false, std::nullopt};
    const auto built = import_map_builder::build(ImportPlan{"M", {topic}}, 1, {}, kBuildNow);
    const Branch& b = built.branches.at(0);
    ASSERT_EQ(b.subtopics.size(), 3u);
    EXPECT_EQ(b.subtopics[0].name, "Outer");
    // The outermost subtopic has no parent id, because it hangs directly on the branch.
    EXPECT_FALSE(b.subtopics[0].parentId);
    EXPECT_EQ(b.subtopics[1].parentId, b.subtopics[0].id);
    EXPECT_EQ(b.subtopics[2].parentId, b.subtopics[1].id);
    for (const auto& s : b.subtopics) EXPECT_TRUE(s.isCollapsed);
    ASSERT_EQ(b.siteNodes.size(), 4u);
    // A node is tied to its subtopic through subtopicId, empty for nodes directly under the topic.
    // Its parentId is a separate link and stays empty for all four.
    const std::vector<std::optional<Uuid>> expected{std::nullopt, b.subtopics[0].id, b.subtopics[1].id,
                                                    b.subtopics[2].id};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b.siteNodes[i].subtopicId, expected[i]) << i;
        EXPECT_EQ(b.siteNodes[i].pages.at(0).url.absoluteString(), "https://a.example/" + std::to_string(i));
        EXPECT_FALSE(b.siteNodes[i].parentId);
        EXPECT_FALSE(b.siteNodes[i].isCollapsed);
    }
}

TEST(ImportMapBuilder, NewPagesArePinnedASecondApartAndEmptyDescriptionsDropped) {
    // This id is looked up in an empty page table, so it cannot be found.
    const Uuid unknown = Uuid::random();
    PlanTopic topic{"T",
                    {},
                    {builderNode({builderPage("https://a.example/1", "one", ""),
                                  builderPage("https://a.example/2", "two", "said", unknown),
                                  builderPage("https://a.example/3", "three")}),
                     builderNode({})},
                    false,
                    std::nullopt};
    const auto built = import_map_builder::build(ImportPlan{"M", {topic}}, 1, {}, kBuildNow);
    const auto& pages = built.branches[0].siteNodes[0].pages;
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // The step of one second gives the pages distinct pin times in plan order: the third is
        // pinned two seconds after the build time.
        EXPECT_EQ(pages[k].pinnedAt, kBuildNow.addingSeconds(static_cast<double>(k)));
        EXPECT_FALSE(pages[k].loadOnStartupAt || pages[k].boundWebViewId || pages[k].tldrSummary);
    }
    // An empty text in the plan becomes no description at all, not an empty one.
    EXPECT_FALSE(pages[0].description);
    EXPECT_EQ(pages[1].description, "said");
    EXPECT_EQ(pages[1].title, "two");  // naming an unknown page: a new page of the plan's own
    EXPECT_TRUE(built.carried.empty());
    EXPECT_TRUE(built.branches[0].siteNodes[1].pages.empty());  // no placeholder page stays
}

TEST(ImportMapBuilder, MergingCopiesExistingPagesUnderFreshIdsAndListsThemInPlanOrder) {
    Page existing(*Url::parse("https://old.example/x"), "Old title", std::string("old words"),
                  Date::fromUnixSeconds(1000.0), Date::fromUnixSeconds(2000.0));
    existing.tldrSummary = "tldr";
    // These four fields, the startup time, both sort indexes and the bound web view, are filled in
    // so that the check on the copy can show they are left behind.
    existing.loadOnStartupAt = Date::fromUnixSeconds(3000.0);
    existing.pinSortIndex = 4;
    existing.startupSortIndex = 5;
    existing.boundWebViewId = Uuid::random();
    existing.heroImageURL = *Url::parse("https://old.example/hero.png");
    Page unpinned(*Url::parse("https://old.example/y"), "Unpinned");
    // Has to come before the table below is filled, because the table holds copies of the pages.
    existing.pinnedAt = Date::fromUnixSeconds(1500.0);
    const std::unordered_map<Uuid, Page> pages{{existing.id, existing}, {unpinned.id, unpinned}};

    // The plan gives other addresses and titles than the stored pages, so the checks can tell
    // which side won. The same existing page is named twice, in different nodes.
    PlanTopic topic{"T",
                    {},
                    {builderNode({builderPage("https://plan.example/", "plan title", "plan", existing.id)}),
                     builderNode({builderPage("https://u.example/", "u", std::nullopt, unpinned.id),
                                  builderPage("https://again.example/", "again", std::nullopt, existing.id)})},
                    false,
                    std::nullopt};
    const auto built = import_map_builder::build(ImportPlan{"M", {topic}}, 3, pages, kBuildNow);
    const auto& nodes = built.branches[0].siteNodes;
    const Page& copy = nodes[0].pages[0];
    EXPECT_NE(copy.id, existing.id);
    // For a page found in the table the stored address, title and description count, not those of
    // the plan.
    EXPECT_EQ(copy.url, existing.url);
    EXPECT_EQ(copy.title, "Old title");
    EXPECT_EQ(copy.description, "old words");
    EXPECT_EQ(copy.timestamp, existing.timestamp);
    EXPECT_EQ(copy.lastVisitedAt, existing.lastVisitedAt);
    EXPECT_EQ(copy.tldrSummary, "tldr");
    // The copy keeps its own pin time of 1500 and is not pinned anew at the build time.
    EXPECT_EQ(copy.pinnedAt, existing.pinnedAt);
    EXPECT_EQ(copy.heroImageURL, existing.heroImageURL);
    EXPECT_FALSE(copy.loadOnStartupAt || copy.pinSortIndex || copy.startupSortIndex || copy.boundWebViewId);
    EXPECT_FALSE(nodes[1].pages[0].pinnedAt);  // an unpinned page stays unpinned

    // One entry for each copy, holding the old page id, the new page id and the id of the node it
    // landed in. A page named twice is therefore listed twice.
    const std::vector<ImportBuild::Carried> expected{{existing.id, copy.id, nodes[0].id},
                                                     {unpinned.id, nodes[1].pages[0].id, nodes[1].id},
                                                     {existing.id, nodes[1].pages[1].id, nodes[1].id}};
    EXPECT_EQ(built.carried, expected);
    const auto mapping = built.pageIdMapping();
    // A mapping can hold one target for each old id, so the three entries shrink to two and the
    // last copy in plan order wins.
    EXPECT_EQ(mapping.at(existing.id), nodes[1].pages[1].id);  // the later copy
    EXPECT_EQ(mapping.size(), 2u);
}

}  // namespace
}  // namespace ombrel
