#include "App/Autofill/PasskeyRestartNotice.h"

#include "Models/SettingsManagerTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::test {
namespace {

// The notice follows the settings' flag: raised by a passkey request refused at once,
// taken down by its answer, each change reported until the connection is cut.
TEST_F(SettingsManagerTest, PasskeyNoticeFollowsTheSettingsAndItsAnswerTakesItDown) {
    auto settings = open();
    const app::PasskeyRestartNotice notice(*settings);
    std::vector<bool> seen;
    auto connection = notice.observe([&](bool shown) { seen.push_back(shown); });
    EXPECT_FALSE(notice.shown());

    settings->notePasskeyGremlinDetected(10, Date::fromUnixSeconds(1'800'000'000.0));
    EXPECT_TRUE(notice.shown());
    notice.dismiss();
    EXPECT_FALSE(notice.shown());
    EXPECT_FALSE(settings->showPasskeyRestartBanner.get());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    connection.disconnect();
    settings->showPasskeyRestartBanner = true;
    EXPECT_TRUE(notice.shown());
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace ombrel::test
