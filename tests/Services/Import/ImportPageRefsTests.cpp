/*
 * Checks the helpers of ImportPageRefs that prepare imported pages for clustering and turn the
 * results back into plan parts. They choose the text a page is embedded by, scale vectors to unit
 * length, gather pages into site nodes by domain and read page indices out of a cluster tree. The
 * tests call them as plain functions with small inputs and share no state.
 */
#include "Services/Import/ImportPageRefs.h"

#include "Support/TestUrl.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace import_page_refs_tests {

using Node = HierarchicalClusterer::ClusterNode;

// The domain is given apart from the address, so a test can make the two differ.
PageRef ref(const std::string& address, std::string title, std::optional<std::string> description,
            std::string domain) {
    return PageRef{PlanPage{test::url(address), std::move(title), std::move(description), std::nullopt},
                   std::move(domain)};
}

TEST(ImportPageRefs, APageIsEmbeddedByWhereItsSignInLeadsItsTitleOrItsSite) {
    struct Case {
        PageRef page;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A sign-in link: the target's site label and up to four path words of letters.
        {ref("https://accounts.example.com/login?continue=https://www.github.com/settings/tokens/new-1/x9/deep/keys/more/last",
             "Sign in", std::nullopt, "accounts.example.com"),
         "github settings tokens deep keys"},
        {ref("https://sso.example.com/?next=https://docs.google.com/", "Sign in", std::nullopt, "sso.example.com"),
         "google"},
        // A label of two characters or fewer: the link's own title and description.
        {ref("https://sso.example.com/?next=https://x.io/a/bc", " Sign in ", " to X ", "sso.example.com"),
         "Sign in to X"},
        {ref("https://shop.example.com/p", "Boots", std::nullopt, "shop.example.com"), "Boots"},
        {ref("https://shop.example.com/p", "", "Walking boots", "shop.example.com"), "Walking boots"},
        // Title and description of 2 characters or fewer: the site's label.
        {ref("https://news.bbc.co.uk/", "Hi", std::nullopt, "news.bbc.co.uk"), "bbc"},
        {ref("https://intranet/", " ", "", "Intranet"), "intranet"},
        {ref("https://x.example/", "", std::nullopt, ""), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ImportPageRefs::pageText(c.page), c.expected) << c.page.page.url.absoluteString();
}

TEST(ImportPageRefs, NormalizeScalesToUnitLengthAndLeavesZeroVectorsAlone) {
    EXPECT_EQ(ImportPageRefs::normalize({}), std::vector<float>{});
    // A zero vector has length 0, and dividing by it would give NaN; it comes back as it was.
    EXPECT_EQ(ImportPageRefs::normalize({0, 0, 0}), (std::vector<float>{0, 0, 0}));
    // The length is 5, the root of 9 + 16, so the parts become 3/5 and 4/5.
    EXPECT_EQ(ImportPageRefs::normalize({3, 4}), (std::vector<float>{0.6f, 0.8f}));
}

TEST(ImportPageRefs, GroupByDomainMakesOneSiteNodePerExactDomainInFirstSeenOrder) {
    EXPECT_TRUE(ImportPageRefs::groupByDomain({}).empty());
    const auto a1 = ref("https://a.com/1", "A1", std::nullopt, "a.com");
    const auto b1 = ref("https://b.com/1", "B1", std::nullopt, "b.com");
    // Same address as a1 under another title: grouping does not remove duplicates, so both pages
    // end up in the a.com node.
    const auto a2 = ref("https://a.com/1", "A1 again", std::nullopt, "a.com");
    const auto upper = ref("https://A.com/2", "A2", std::nullopt, "A.com");
    const auto nodes = ImportPageRefs::groupByDomain({a1, b1, a2, upper});
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], (PlanSiteNode{"a.com", {a1.page, a2.page}, std::nullopt}));
    EXPECT_EQ(nodes[1], (PlanSiteNode{"b.com", {b1.page}, std::nullopt}));
    // Domains are compared with their case, so "A.com" gets a node of its own.
    EXPECT_EQ(nodes[2], (PlanSiteNode{"A.com", {upper.page}, std::nullopt}));
}

TEST(ImportPageRefs, LeavesAreReadDepthFirst) {
    const std::vector<Node> nodes = {Node::leaf({0, 1}), Node::group({Node::leaf({4}), Node::leaf({2, 3})}),
                                     Node::leaf({})};
    // The order inside a leaf and between leaves is kept and not sorted, so 4 comes before 2.
    EXPECT_EQ(ImportPageRefs::leafIndices(nodes), (std::vector<std::size_t>{0, 1, 4, 2, 3}));
    // The empty leaf adds no index above but still yields an empty group here, so the groups match
    // the leaves one for one.
    EXPECT_EQ(ImportPageRefs::leafGroups(nodes),
              (std::vector<std::vector<std::size_t>>{{0, 1}, {4}, {2, 3}, {}}));
}

}  // namespace import_page_refs_tests
}  // namespace ombrel
