/*
 * Pins down how Facebook click parameters are removed from an address, which content-blocking
 * rules are built as JSON, and how CSS selectors are escaped into a banner-hiding script. The
 * functions are called directly on fixed inputs, with no web view and no state shared between the
 * tests.
 */
#include "Services/Webviews/FacebookTrackingBlocker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;

TEST(FacebookTrackingBlocker, StripsOnlyTheClickIdentifiers) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    // An empty out means that nothing had to go, so no address is returned. Removing the sole
    // parameter takes the question mark with it, while a fragment and the percent-encoding of
    // other parameters stay.
    const std::vector<Case> cases = {
        {"https://shop.example/item?fbclid=IwAR123", "https://shop.example/item"},
        {"https://shop.example/item?id=4&fbclid=x#top", "https://shop.example/item?id=4#top"},
        {"https://shop.example/?fb_source=a&q=%20b&fb_ref=c&fb_action_ids=1&fb_action_types=2", "https://shop.example/?q=%20b"},
        {"https://shop.example/item?FBCLID=x", std::nullopt},
        {"https://shop.example/item?id=4", std::nullopt},
        {"https://shop.example/item", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto result = FacebookTrackingBlocker::strippedURL(*Url::parse(c.in));
        // An assert, since a mismatch would let the code below dereference an empty c.out.
        ASSERT_EQ(result.has_value(), c.out.has_value());
        if (result) {
            EXPECT_EQ(result->absoluteString(), *c.out);
        }
    }
}

TEST(FacebookTrackingBlocker, RulesBlockSubResourcesOfTrackerHostsOutsideTheirOwnersSites) {
    const auto rules = nlohmann::json::parse(FacebookTrackingBlocker::buildRulesJSON());
    // The count must hold before rules[0] and rules[8] are read, as indexing a const JSON array
    // past its end is undefined.
    ASSERT_EQ(rules.size(), 9u);
    EXPECT_EQ(FacebookTrackingBlocker::firstPartyDomains().size(), 13u);
    const auto& first = rules[0];
    EXPECT_EQ(first["trigger"]["url-filter"], "https?://([a-z0-9-]+\\.)*connect\\.facebook\\.net");
    EXPECT_EQ(first["trigger"]["resource-type"], nlohmann::json({"script", "image", "raw", "fetch"}));
    EXPECT_EQ(first["trigger"]["unless-domain"].size(), 13u);
    EXPECT_EQ(first["action"]["type"], "block");
    EXPECT_EQ(rules[8]["trigger"]["url-filter"], "https?://([a-z0-9-]+\\.)*facebook\\.com\\/plugins");
}

TEST(BannerRemovalService, TheScriptSurvivesBackQuotesAndBackslashes) {
    const auto script = BannerRemovalService::buildInjectionScript({"a[title=\"`x`\"]", "b\\:c", "d${e}"});
    // Selectors land in a JavaScript template literal, where a back quote would end the text and
    // ${ would start an expression, so both gain a backslash.
    EXPECT_NE(script.find("a[title=\"\\`x\\`\"]"), std::string::npos);
    EXPECT_NE(script.find("b\\\\:c"), std::string::npos);
    EXPECT_NE(script.find("d\\${e}"), std::string::npos);
    EXPECT_EQ(BannerRemovalService::adSelectors().size(), 24u);
    EXPECT_NE(BannerRemovalService::injectionScript().find("__ombrel_banner_hide"), std::string::npos);
}
