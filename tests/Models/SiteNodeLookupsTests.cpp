#include "Models/SiteNodeLookups.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::test {
namespace {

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

}  // namespace
}  // namespace ombrel::test
