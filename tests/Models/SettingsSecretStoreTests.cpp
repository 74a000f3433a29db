#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(PlatformSettingsSecretStore, KeysSurviveARestartInTheEncryptedStoreAndNeverInTheClear) {
    test::TempDir dir;
    auto files = std::make_shared<platform::EncryptedFileSecretStore>(dir / "secrets.bin", dir / "key.bin");
    PlatformSettingsSecretStore secrets(files);
    platform::DefaultsStore defaults(dir / "defaults.json");
    defaults.set("settings.api.openaiKey", "sk-open-clear-text");
    test::LogCapture log;
    {
        SettingsManager settings(defaults, secrets, [] { return std::nullopt; });
        EXPECT_EQ(settings.openaiAPIKey.get(), "sk-open-clear-text");
        settings.anthropicAPIKeyOverride = "sk-ant-typed";
    }
    EXPECT_FALSE(defaults.contains("settings.api.openaiKey"));
    for (const auto& file : {dir / "defaults.json", dir / "secrets.bin", dir / "key.bin"}) {
        const auto bytes = platform::readFile(file).value_or("");
        EXPECT_EQ(bytes.find("sk-"), std::string::npos) << file;
    }
    {
        SettingsManager settings(defaults, secrets, [] { return std::nullopt; });
        EXPECT_EQ(settings.openaiAPIKey.get(), "sk-open-clear-text");
        EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), "sk-ant-typed");
        settings.anthropicAPIKeyOverride = "";  // cleared: reads back empty
    }
    EXPECT_EQ(secrets.read(SettingsManager::kAnthropicKeyAccount), "");
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("sk-"), std::string::npos) << line;
}
