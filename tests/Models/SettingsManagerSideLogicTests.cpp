#include "Models/SettingsManagerTestSupport.h"
#include "Platform/DataFolders.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace ombrel;
using ombrel::test::SettingsManagerTest;
namespace fs = std::filesystem;

TEST_F(SettingsManagerTest, ClearKeysInTheDefaultsMoveToSecureStorage) {
    defaults.set("settings.anthropicAPIKeyOverride", "sk-ant-old");
    defaults.set("settings.api.anthropicKeyOverride", "");
    defaults.set("settings.api.openaiKey", "sk-open-old");
    test::LogCapture log;
    {
        auto s = open();
        EXPECT_EQ(s->anthropicAPIKeyOverride.get(), "sk-ant-old");
        EXPECT_EQ(s->openaiAPIKey.get(), "sk-open-old");
    }
    EXPECT_EQ(secrets.items["anthropic-api-key"], "sk-ant-old");
    EXPECT_EQ(secrets.items["openai-api-key"], "sk-open-old");
    for (const char* key : {"settings.anthropicAPIKeyOverride", "settings.api.anthropicKeyOverride", "settings.api.openaiKey"})
        EXPECT_FALSE(defaults.contains(key)) << key;
    defaults.flush();
    const auto file = platform::readFile(defaults.file());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("sk-"), std::string::npos);

    // The next start reads secure storage; nothing is posted for the keys at start-up.
    PostCounter keys(notifications::anthropicAPIKeyChanged);
    auto again = open();
    EXPECT_EQ(again->anthropicAPIKeyOverride.get(), "sk-ant-old");
    EXPECT_EQ(keys.count, 0);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("sk-"), std::string::npos) << line;
}

TEST_F(SettingsManagerTest, RefusedSecureStorageKeepsTheOldKeyAndLogsNoKeyText) {
    defaults.set("settings.api.openaiKey", "sk-open-old");
    secrets.refuse = true;
    test::LogCapture log;
    auto s = open();
    EXPECT_EQ(s->openaiAPIKey.get(), "sk-open-old");
    EXPECT_EQ(defaults.stringValue("settings.api.openaiKey"), "sk-open-old");  // nothing lost
    s->anthropicAPIKeyOverride = "sk-ant-new";
    EXPECT_EQ(s->anthropicAPIKeyOverride.get(), "sk-ant-new");
    EXPECT_FALSE(defaults.snapshot().dump().find("sk-ant-new") != std::string::npos);
    EXPECT_TRUE(log.contains("secure storage"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("sk-"), std::string::npos) << line;
}

TEST_F(SettingsManagerTest, SecureStorageWinsOverLeftoverClearCopies) {
    secrets.items["anthropic-api-key"] = "sk-kept";
    defaults.set("settings.api.anthropicKeyOverride", "sk-stale");
    auto s = open();
    EXPECT_EQ(s->anthropicAPIKeyOverride.get(), "sk-kept");
    EXPECT_FALSE(defaults.contains("settings.api.anthropicKeyOverride"));
}

TEST_F(SettingsManagerTest, EffectiveAnthropicKeyPrefersTheEnteredKey) {
    struct Case {
        std::string entered;
        std::optional<std::string> developer;
        std::string expected;
    };
    const Case cases[] = {
        {"", "sk-env", "sk-env"},
        {" ", "sk-env", " "},
        {"sk-entered", "sk-env", "sk-entered"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        secrets.items.clear();
        if (!c.entered.empty()) secrets.items["anthropic-api-key"] = c.entered;
        auto s = open(c.developer);
        EXPECT_EQ(s->effectiveAnthropicAPIKey(), c.expected) << "entered '" << c.entered << "'";
    }
}

TEST_F(SettingsManagerTest, PasskeyBannerRisesAtMostOncePerDay) {
    auto s = open();
    const Date t0 = Date::fromUnixSeconds(1'800'000'000.0);
    s->notePasskeyGremlinDetected(500.0, t0);
    EXPECT_FALSE(s->showPasskeyRestartBanner.get());
    EXPECT_FALSE(defaults.contains("webauthn.gremlinBannerShownAt"));
    s->notePasskeyGremlinDetected(std::nan(""), t0);
    EXPECT_FALSE(s->showPasskeyRestartBanner.get());

    s->notePasskeyGremlinDetected(499.9, t0);
    EXPECT_TRUE(s->showPasskeyRestartBanner.get());
    s->showPasskeyRestartBanner = false;

    s->notePasskeyGremlinDetected(10, t0.addingSeconds(86'400.0));
    EXPECT_FALSE(s->showPasskeyRestartBanner.get());

    // Across a restart, counted from the moment it was last raised.
    auto again = open();
    again->notePasskeyGremlinDetected(10, t0.addingSeconds(86'400.5));
    EXPECT_TRUE(again->showPasskeyRestartBanner.get());
    again->notePasskeyGremlinDetected(10, t0.addingSeconds(86'400.0 * 2));
    auto third = open();
    third->notePasskeyGremlinDetected(10, t0.addingSeconds(86'400.0 * 2));
    EXPECT_FALSE(third->showPasskeyRestartBanner.get());

    defaults.set("webauthn.gremlinBannerShownAt", 42);  // not a date
    third->notePasskeyGremlinDetected(10, t0.addingSeconds(86'400.0 * 2));
    EXPECT_TRUE(third->showPasskeyRestartBanner.get());
}

TEST_F(SettingsManagerTest, DownloadFolderComesFromTheBookmarkThenThePathThenDownloads) {
    const fs::path picked = dir / "picked";
    fs::create_directories(picked);
    {
        auto s = open();
        EXPECT_EQ(s->downloadLocation.get(), SettingsManager::defaultDownloadLocation());
        test::LogCapture log;
        s->downloadLocation = picked;
        EXPECT_TRUE(defaults.contains("settings.downloads.locationBookmark"));
        EXPECT_EQ(defaults.stringValue("settings.downloads.location"), picked.string());
    }
    {
        // The bookmark leads to the folder even where the stored path does not.
        defaults.set("settings.downloads.location", (dir / "elsewhere").string());
        test::LogCapture log;
        auto s = open();
        EXPECT_EQ(s->downloadLocation.get(), picked);
        defaults.set("settings.downloads.location", picked.string());
    }
    // The folder replaced by another under the same path: the bookmark is stale and
    // the stored path is used.
    fs::create_directories(dir / "other");
    fs::remove(picked);
    fs::rename(dir / "other", picked);
    {
        test::LogCapture log;
        auto s = open();
        EXPECT_EQ(s->downloadLocation.get(), picked);
        EXPECT_TRUE(defaults.contains("settings.downloads.locationBookmark"));  // stays stored
    }
    {
        // It is the stored path that is used: the stale bookmark leads nowhere.
        defaults.set("settings.downloads.location", (dir / "stored").string());
        test::LogCapture log;
        EXPECT_EQ(open()->downloadLocation.get(), dir / "stored");
        defaults.set("settings.downloads.location", picked.string());
    }
    // A folder for which no bookmark can be made still has its path stored.
    {
        auto s = open();
        const auto bookmark = defaults.value("settings.downloads.locationBookmark");
        test::LogCapture log;
        s->downloadLocation = dir / "missing";
        EXPECT_EQ(defaults.stringValue("settings.downloads.location"), (dir / "missing").string());
        EXPECT_EQ(defaults.value("settings.downloads.locationBookmark"), bookmark);
    }
}
