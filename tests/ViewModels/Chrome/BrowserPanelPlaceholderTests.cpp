#include "ViewModels/Chrome/BrowserPanelPlaceholder.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

SiteNode nodeAt(const std::string& url) { return SiteNode({Page(*Url::parse(url), "Page")}); }

}  // namespace

TEST(BrowserPanelPlaceholder, GoesUpOnlyWithNothingOnShowAndComesDownOnlyWhileItIsShown) {
    Published<std::optional<SiteNode>> current;
    BrowserPanelPlaceholder placeholder(current);
    EXPECT_FALSE(placeholder.isShowing());

    placeholder.show();
    ASSERT_TRUE(current.get());
    EXPECT_EQ(current.get()->url().absoluteString(), "about:blank");
    EXPECT_TRUE(placeholder.isShowing());
    const Uuid first = current.get()->id;
    placeholder.show();
    EXPECT_EQ(current.get()->id, first) << "a placeholder on show stays the one";
    placeholder.clear();
    EXPECT_FALSE(current.get());
    EXPECT_FALSE(placeholder.isShowing());

    // A page the user opened meanwhile, at about:blank or elsewhere, is no placeholder.
    for (const char* url : {"about:blank", "https://page.test/"}) {
        SCOPED_TRACE(url);
        placeholder.show();
        const SiteNode opened = nodeAt(url);
        current = opened;
        EXPECT_FALSE(placeholder.isShowing());
        placeholder.clear();
        ASSERT_TRUE(current.get());
        EXPECT_EQ(current.get()->id, opened.id);
        // With a page on show nothing goes up.
        placeholder.show();
        EXPECT_EQ(current.get()->id, opened.id);
        EXPECT_FALSE(placeholder.isShowing());
        current = std::nullopt;
    }

    // Once taken down it is forgotten: the same node put back is not taken down again.
    placeholder.show();
    const SiteNode shown = *current.get();
    placeholder.clear();
    current = shown;
    EXPECT_FALSE(placeholder.isShowing());
    placeholder.clear();
    EXPECT_TRUE(current.get());
}
