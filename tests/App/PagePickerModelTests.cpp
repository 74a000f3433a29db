#include "App/PagePickerModel.h"
#include "Models/SiteNode.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

SiteNode pickerNode(const std::vector<std::pair<std::string, std::string>>& pages) {
    std::vector<Page> made;
    for (const auto& [url, title] : pages) made.emplace_back(*Url::parse(url), title);
    return SiteNode(made);
}

std::vector<std::string> titles(const std::vector<app::PagePickerEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.title);
    return out;
}

const std::vector<std::pair<std::string, std::string>> kFivePages = {
    {"https://kites.example/stunt/rigging?q=delta#top", "Stunt Kites"},
    {"https://kites.example/deltas", "Delta wings"},
    {"https://kites.example/untitled", ""},
    {"https://kites.example/same", "Twin"},
    {"https://kites.example/same", "Twin"},
};

TEST(PagePickerModel, TheQueryMatchesTitlesOrElseAddressPathsCaseBlind) {
    const SiteNode node = pickerNode(kFivePages);
    ASSERT_TRUE(app::page_picker::showsSearch(node));
    const struct {
        const char* query;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {"Stunt Kites", "Delta wings", "Page", "Twin", "Twin"}},
        {"DELTA", {"Delta wings"}},             // the path's query string does not count
        {"rigging", {"Stunt Kites"}},           // the path alone
        {"pag", {"Page"}},                      // an untitled page is "Page"
        {"kites.example", {}},                  // never the host
        {"top", {}},                            // never the fragment
        {" wings", {"Delta wings"}},            // taken as typed
        {" kites", {"Stunt Kites"}},
        {" delta", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(titles(app::page_picker::filtered(node, c.query)), c.expected) << c.query;
    const auto all = app::page_picker::entries(node);
    EXPECT_NE(all[3].pageId, all[4].pageId) << "two pages of one address are two cards";
    EXPECT_EQ(all[0].id, all[0].pageId.toString());
}

// Below five live pages the search row goes away: a query left in it filters nothing.
TEST(PagePickerModel, AQueryTheUserCanNoLongerSeeFiltersNothing) {
    SiteNode node = pickerNode(kFivePages);
    EXPECT_EQ(titles(app::page_picker::filtered(node, "twin")), (std::vector<std::string>{"Twin", "Twin"}));
    node.removePage(node.pages[4].id);
    EXPECT_FALSE(app::page_picker::showsSearch(node));
    EXPECT_EQ(app::page_picker::filtered(node, "twin").size(), 4u);
    EXPECT_EQ(app::page_picker::countText(node.activePages().size()), "4 pages");
    EXPECT_EQ(app::page_picker::entries(SiteNode(std::vector<Page>{})).size(), 0u);
}

// What the picker draws comes from the listing: the site's host, the live page count,
// the search row from five live pages on, and the same filtering as on the site node.
TEST(PagePickerModel, TheListingCarriesWhatThePickerShowsOfTheSiteNode) {
    SiteNode node = pickerNode(kFivePages);
    auto listing = app::page_picker::listing(node);
    EXPECT_EQ(listing.entries, app::page_picker::entries(node));
    EXPECT_EQ(listing.host, "kites.example");
    EXPECT_EQ(listing.countText, "5 pages");
    EXPECT_TRUE(listing.showsSearch);
    EXPECT_EQ(titles(app::page_picker::filtered(listing, "twin")), (std::vector<std::string>{"Twin", "Twin"}));

    node.removePage(node.pages[4].id);
    listing = app::page_picker::listing(node);
    EXPECT_EQ(listing.countText, "4 pages") << "a removed page is no longer counted";
    EXPECT_FALSE(listing.showsSearch);
    EXPECT_EQ(app::page_picker::filtered(listing, "twin").size(), 4u) << "a query left over filters nothing";

    const auto file = app::page_picker::listing(pickerNode({{"file:///tmp/notes.html", "Notes"}}));
    EXPECT_EQ(file.host, "") << "a file has no host to show";
}

}  // namespace
}  // namespace ombrel::test
