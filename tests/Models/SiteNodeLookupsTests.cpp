#include "Models/SiteNodeLookups.h"

#include "Models/MindmapGraph.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::test {
namespace {

// The graph posts to the main scheduler; the fixture gives it one and takes it back even
// when a test stops at a failed assertion.
using SiteNodeLookupsOnTheMainScheduler = MainSchedulerTest;

Page boundPage(const std::string& path, const Uuid& webViewId, bool closed) {
    Page page(*Url::parse("https://bound.example/" + path), path, std::nullopt, Date::now(), Date::now());
    page.boundWebViewId = webViewId;
    if (closed) page.deletedAt = Date::now();
    return page;
}

// A web view's page is the first live one bound to it: a closed page still naming the
// view, and a page of another view, are passed over.
TEST(SiteNodeLookups, AWebViewsPageIsTheFirstLivePageBoundToIt) {
    const Uuid view = Uuid::random();
    const Uuid other = Uuid::random();
    SiteNode node;
    node.pages = {boundPage("closed", view, true), boundPage("other", other, false), boundPage("open", view, false),
                  boundPage("later", view, false)};
    const auto found = site_node_lookups::livePageBoundTo(node, view);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, node.pages[2].id);
    EXPECT_EQ(site_node_lookups::livePageBoundTo(node, other)->id, node.pages[1].id);
    EXPECT_FALSE(site_node_lookups::livePageBoundTo(node, Uuid::random()));
}

// A visit brings back the first deleted site node with its id: a live one in a closed
// topic stands first and is passed over.
TEST_F(SiteNodeLookupsOnTheMainScheduler, TheDeletedSiteNodeAVisitBringsBackIsTheFirstDeletedOne) {
    const Uuid id = Uuid::random();
    const auto topicWith = [&](bool closed, bool nodeDeleted) {
        Branch topic("Topic", 1, 0, 0.0);
        SiteNode node;
        node.id = id;
        if (nodeDeleted) node.deletedAt = Date::now();
        topic.siteNodes = {SiteNode(), node};
        if (closed) topic.deletedAt = Date::now();
        return topic;
    };
    {
        MindmapGraph graph;
        graph.setBranches({topicWith(true, false), topicWith(false, true), topicWith(true, true)});
        const auto found = site_node_lookups::findDeletedSiteNode(graph, id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->branchIndex, 1u);
        EXPECT_EQ(found->siteNodeIndex, 1u);
        EXPECT_TRUE(found->siteNode.deletedAt);
        EXPECT_FALSE(site_node_lookups::findDeletedSiteNode(graph, Uuid::random()));
    }
}

// The lookups by id in a map that may not be loaded give what the map's own give, and
// nothing without a map.
TEST_F(SiteNodeLookupsOnTheMainScheduler, ALookupByIdWithoutAMapFindsNothing) {
    {
        Branch topic("Topic", 1, 0, 0.0);
        SiteNode live, gone;
        live.id = Uuid::random();
        gone.id = Uuid::random();
        gone.deletedAt = Date::now();
        topic.siteNodes = {live, gone};
        MindmapGraph graph;
        graph.setBranches({topic});
        const GraphContents* loaded = &graph;
        const GraphContents* none = nullptr;
        struct Case {
            Uuid id;
            bool live;
            bool anyState;
        };
        const Case cases[] = {{live.id, true, true}, {gone.id, false, true}, {Uuid::random(), false, false}};
        for (const auto& c : cases) {
            EXPECT_EQ(site_node_lookups::findSiteNodeById(loaded, c.id).has_value(), c.live);
            EXPECT_EQ(site_node_lookups::findSiteNodeByIdIncludingDeleted(loaded, c.id).has_value(), c.anyState);
            EXPECT_FALSE(site_node_lookups::findSiteNodeById(none, c.id));
            EXPECT_FALSE(site_node_lookups::findSiteNodeByIdIncludingDeleted(none, c.id));
        }
    }
}

}  // namespace
}  // namespace ombrel::test
