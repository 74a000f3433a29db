#include "App/HeldRecord.h"

#include "Models/SiteNode.h"
#include "Platform/Url.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ombrel;
using app::HeldRecord;

namespace {

SiteNode nodeAt(const char* address, const char* title) { return SiteNode({Page(*Url::parse(address), title)}); }

}  // namespace

// The holder reads like an optional and keeps its copy as it was made: a change of the
// record it was made from, or a later assignment to another holder, leaves it as it is.
TEST(HeldRecord, KeepsTheCopyItWasMadeWithLikeAnOptional) {
    HeldRecord<SiteNode> none;
    EXPECT_FALSE(none.has_value());
    EXPECT_FALSE(none);
    EXPECT_TRUE(none == std::nullopt);

    auto original = nodeAt("https://a.example/", "A");
    HeldRecord<SiteNode> held = original;
    original.pages.front().title = "changed afterwards";
    ASSERT_TRUE(held);
    EXPECT_EQ(held->pages.front().title, "A");
    EXPECT_EQ((*held).id, original.id);
    EXPECT_FALSE(held == std::nullopt);

    auto copy = held;
    held = nodeAt("https://b.example/", "B");
    EXPECT_EQ(copy->pages.front().title, "A") << "a copy keeps what it was given";
    EXPECT_EQ(held->pages.front().title, "B");

    held.reset();
    EXPECT_FALSE(held.has_value());
    EXPECT_TRUE(copy.has_value());

    const std::optional<SiteNode> fromOptional = nodeAt("https://c.example/", "C");
    HeldRecord<SiteNode> fromSome = fromOptional;
    HeldRecord<SiteNode> fromNone = std::optional<SiteNode>();
    EXPECT_EQ(fromSome->pages.front().title, "C");
    EXPECT_FALSE(fromNone);
}
