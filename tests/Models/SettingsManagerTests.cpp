#include "Models/SettingsManagerTestSupport.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NotificationCenter.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace ombrel;
using ombrel::test::SettingsManagerTest;
namespace fs = std::filesystem;

namespace {

const char* const kTrueDefaultKeys[] = {
    "settings.privacy.autoCookieRejection",   "settings.privacy.blockFacebookTracking",
    "settings.privacy.removeBanners",         "settings.autofill.passwords",
    "settings.autofill.creditCards",          "settings.autofill.addresses",
    "settings.autofill.offerToSavePasswords", "settings.autofill.offerToSaveCreditCards",
    "settings.mindmap.topicAgingEnabled",     "settings.assist.packUpAfterReorg",
};

}  // namespace

TEST_F(SettingsManagerTest, EmptyDefaultsGiveEveryDefaultAndWriteOnlyTheTrueBooleans) {
    auto s = open();
    EXPECT_EQ(s->defaultSearchProvider.get(), SearchProvider::google);
    EXPECT_EQ(s->mcpPromptThreshold.get(), MCPPromptThreshold::destructive);
    EXPECT_EQ(s->siteNodeDisplayMode.get(), SiteNodeDisplayMode::mosaic);
    EXPECT_EQ(s->aiBackend.get(), AIBackendChoice::onDevice);
    EXPECT_EQ(s->migrationWizardState.get(), MigrationWizardState::notSeen);
    EXPECT_EQ(s->externalLinkDestination.get(), ExternalLinkMapDestination::currentMap);
    EXPECT_EQ(s->mindmapLayoutType.get(), MindmapLayoutType::compact);
    EXPECT_EQ(s->branchWidth.get(), BranchWidthOption::medium);
    EXPECT_EQ(s->websiteBoxSize.get(), WebsiteBoxSizeOption::large);
    EXPECT_DOUBLE_EQ(s->splitRatio.get(), 0.4);
    EXPECT_EQ(s->unpinnedTopicCap.get(), 10);
    EXPECT_EQ(s->modelFallbackNotice.get(), std::nullopt);
    EXPECT_EQ(s->lastDismissedModelFallbackNotice.get(), "");
    EXPECT_EQ(s->anthropicAPIKeyOverride.get(), "");
    EXPECT_EQ(s->openaiAPIKey.get(), "");
    EXPECT_EQ(s->downloadLocation.get(), SettingsManager::defaultDownloadLocation());

    const std::pair<const char*, platform::Observable<bool>*> booleans[] = {
        {"searchDeletedPages", &s->searchDeletedPages},
        {"autoCookieRejection", &s->autoCookieRejection},
        {"advancedCookieRejection", &s->advancedCookieRejection},
        {"blockFacebookTracking", &s->blockFacebookTracking},
        {"removeBanners", &s->removeBanners},
        {"limitAIPageData", &s->limitAIPageData},
        {"mcpServerEnabled", &s->mcpServerEnabled},
        {"agentChatPanelVisible", &s->agentChatPanelVisible},
        {"autofillPasswords", &s->autofillPasswords},
        {"autofillCreditCards", &s->autofillCreditCards},
        {"autofillAddresses", &s->autofillAddresses},
        {"offerToSavePasswords", &s->offerToSavePasswords},
        {"offerToSaveCreditCards", &s->offerToSaveCreditCards},
        {"pageViewerHidden", &s->pageViewerHidden},
        {"troughVisible", &s->troughVisible},
        {"useListViewMode", &s->useListViewMode},
        {"hasSeenTroughTutorial", &s->hasSeenTroughTutorial},
        {"hasSeenPinTutorial", &s->hasSeenPinTutorial},
        {"hasSeenFullscreenSnapTutorial", &s->hasSeenFullscreenSnapTutorial},
        {"hasSeenFullscreenGripTutorial", &s->hasSeenFullscreenGripTutorial},
        {"hasSeenOpenInNewWindowPinTutorial", &s->hasSeenOpenInNewWindowPinTutorial},
        {"hasSeenStackViewSwitchTip", &s->hasSeenStackViewSwitchTip},
        {"showPasskeyRestartBanner", &s->showPasskeyRestartBanner},
        {"hasCompletedAISetup", &s->hasCompletedAISetup},
        {"migrationResumeOnLaunch", &s->migrationResumeOnLaunch},
        {"topicAgingEnabled", &s->topicAgingEnabled},
        {"assistPackUpAfterReorg", &s->assistPackUpAfterReorg},
    };
    const std::set<std::string> trueOnes = {"autoCookieRejection",    "blockFacebookTracking",  "removeBanners",
                                            "autofillPasswords",      "autofillCreditCards",    "autofillAddresses",
                                            "offerToSavePasswords",   "offerToSaveCreditCards", "topicAgingEnabled",
                                            "assistPackUpAfterReorg"};
    for (const auto& [name, property] : booleans) EXPECT_EQ(property->get(), trueOnes.count(name) == 1) << name;

    // Only the true-default booleans were written.
    auto written = defaults.snapshot();
    EXPECT_EQ(written.size(), std::size(kTrueDefaultKeys)) << written.dump();
    for (const char* key : kTrueDefaultKeys) EXPECT_EQ(written.value(key, false), true) << key;
    EXPECT_TRUE(secrets.items.empty());
}

TEST_F(SettingsManagerTest, StoredValuesFollowTheReadingRules) {
    struct Case {
        const char* key;
        nlohmann::json stored;
        std::function<std::string(SettingsManager&)> read;
        std::string expected;
    };
    const auto str = [](auto view) { return std::string(view); };
    const auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
    const Case cases[] = {
        {"settings.search.defaultProvider", "bing", [&](auto& s) { return str(searchProviderRaw(s.defaultSearchProvider)); }, "bing"},
        {"settings.search.defaultProvider", "Bing", [&](auto& s) { return str(searchProviderRaw(s.defaultSearchProvider)); }, "google"},
        {"settings.mindmap.branchWidth", "Thin", [&](auto& s) { return str(branchWidthOptionRaw(s.branchWidth)); }, "medium"},
        {"settings.mindmap.branchWidth", "fat", [&](auto& s) { return str(branchWidthOptionRaw(s.branchWidth)); }, "fat"},
        {"mcpPromptThreshold", "All", [&](auto& s) { return str(mcpPromptThresholdRaw(s.mcpPromptThreshold)); }, "destructive"},
        {"mcpPromptThreshold", "never", [&](auto& s) { return str(mcpPromptThresholdRaw(s.mcpPromptThreshold)); }, "never"},
        {"settings.display.siteNodeDisplayMode", "thumbstack", [&](auto& s) { return str(siteNodeDisplayModeRaw(s.siteNodeDisplayMode)); }, "thumbstack"},
        {"settings.display.siteNodeDisplayMode", "stack", [&](auto& s) { return str(siteNodeDisplayModeRaw(s.siteNodeDisplayMode)); }, "mosaic"},
        {"settings.ai.backend", "claude", [&](auto& s) { return str(aiBackendChoiceRaw(s.aiBackend)); }, "claude"},
        {"settings.ai.backend", 3, [&](auto& s) { return str(aiBackendChoiceRaw(s.aiBackend)); }, "appleIntelligence"},
        {"settings.migration.state", "deferred", [&](auto& s) { return str(migrationWizardStateRaw(s.migrationWizardState)); }, "deferred"},
        {"settings.migration.state", "done", [&](auto& s) { return str(migrationWizardStateRaw(s.migrationWizardState)); }, "notSeen"},
        {"settings.browser.externalLinkDestination", "default", [&](auto& s) { return str(externalLinkMapDestinationRaw(s.externalLinkDestination)); }, "default"},
        {"settings.browser.externalLinkDestination", "Default", [&](auto& s) { return str(externalLinkMapDestinationRaw(s.externalLinkDestination)); }, "current"},
        {"settings.mindmap.layoutType", "radial", [&](auto& s) { return str(mindmapLayoutTypeRaw(s.mindmapLayoutType)); }, "radial"},
        {"settings.mindmap.layoutType", "tree", [&](auto& s) { return str(mindmapLayoutTypeRaw(s.mindmapLayoutType)); }, "compact"},
        {"settings.mindmap.websiteBoxSize", "small", [&](auto& s) { return str(websiteBoxSizeOptionRaw(s.websiteBoxSize)); }, "small"},
        {"settings.mindmap.websiteBoxSize", "tiny", [&](auto& s) { return str(websiteBoxSizeOptionRaw(s.websiteBoxSize)); }, "large"},
        {"state.splitRatio", 0, [](auto& s) { return std::to_string(s.splitRatio.get()); }, std::to_string(0.4)},
        {"state.splitRatio", -0.2, [](auto& s) { return std::to_string(s.splitRatio.get()); }, std::to_string(0.4)},
        {"state.splitRatio", 0.65, [](auto& s) { return std::to_string(s.splitRatio.get()); }, std::to_string(0.65)},
        {"settings.mindmap.unpinnedTopicCap", 3, [](auto& s) { return std::to_string(s.unpinnedTopicCap.get()); }, "8"},
        {"settings.mindmap.unpinnedTopicCap", 40, [](auto& s) { return std::to_string(s.unpinnedTopicCap.get()); }, "12"},
        {"settings.mindmap.unpinnedTopicCap", 11, [](auto& s) { return std::to_string(s.unpinnedTopicCap.get()); }, "11"},
        {"settings.mindmap.unpinnedTopicCap", "many", [](auto& s) { return std::to_string(s.unpinnedTopicCap.get()); }, "8"},
        {"settings.browser.maxLiveWebViews", 1, [](auto& s) { return std::to_string(s.maxLiveWebViews.get()); }, "2"},
        {"settings.browser.maxLiveWebViews", 400, [](auto& s) { return std::to_string(s.maxLiveWebViews.get()); }, "50"},
        {"settings.browser.maxLiveWebViews", 6, [](auto& s) { return std::to_string(s.maxLiveWebViews.get()); }, "6"},
        {"settings.browser.maxLiveWebViews", "many", [](auto& s) { return std::to_string(s.maxLiveWebViews.get()); }, "10"},
        {"mcpServerEnabled", "true", [&](auto& s) { return boolean(s.mcpServerEnabled); }, "false"},
        {"mcpServerEnabled", true, [&](auto& s) { return boolean(s.mcpServerEnabled); }, "true"},
        {"agentChatPanelVisible", 1, [&](auto& s) { return boolean(s.agentChatPanelVisible); }, "false"},
        {"settings.privacy.removeBanners", false, [&](auto& s) { return boolean(s.removeBanners); }, "false"},
        {"tutorial.hasSeenPin", true, [&](auto& s) { return boolean(s.hasSeenPinTutorial); }, "true"},
        {"settings.ai.lastDismissedModelFallbackNotice", "gpt-x", [](auto& s) { return s.lastDismissedModelFallbackNotice.get(); }, "gpt-x"},
    };
    for (const auto& c : cases) {
        platform::DefaultsStore store(dir / ("case-" + std::to_string(&c - cases) + ".json"));
        store.set(c.key, c.stored);
        SettingsManager s(store, secrets, [] { return std::nullopt; });
        EXPECT_EQ(c.read(s), c.expected) << c.key << " = " << c.stored.dump();
    }
}

TEST_F(SettingsManagerTest, AssignmentsWriteBackAndPostTheirNotifications) {
    auto s = open();
    PostCounter facebook(notifications::facebookTrackingSettingChanged);
    PostCounter backend(notifications::aiBackendChanged);
    PostCounter keys(notifications::anthropicAPIKeyChanged);

    s->blockFacebookTracking = true;  // unchanged value: still written and posted
    s->aiBackend = AIBackendChoice::claude;
    s->openaiAPIKey = "sk-open";
    s->anthropicAPIKeyOverride = "sk-ant";
    s->splitRatio = 0.55;
    s->mindmapLayoutType = MindmapLayoutType::radial;
    s->externalLinkDestination = ExternalLinkMapDestination::defaultMap;
    s->hasSeenPinTutorial = true;
    s->modelFallbackNotice = std::string("replaced");
    s->showPasskeyRestartBanner = true;

    EXPECT_EQ(facebook.count, 1);
    EXPECT_EQ(backend.count, 1);
    EXPECT_EQ(keys.count, 2);
    EXPECT_EQ(defaults.stringValue("settings.ai.backend"), "claude");
    EXPECT_EQ(defaults.stringValue("settings.mindmap.layoutType"), "radial");
    EXPECT_EQ(defaults.stringValue("settings.browser.externalLinkDestination"), "default");
    EXPECT_DOUBLE_EQ(defaults.doubleValue("state.splitRatio"), 0.55);
    EXPECT_TRUE(defaults.boolValue("tutorial.hasSeenPin"));
    EXPECT_EQ(secrets.items["openai-api-key"], "sk-open");
    EXPECT_EQ(secrets.items["anthropic-api-key"], "sk-ant");

    // Nothing held only for the run, and no key text, reaches the defaults file.
    const auto text = defaults.snapshot().dump();
    EXPECT_EQ(text.find("sk-"), std::string::npos);
    EXPECT_EQ(text.find("replaced"), std::string::npos);
    EXPECT_EQ(text.find("Passkey"), std::string::npos);

    auto again = open();
    EXPECT_EQ(again->aiBackend.get(), AIBackendChoice::claude);
    EXPECT_EQ(again->openaiAPIKey.get(), "sk-open");
    EXPECT_EQ(again->modelFallbackNotice.get(), std::nullopt);
    EXPECT_FALSE(again->showPasskeyRestartBanner.get());
}

TEST_F(SettingsManagerTest, WriteBackRunsBeforeOtherObservers) {
    auto s = open();
    std::optional<std::string> storedWhenObserved;
    auto connection = s->mindmapLayoutType.changed().connect(
        [&](MindmapLayoutType) { storedWhenObserved = defaults.stringValue("settings.mindmap.layoutType"); });
    s->mindmapLayoutType = MindmapLayoutType::constellations;
    EXPECT_EQ(storedWhenObserved, "constellations");
}

TEST_F(SettingsManagerTest, OutOfRangeTopicCapIsClampedInMemoryAndOnDisk) {
    auto s = open();
    std::vector<std::int64_t> observed;
    auto connection = s->unpinnedTopicCap.changed().connect([&](std::int64_t v) { observed.push_back(v); });
    s->unpinnedTopicCap = 20;
    EXPECT_EQ(s->unpinnedTopicCap.get(), 12);
    EXPECT_EQ(defaults.integerValue("settings.mindmap.unpinnedTopicCap"), 12);
    s->unpinnedTopicCap = -4;
    EXPECT_EQ(s->unpinnedTopicCap.get(), 8);
    EXPECT_EQ(defaults.integerValue("settings.mindmap.unpinnedTopicCap"), 8);
    s->unpinnedTopicCap = 9;
    EXPECT_EQ(defaults.integerValue("settings.mindmap.unpinnedTopicCap"), 9);
    for (auto v : observed) EXPECT_TRUE(v >= 8 && v <= 12) << v;
    EXPECT_EQ(observed.back(), 9);
}
