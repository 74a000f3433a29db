/*
 * Keeps the user's settings in memory and mirrors them to persistent storage. The constructor
 * first runs readAll, which turns stored values into usable property values and falls back to
 * defaults, and then connectWriteBack, which attaches the callbacks that save later assignments.
 * With the callbacks attached first, loading would itself write settings back and post
 * notifications. Both steps work from the same key constants, so a setting that is to survive a
 * restart needs an entry in each. The process-wide instance comes from shared(), which tests can
 * redirect or reset.
 */
#include "Models/SettingsManager.h"

#include "Platform/Config.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

// Guards the creation and reset of gShared. The test pointer is atomic instead, since shared()
// looks at it before taking the lock.
std::mutex gSharedMutex;
std::unique_ptr<SettingsManager> gShared;
std::atomic<SettingsManager*> gTestShared{nullptr};

// Keys of the settings kept in the defaults store.
constexpr const char* kDefaultSearchProvider = "settings.search.defaultProvider";
// These strings are the stored format. Changing one leaves the value saved under the old key
// unread, and the setting starts again from its default.
constexpr const char* kSearchDeletedPages = "settings.search.searchDeletedPages";
constexpr const char* kAutoCookieRejection = "settings.privacy.autoCookieRejection";
constexpr const char* kAdvancedCookieRejection = "settings.privacy.advancedCookieRejection";
constexpr const char* kBlockFacebookTracking = "settings.privacy.blockFacebookTracking";
constexpr const char* kRemoveBanners = "settings.privacy.removeBanners";
constexpr const char* kLimitAIPageData = "settings.privacy.limitAIPageData";
constexpr const char* kMcpServerEnabled = "mcpServerEnabled";
constexpr const char* kAgentChatPanelVisible = "agentChatPanelVisible";
constexpr const char* kMcpPromptThreshold = "mcpPromptThreshold";
constexpr const char* kAutofillPasswords = "settings.autofill.passwords";
constexpr const char* kAutofillCreditCards = "settings.autofill.creditCards";
constexpr const char* kAutofillAddresses = "settings.autofill.addresses";
constexpr const char* kOfferToSavePasswords = "settings.autofill.offerToSavePasswords";
constexpr const char* kOfferToSaveCreditCards = "settings.autofill.offerToSaveCreditCards";
constexpr const char* kSiteNodeDisplayMode = "settings.display.siteNodeDisplayMode";
constexpr const char* kPageViewerHidden = "state.pageViewerHidden";
constexpr const char* kTroughVisible = "state.troughVisible";
constexpr const char* kSplitRatio = "state.splitRatio";
constexpr const char* kUseListViewMode = "state.useListViewMode";
constexpr const char* kHasSeenTrough = "tutorial.hasSeenTrough";
constexpr const char* kHasSeenPin = "tutorial.hasSeenPin";
constexpr const char* kHasSeenFullscreenSnap = "tutorial.hasSeenFullscreenSnap";
constexpr const char* kHasSeenFullscreenGrip = "tutorial.hasSeenFullscreenGrip";
constexpr const char* kHasSeenOpenInNewWindowPin = "tutorial.hasSeenOpenInNewWindowPin";
constexpr const char* kHasSeenStackViewSwitchTip = "tutorial.hasSeenStackViewSwitchTip";
constexpr const char* kAiBackend = "settings.ai.backend";
constexpr const char* kLastDismissedNotice = "settings.ai.lastDismissedModelFallbackNotice";
constexpr const char* kCompletedAISetup = "settings.ai.completedSetup";
constexpr const char* kMigrationState = "settings.migration.state";
constexpr const char* kMigrationResume = "settings.migration.resumeOnLaunch";
constexpr const char* kExternalLinkDestination = "settings.browser.externalLinkDestination";
// The Key suffix keeps this apart from SettingsManager::kMaxLiveWebViews, the numeric limit, which
// an unsuffixed name would find inside the member functions.
constexpr const char* kMaxLiveWebViewsKey = "settings.browser.maxLiveWebViews";
constexpr const char* kLayoutType = "settings.mindmap.layoutType";
constexpr const char* kTopicAging = "settings.mindmap.topicAgingEnabled";
constexpr const char* kUnpinnedTopicCap = "settings.mindmap.unpinnedTopicCap";
constexpr const char* kBranchWidth = "settings.mindmap.branchWidth";
constexpr const char* kWebsiteBoxSize = "settings.mindmap.websiteBoxSize";
constexpr const char* kPackUpAfterReorg = "settings.assist.packUpAfterReorg";

// With the limits 8 and 12, a cap of 20 becomes 12, 5 becomes 8 and 10 stays. It is a plain
// function so that connectWriteBack can pass it as a function pointer.
std::int64_t clampCap(std::int64_t value) {
    return std::clamp(value, SettingsManager::kMinUnpinnedTopicCap, SettingsManager::kMaxUnpinnedTopicCap);
}

std::int64_t clampLiveWebViews(std::int64_t value) {
    return std::clamp(value, SettingsManager::kMinLiveWebViews, SettingsManager::kMaxLiveWebViews);
}

void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

}  // namespace

SettingsManager& SettingsManager::shared() {
    // A test store wins over the real one, which is then neither created nor read.
    if (auto* store = gTestShared.load()) return *store;
    std::lock_guard lock(gSharedMutex);
    // The constructor runs while the lock is held, and std::mutex is not recursive: code reached
    // from the constructor must not call shared(), or it would lock the same mutex twice.
    if (!gShared)
        gShared = std::make_unique<SettingsManager>(platform::DefaultsStore::standard(), SettingsSecretStore::standard());
    return *gShared;
}

// Uses the same standard secret store that shared() passes to the constructor, which is how
// readApiKeysWhenAnswered can notice the read under way. It is static and creates no
// SettingsManager, so it can run before the settings are loaded.
void SettingsManager::readApiKeysAhead() {
    SettingsSecretStore::standard().readAhead({kAnthropicKeyAccount, kOpenAIKeyAccount});
}

// The pointer is borrowed, not owned: a test has to pass nullptr before its store is destroyed, or
// shared() would return a dangling reference.
void SettingsManager::setSharedForTesting(SettingsManager* store) { gTestShared.store(store); }

// Destroys the real store, so references obtained earlier from shared() become invalid. A store
// set with setSharedForTesting stays in place and is still what shared() returns.
void SettingsManager::resetSharedForTesting() {
    std::lock_guard lock(gSharedMutex);
    gShared.reset();
}

// Both stores are kept by reference and have to outlive this object.
SettingsManager::SettingsManager(platform::DefaultsStore& defaults, SettingsSecretStore& secrets,
                                 std::function<std::optional<std::string>()> developerAnthropicKey)
    : defaults_(defaults), secrets_(secrets), developerAnthropicKey_(std::move(developerAnthropicKey)) {
    // Only the function is stored here. The environment file is read when effectiveAnthropicAPIKey
    // finds no key entered in settings, not during construction.
    if (!developerAnthropicKey_) developerAnthropicKey_ = [] { return Config::readFromEnvFile(); };
    // Nothing observes the properties yet, so the start-up read writes nothing back.
    readAll();
    // API keys that are still pending arrive after this point, with the callbacks attached;
    // fillingApiKeys_ is what keeps that late fill from being written back to secure storage.
    connectWriteBack();
}

SettingsManager::~SettingsManager() = default;

// For settings that are on unless turned off. A missing key is stored as true before it is read,
// so loading can write to the defaults store, and a stored false is kept.
bool SettingsManager::readDefaultTrue(const std::string& key) {
    if (!defaults_.contains(key)) defaults_.set(key, true);
    return defaults_.boolValue(key);
}

// Accepts nothing but a JSON true: a missing key, the number 1 or the text "true" all give false.
// The MCP server and the agent panel are therefore switched on at start-up only by a real boolean.
bool SettingsManager::readStrictBool(const std::string& key) {
    const auto stored = defaults_.value(key);
    return stored && stored->is_boolean() && stored->get<bool>();
}

// Missing text comes back as an empty string, which the callers treat like an unknown raw value or
// as "not set".
std::string SettingsManager::readString(const std::string& key) const {
    return defaults_.stringValue(key).value_or(std::string());
}

void SettingsManager::readAll() {
    auto& d = defaults_;
    modelFallbackNotice.set(std::nullopt);
    showPasskeyRestartBanner.set(false);

    // The pattern for enumerations below: a missing or unrecognised raw value gives the default,
    // and the stored text stays as it is until the property is next assigned.
    defaultSearchProvider.set(searchProviderFromRaw(readString(kDefaultSearchProvider)).value_or(SearchProvider::google));
    searchDeletedPages.set(d.boolValue(kSearchDeletedPages));
    autoCookieRejection.set(readDefaultTrue(kAutoCookieRejection));
    advancedCookieRejection.set(d.boolValue(kAdvancedCookieRejection));
    blockFacebookTracking.set(readDefaultTrue(kBlockFacebookTracking));
    removeBanners.set(readDefaultTrue(kRemoveBanners));
    limitAIPageData.set(d.boolValue(kLimitAIPageData));
    mcpServerEnabled.set(readStrictBool(kMcpServerEnabled));
    agentChatPanelVisible.set(readStrictBool(kAgentChatPanelVisible));
    mcpPromptThreshold.set(
        mcpPromptThresholdFromRaw(readString(kMcpPromptThreshold)).value_or(MCPPromptThreshold::destructive));
    autofillPasswords.set(readDefaultTrue(kAutofillPasswords));
    autofillCreditCards.set(readDefaultTrue(kAutofillCreditCards));
    autofillAddresses.set(readDefaultTrue(kAutofillAddresses));
    offerToSavePasswords.set(readDefaultTrue(kOfferToSavePasswords));
    offerToSaveCreditCards.set(readDefaultTrue(kOfferToSaveCreditCards));
    // Tries the folder bookmark first, then the plain stored path, then the user's Downloads
    // folder.
    downloadLocation.set(readDownloadLocation());
    // Two-way choices compare with the text of the non-default case, so missing or unknown text
    // lands on the default, here mosaic.
    siteNodeDisplayMode.set(readString(kSiteNodeDisplayMode) == "thumbstack" ? SiteNodeDisplayMode::thumbstack
                                                                              : SiteNodeDisplayMode::mosaic);
    pageViewerHidden.set(d.boolValue(kPageViewerHidden));
    troughVisible.set(d.boolValue(kTroughVisible));
    // Zero and negative ratios are replaced by the default as well.
    const double ratio = d.doubleValue(kSplitRatio);
    splitRatio.set(ratio > 0 ? ratio : 0.4);  // also turns NaN into the default
    useListViewMode.set(d.boolValue(kUseListViewMode));
    hasSeenTroughTutorial.set(d.boolValue(kHasSeenTrough));
    hasSeenPinTutorial.set(d.boolValue(kHasSeenPin));
    hasSeenFullscreenSnapTutorial.set(d.boolValue(kHasSeenFullscreenSnap));
    hasSeenFullscreenGripTutorial.set(d.boolValue(kHasSeenFullscreenGrip));
    hasSeenOpenInNewWindowPinTutorial.set(d.boolValue(kHasSeenOpenInNewWindowPin));
    hasSeenStackViewSwitchTip.set(d.boolValue(kHasSeenStackViewSwitchTip));
    lastDismissedModelFallbackNotice.set(readString(kLastDismissedNotice));
    shareLinkBaseURL.set(readString(kShareLinkBaseKey));
    // May return with both keys still empty when secure storage is answering an earlier read; code
    // that needs a key calls waitForApiKeys first.
    readApiKeysWhenAnswered();
    hasCompletedAISetup.set(d.boolValue(kCompletedAISetup));
    aiBackend.set(aiBackendChoiceFromRaw(readString(kAiBackend)).value_or(AIBackendChoice::onDevice));
    migrationWizardState.set(
        migrationWizardStateFromRaw(readString(kMigrationState)).value_or(MigrationWizardState::notSeen));
    migrationResumeOnLaunch.set(d.boolValue(kMigrationResume));
    assistPackUpAfterReorg.set(readDefaultTrue(kPackUpAfterReorg));
    externalLinkDestination.set(readString(kExternalLinkDestination) == "default"
                                    ? ExternalLinkMapDestination::defaultMap
                                    : ExternalLinkMapDestination::currentMap);
    mindmapLayoutType.set(mindmapLayoutTypeFromRaw(readString(kLayoutType)).value_or(MindmapLayoutType::compact));
    topicAgingEnabled.set(readDefaultTrue(kTopicAging));
    // The contains check tells a missing cap, which gives 10, from a stored one, which is clamped:
    // 3 loads as 8 and 20 as 12. The corrected number is in memory only; the store keeps the old
    // one until the next assignment.
    unpinnedTopicCap.set(d.contains(kUnpinnedTopicCap) ? clampCap(d.integerValue(kUnpinnedTopicCap)) : 10);
    {
        // Works on the raw JSON value so that text or a fraction such as 7.5 gives the default of
        // 10 instead of being converted. Whole numbers are clamped: 1 loads as 2 and 500 as 50.
        const auto stored = d.value(kMaxLiveWebViewsKey);
        maxLiveWebViews.set(stored && stored->is_number_integer() ? clampLiveWebViews(stored->get<std::int64_t>())
                                                                  : kDefaultLiveWebViews);
    }
    branchWidth.set(branchWidthOptionFromRaw(readString(kBranchWidth)).value_or(BranchWidthOption::medium));
    websiteBoxSize.set(readString(kWebsiteBoxSize) == "small" ? WebsiteBoxSizeOption::small
                                                              : WebsiteBoxSizeOption::large);
}

template <typename T, typename Write>
void SettingsManager::onAssign(platform::Observable<T>& property, Write write) {
    // Connected before anyone else can observe the store, so the write-back runs
    // before every other observer of the property.
    property.changed().connect([write = std::move(write)](const T& value) { write(value); });
}

// Meant to run once per object, since a second run would connect a second set of callbacks. They
// capture this or the defaults store by reference, which works because the properties holding them
// are members of an object that can't be copied.
void SettingsManager::connectWriteBack() {
    auto& d = defaults_;
    // The key is captured as a bare pointer, so it has to be a string with static lifetime, like
    // the constants above.
    const auto boolean = [this](platform::Observable<bool>& property, const char* key) {
        onAssign(property, [this, key](bool value) { defaults_.set(key, value); });
    };
    // An enumeration is stored as its raw value.
    const auto rawValued = [this](auto& property, const char* key, auto rawOf) {
        onAssign(property, [this, key, rawOf](auto value) { defaults_.set(key, std::string(rawOf(value))); });
    };
    // A number kept within its range: an assignment outside it is clamped in memory too.
    // The nested assignment writes back and notifies with the clamped value, and the
    // observers after this one read the clamped value as well.
    const auto clamped = [this](platform::Observable<std::int64_t>& property, const char* key,
                                std::int64_t (*clamp)(std::int64_t)) {
        // Assigning 20 to the topic cap enters with v = 20 and sets the property to 12. That
        // nested call finds 12 in range and stores it, and the outer call returns without storing
        // 20. The recursion ends there because clamping a clamped value changes nothing.
        onAssign(property, [this, &property, key, clamp](std::int64_t v) {
            const auto inRange = clamp(v);
            if (inRange != v) {
                property.set(inRange);
                return;
            }
            defaults_.set(key, v);
        });
    };
    boolean(searchDeletedPages, kSearchDeletedPages);
    boolean(autoCookieRejection, kAutoCookieRejection);
    boolean(advancedCookieRejection, kAdvancedCookieRejection);
    boolean(removeBanners, kRemoveBanners);
    boolean(limitAIPageData, kLimitAIPageData);
    boolean(mcpServerEnabled, kMcpServerEnabled);
    boolean(agentChatPanelVisible, kAgentChatPanelVisible);
    boolean(autofillPasswords, kAutofillPasswords);
    boolean(autofillCreditCards, kAutofillCreditCards);
    boolean(autofillAddresses, kAutofillAddresses);
    boolean(offerToSavePasswords, kOfferToSavePasswords);
    boolean(offerToSaveCreditCards, kOfferToSaveCreditCards);
    boolean(pageViewerHidden, kPageViewerHidden);
    boolean(troughVisible, kTroughVisible);
    boolean(useListViewMode, kUseListViewMode);
    boolean(hasSeenTroughTutorial, kHasSeenTrough);
    boolean(hasSeenPinTutorial, kHasSeenPin);
    boolean(hasSeenFullscreenSnapTutorial, kHasSeenFullscreenSnap);
    boolean(hasSeenFullscreenGripTutorial, kHasSeenFullscreenGrip);
    boolean(hasSeenOpenInNewWindowPinTutorial, kHasSeenOpenInNewWindowPin);
    boolean(hasSeenStackViewSwitchTip, kHasSeenStackViewSwitchTip);
    boolean(hasCompletedAISetup, kCompletedAISetup);
    boolean(migrationResumeOnLaunch, kMigrationResume);
    boolean(topicAgingEnabled, kTopicAging);
    boolean(assistPackUpAfterReorg, kPackUpAfterReorg);

    // Saved before the notification goes out, so a receiver that reads the defaults store finds
    // the new value. The AI backend below keeps the same order.
    onAssign(blockFacebookTracking, [&d](bool value) {
        d.set(kBlockFacebookTracking, value);
        post(notifications::facebookTrackingSettingChanged);
    });
    rawValued(defaultSearchProvider, kDefaultSearchProvider, searchProviderRaw);
    rawValued(mcpPromptThreshold, kMcpPromptThreshold, mcpPromptThresholdRaw);
    rawValued(siteNodeDisplayMode, kSiteNodeDisplayMode, siteNodeDisplayModeRaw);
    onAssign(splitRatio, [&d](double v) { d.set(kSplitRatio, v); });
    onAssign(aiBackend, [&d](AIBackendChoice v) {
        d.set(kAiBackend, std::string(aiBackendChoiceRaw(v)));
        post(notifications::aiBackendChanged);
    });
    onAssign(lastDismissedModelFallbackNotice, [&d](const std::string& v) { d.set(kLastDismissedNotice, v); });
    // An empty address removes the key instead of storing empty text; readAll turns the missing
    // key back into an empty string, which stands for the built-in address.
    onAssign(shareLinkBaseURL, [&d](const std::string& v) {
        if (v.empty()) d.remove(kShareLinkBaseKey);
        else d.set(kShareLinkBaseKey, v);
    });
    rawValued(migrationWizardState, kMigrationState, migrationWizardStateRaw);
    rawValued(externalLinkDestination, kExternalLinkDestination, externalLinkMapDestinationRaw);
    rawValued(mindmapLayoutType, kLayoutType, mindmapLayoutTypeRaw);
    // These two go through the clamping helper; a plain write-back would let an out-of-range
    // number stay in memory and reach the store.
    clamped(unpinnedTopicCap, kUnpinnedTopicCap, clampCap);
    clamped(maxLiveWebViews, kMaxLiveWebViewsKey, clampLiveWebViews);
    rawValued(branchWidth, kBranchWidth, branchWidthOptionRaw);
    rawValued(websiteBoxSize, kWebsiteBoxSize, websiteBoxSizeOptionRaw);

    // Runs both when the user enters a key and when waitForApiKeys fills it in from secure
    // storage. The fill skips the write but still posts, so code that started with an empty key
    // learns that the real one has arrived.
    onAssign(anthropicAPIKeyOverride, [this](const std::string& v) {
        // If secure storage refuses the write, storeApiKey just logs it: the property keeps the
        // new key for this run. Clearing a key writes an empty value, which readApiKey later
        // treats as no key.
        if (!fillingApiKeys_) storeApiKey(kAnthropicKeyAccount, v, "Anthropic");
        post(notifications::anthropicAPIKeyChanged);
    });
    onAssign(openaiAPIKey, [this](const std::string& v) {
        if (!fillingApiKeys_) storeApiKey(kOpenAIKeyAccount, v, "OpenAI");
        // Both API keys share this one notification, so a receiver can't tell from its name which
        // of them changed.
        post(notifications::anthropicAPIKeyChanged);
    });
    // Stores the path as text and also a bookmark with the folder's device and inode. At the next
    // start the bookmark is tried first and the text is used when it doesn't resolve. The key has
    // to match kDownloadLocation in SettingsManagerSideLogic.cpp, where it is read.
    onAssign(downloadLocation, [this](const std::filesystem::path& folder) {
        defaults_.set("settings.downloads.location", folder.string());
        saveFolderBookmark(folder);
    });
    // modelFallbackNotice and showPasskeyRestartBanner are held in memory only.
}

}  // namespace ombrel
