// The share service's public links point where the Sharing settings say (https only),
// and every place that makes or recognises such a link reads the same setting.

#include "App/IncomingLinks.h"
#include "App/MCP/MCPPermissionPromptText.h"
#include "Models/SettingsManagerTestSupport.h"
#include "Platform/DefaultsStore.h"
#include "Sharing/ShareLinks.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

class ShareLinksTest : public ::testing::Test {
protected:
    void SetUp() override { platform::DefaultsStore::setStandardForTesting(&defaults); }
    void TearDown() override { platform::DefaultsStore::setStandardForTesting(nullptr); }

    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
};

}  // namespace

TEST_F(ShareLinksTest, TheBaseIsTheSettingsHttpsAddressElseTheBuiltInOne) {
    struct Case {
        const char* setting;  // nullptr: unset
        const char* base;
    };
    const Case cases[] = {
        {nullptr, "https://share.ombrel.app"},
        {"https://links.example.org", "https://links.example.org"},
        {"https://links.example.org/any/path?q=1#f", "https://links.example.org"},
        {"https://links.example.org:8443/", "https://links.example.org:8443"},
        {"http://links.example.org", "https://share.ombrel.app"},
        {"https://ann:secret@links.example.org", "https://share.ombrel.app"},
        {"javascript:alert(1)", "https://share.ombrel.app"},
        {"file:///etc/passwd", "https://share.ombrel.app"},
        {"not an address", "https://share.ombrel.app"},
        {"", "https://share.ombrel.app"},
    };
    for (const auto& c : cases) {
        if (c.setting) defaults.set(sharing::kShareLinkBaseKey, std::string(c.setting));
        else defaults.remove(sharing::kShareLinkBaseKey);
        EXPECT_EQ(sharing::shareLinkBase(defaults).absoluteString(), c.base) << (c.setting ? c.setting : "(unset)");
    }
}

TEST_F(ShareLinksTest, LinksAreMadeRecognisedAndNamedOnTheSetHost) {
    defaults.set(sharing::kShareLinkBaseKey, std::string("https://links.example.org"));

    const auto opened = app::routeIncomingLink(*Url::parse("ombrel://share/Ab3_x"));
    EXPECT_EQ(opened.route, app::IncomingRoute::shareLink);
    ASSERT_TRUE(opened.url);
    EXPECT_EQ(opened.url->absoluteString(), "https://links.example.org/s/Ab3_x");
    EXPECT_EQ(app::routeIncomingLink(*Url::parse("https://links.example.org/s/Ab3_x")).route,
              app::IncomingRoute::shareLink);
    // Only https on that host: the same path elsewhere is an ordinary page.
    EXPECT_EQ(app::routeIncomingLink(*Url::parse("http://links.example.org/s/Ab3_x")).route,
              app::IncomingRoute::openUrl);
    EXPECT_EQ(app::routeIncomingLink(*Url::parse("https://other.example.org/s/Ab3_x")).route,
              app::IncomingRoute::openUrl);
    // The service's own hosts still open as shares.
    EXPECT_EQ(app::routeIncomingLink(*Url::parse("https://share.ombrel.app/s/Ab3_x")).route,
              app::IncomingRoute::shareLink);
    EXPECT_EQ(MCPPermissionPromptText::humanReadableAction("create_share_link"), "Upload a topic / map to links.example.org");

    defaults.remove(sharing::kShareLinkBaseKey);
    EXPECT_EQ(app::shareLinkForId("Ab3_x")->absoluteString(), "https://share.ombrel.app/s/Ab3_x");
    EXPECT_EQ(MCPPermissionPromptText::humanReadableAction("create_share_link"), "Upload a topic / map to share.ombrel.app");
}

TEST_F(ShareLinksTest, TheSettingsModelStoresTheBaseUnderTheKeyTheLinksRead) {
    test::MemorySecretStore secrets;
    SettingsManager settings(defaults, secrets, [] { return std::nullopt; });
    EXPECT_EQ(settings.shareLinkBaseURL.get(), "");
    settings.shareLinkBaseURL = std::string("https://links.example.org");
    EXPECT_EQ(sharing::shareLinkBase(defaults).absoluteString(), "https://links.example.org");
    settings.shareLinkBaseURL = std::string();
    EXPECT_FALSE(defaults.contains(sharing::kShareLinkBaseKey));
    EXPECT_EQ(sharing::shareLinkBase(defaults).absoluteString(), "https://share.ombrel.app");
}
