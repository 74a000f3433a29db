#include "App/PageTroughModel.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

Page made(const std::string& url, double visited, std::optional<double> pinned = std::nullopt) {
    Page p(*Url::parse(url), url, std::nullopt, Date::fromUnixSeconds(1.7e9), Date::fromUnixSeconds(1.7e9 + visited));
    if (pinned) p.pinnedAt = Date::fromUnixSeconds(1.7e9 + *pinned);
    return p;
}

TEST(PageTroughModel, PinsComeFirstInPinOrderThenTheOtherPagesNewestVisitFirst) {
    SiteNode node({made("https://a.example/old", 1), made("https://a.example/pin2", 9, 5),
                   made("https://a.example/new", 7), made("https://a.example/pin1", 2, 3),
                   made("https://a.example/closed", 99)});
    node.removePage(node.pages[4].id);
    const auto entries = app::troughEntries(node, node.pages[2].id);
    std::vector<std::string> order;
    for (const auto& e : entries) order.push_back(e.page.url.absoluteString() + (e.isPinned ? "*" : "") +
                                                  (e.isActive ? "!" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"https://a.example/pin1*", "https://a.example/pin2*",
                                               "https://a.example/new!", "https://a.example/old"}));
}

TEST(PageTroughModel, TheHeaderNamesTheSiteByItsHost) {
    EXPECT_EQ(app::siteHeaderTitle(SiteNode({made("https://www.kites.example/a", 0)})), "kites.example");
    EXPECT_EQ(app::siteHeaderTitle(SiteNode({made("http://127.0.0.1:8080/", 0)})), "127.0.0.1");
    EXPECT_EQ(app::siteHeaderTitle(SiteNode({made("file:///home/notes.html", 0)})), "file:///home/notes.html");
}

}  // namespace
}  // namespace ombrel::test
