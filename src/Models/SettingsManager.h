#pragma once

#include "Models/MCPPromptThreshold.h"
#include "Models/AIBackendChoice.h"
#include "Models/BranchWidthOption.h"
#include "Models/ExternalLinkMapDestination.h"
#include "Models/MindmapLayoutType.h"
#include "Models/SearchProvider.h"
#include "Models/SiteNodeDisplayMode.h"
#include "Models/WebsiteBoxSizeOption.h"
#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Models/MigrationWizardState.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

namespace platform {
class DefaultsStore;
}

class SettingsSecretStore;

/// Names of the notifications about settings (default notification center, no
/// object, no user info).
namespace notifications {
/// Every assignment of `aiBackend`.
inline constexpr const char* aiBackendChanged = "aiBackendChanged";
/// Every assignment of `anthropicAPIKeyOverride` or of `openaiAPIKey`.
inline constexpr const char* anthropicAPIKeyChanged = "anthropicAPIKeyChanged";
/// Every assignment of `blockFacebookTracking`.
inline constexpr const char* facebookTrackingSettingChanged = "facebookTrackingSettingChanged";
/// Asks the root view to show the AI setup wizard (never posted by the store).
inline constexpr const char* showAISetupWizard = "showAISetupWizard";
/// Asks the root view to show the browser-import wizard (never posted by the store).
inline constexpr const char* showMigrationWizard = "showMigrationWizard";
}  // namespace notifications

/// The process-wide store of user preferences and remembered window and tutorial
/// state. Every setting is a published property: read it with `get()` (or by
/// conversion), assign it with `set()` / `=`, follow it through `changed()`.
///
/// All settings are read once, when the store is created; from then on the value in
/// memory is the truth and every assignment (also of an unchanged value) is written
/// back at once, before `changed()` reaches other observers. The API keys live in
/// secure storage, never in the defaults file. Main thread only.
///
/// The canvas position cache follows `mindmapLayoutType`: it takes the current value
/// when it is created and connects to `mindmapLayoutType.changed()`.
class SettingsManager {
public:
    /// The one store, created (and read) on first use.
    static SettingsManager& shared();
    /// Makes `store` the shared one (tests); nullptr goes back to the real one.
    static void setSharedForTesting(SettingsManager* store);
    /// Drops the real shared store, so that the next `shared()` reads the settings
    /// again (from the current standard defaults store). Tests only.
    static void resetSharedForTesting();

    /// A store over the given defaults and secure storage. `developerAnthropicKey`
    /// supplies the Anthropic key of the developer environment (`Config::readFromEnvFile`).
    SettingsManager(platform::DefaultsStore& defaults, SettingsSecretStore& secrets,
                    std::function<std::optional<std::string>()> developerAnthropicKey = {});
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;
    ~SettingsManager();

    // Search and privacy.
    platform::Observable<SearchProvider> defaultSearchProvider{SearchProvider::google};
    platform::Observable<bool> searchDeletedPages{false};
    platform::Observable<bool> autoCookieRejection{true};
    platform::Observable<bool> advancedCookieRejection{false};
    platform::Observable<bool> blockFacebookTracking{true};
    platform::Observable<bool> removeBanners{true};
    platform::Observable<bool> limitAIPageData{false};
    // MCP server and agent panel.
    platform::Observable<bool> mcpServerEnabled{false};
    platform::Observable<bool> agentChatPanelVisible{false};
    platform::Observable<MCPPromptThreshold> mcpPromptThreshold{MCPPromptThreshold::destructive};
    // Autofill.
    platform::Observable<bool> autofillPasswords{true};
    platform::Observable<bool> autofillCreditCards{true};
    platform::Observable<bool> autofillAddresses{true};
    platform::Observable<bool> offerToSavePasswords{true};
    platform::Observable<bool> offerToSaveCreditCards{true};
    // Downloads: the folder downloads go to.
    platform::Observable<std::filesystem::path> downloadLocation;
    // Display and window state.
    platform::Observable<SiteNodeDisplayMode> siteNodeDisplayMode{SiteNodeDisplayMode::mosaic};
    platform::Observable<bool> pageViewerHidden{false};
    platform::Observable<bool> troughVisible{false};
    platform::Observable<double> splitRatio{0.4};
    platform::Observable<bool> useListViewMode{false};
    // Tutorials.
    platform::Observable<bool> hasSeenTroughTutorial{false};
    platform::Observable<bool> hasSeenPinTutorial{false};
    platform::Observable<bool> hasSeenFullscreenSnapTutorial{false};
    platform::Observable<bool> hasSeenFullscreenGripTutorial{false};
    platform::Observable<bool> hasSeenOpenInNewWindowPinTutorial{false};
    platform::Observable<bool> hasSeenStackViewSwitchTip{false};
    // AI.
    platform::Observable<AIBackendChoice> aiBackend{AIBackendChoice::onDevice};
    /// Held for the run only: a notice that the chosen AI model was replaced.
    platform::Observable<std::optional<std::string>> modelFallbackNotice;
    platform::Observable<std::string> lastDismissedModelFallbackNotice;
    /// Held for the run only: shows the passkey-restart banner.
    platform::Observable<bool> showPasskeyRestartBanner{false};
    /// Kept in secure storage.
    platform::Observable<std::string> anthropicAPIKeyOverride;
    /// Kept in secure storage.
    platform::Observable<std::string> openaiAPIKey;
    platform::Observable<bool> hasCompletedAISetup{false};
    // Browser import.
    platform::Observable<MigrationWizardState> migrationWizardState{MigrationWizardState::notSeen};
    platform::Observable<bool> migrationResumeOnLaunch{false};
    platform::Observable<ExternalLinkMapDestination> externalLinkDestination{ExternalLinkMapDestination::currentMap};
    /// The most web views kept alive at once (each holds a web process); within
    /// `kMinLiveWebViews`...`kMaxLiveWebViews` (an assignment outside is clamped).
    /// Views past it are released, least recently shown first, and come back from
    /// their saved state.
    platform::Observable<std::int64_t> maxLiveWebViews{kDefaultLiveWebViews};
    // Sharing: the address the share service's public links point to, https only ("": the
    // built-in one; `sharing::shareLinkBase` reads it). Shown on the Sharing card.
    platform::Observable<std::string> shareLinkBaseURL;
    static constexpr const char* kShareLinkBaseKey = "ombrel.sharing.shareSiteURL";
    // Mind map.
    platform::Observable<MindmapLayoutType> mindmapLayoutType{MindmapLayoutType::compact};
    platform::Observable<bool> topicAgingEnabled{true};
    /// The open-topic cap, always within `kMinUnpinnedTopicCap`...`kMaxUnpinnedTopicCap`
    /// (an assignment outside the range is clamped, in memory and on disk).
    platform::Observable<std::int64_t> unpinnedTopicCap{10};
    platform::Observable<BranchWidthOption> branchWidth{BranchWidthOption::medium};
    platform::Observable<WebsiteBoxSizeOption> websiteBoxSize{WebsiteBoxSizeOption::large};
    platform::Observable<bool> assistPackUpAfterReorg{true};

    static constexpr std::int64_t kMinUnpinnedTopicCap = 8;
    static constexpr std::int64_t kMaxUnpinnedTopicCap = 12;
    /// Ten views of ordinary pages stay well within a machine with 8 GB.
    static constexpr std::int64_t kDefaultLiveWebViews = 10;
    static constexpr std::int64_t kMinLiveWebViews = 2;
    static constexpr std::int64_t kMaxLiveWebViews = 50;

    /// The Anthropic key the AI code is to use: the key entered in settings when not
    /// empty (as it is, blanks included), else the developer environment's key, else "".
    std::string effectiveAnthropicAPIKey() const;

    /// Reported when a passkey request was rejected `elapsedMs` after it started.
    /// Below 500 ms, and when the banner was last raised more than 24 hours before
    /// `now` (or never), raises `showPasskeyRestartBanner` and remembers `now`.
    void notePasskeyGremlinDetected(double elapsedMs, Date now);

    /// The user's Downloads folder.
    static std::filesystem::path defaultDownloadLocation();

    /// Starts reading the API keys from the standard secure storage on a thread of
    /// their own (call at process start: the secret service may take a while to
    /// answer). A store made while that read is under way does not wait for it: its
    /// two keys stay empty until the answer comes in on the main thread (they then
    /// change like any setting, without being written back), unless someone asks for
    /// them sooner with `waitForApiKeys`.
    static void readApiKeysAhead();

    /// Makes the API keys current, waiting for the read started at process start if
    /// it is still under way. Call before using a key.
    void waitForApiKeys();
    /// Whether the API keys are still to come from a read under way.
    bool apiKeysPending() const { return apiKeysPending_; }

    /// Account names of the API keys in secure storage.
    static constexpr const char* kAnthropicKeyAccount = "anthropic-api-key";
    static constexpr const char* kOpenAIKeyAccount = "openai-api-key";

private:
    void readAll();
    void readApiKeys();
    void readApiKeysWhenAnswered();
    std::string readApiKey(const char* account, const std::vector<std::string>& legacyKeys);
    void storeApiKey(const char* account, const std::string& value, const char* what);
    std::filesystem::path readDownloadLocation();
    std::optional<std::filesystem::path> resolveFolderBookmark();
    void saveFolderBookmark(const std::filesystem::path& folder);
    void connectWriteBack();

    bool readDefaultTrue(const std::string& key);
    bool readStrictBool(const std::string& key);
    std::string readString(const std::string& key) const;

    template <typename T, typename Write>
    void onAssign(platform::Observable<T>& property, Write write);

    platform::DefaultsStore& defaults_;
    SettingsSecretStore& secrets_;
    std::function<std::optional<std::string>()> developerAnthropicKey_;
    bool apiKeysPending_ = false;
    /// The keys are being set from secure storage: nothing to write back.
    bool fillingApiKeys_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
