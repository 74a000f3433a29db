// The settings whose storage needs more than a defaults key: the API keys (secure
// storage), the Anthropic key in use, the passkey banner rule and the download folder.
#include "Models/SettingsManager.h"

#include "Platform/DataFolders.h"

#include "Models/SettingsSecretStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"


#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ombrel {

namespace {

constexpr const char* kDownloadLocation = "settings.downloads.location";
constexpr const char* kDownloadBookmark = "settings.downloads.locationBookmark";
constexpr const char* kGremlinBannerShownAt = "webauthn.gremlinBannerShownAt";
constexpr double kGremlinThresholdMs = 500.0;
constexpr double kGremlinBannerInterval = 86'400.0;

}  // namespace

// API keys

void SettingsManager::readApiKeysWhenAnswered() {
    const bool underWay =
        secrets_.readingAhead(kAnthropicKeyAccount) || secrets_.readingAhead(kOpenAIKeyAccount);
    if (!underWay || !platform::Scheduler::hasMain()) {
        readApiKeys();
        return;
    }
    // Secure storage is still answering the read started at process start: the keys
    // come in on the main thread when it has (or sooner, through `waitForApiKeys`).
    apiKeysPending_ = true;
    auto& scheduler = platform::Scheduler::main();
    secrets_.whenReadAheadDone(
        [&scheduler, fill = alive_.guard([this] { waitForApiKeys(); })]() mutable { scheduler.post(std::move(fill)); });
}

void SettingsManager::waitForApiKeys() {
    if (!apiKeysPending_) return;
    apiKeysPending_ = false;
    const std::string anthropic =
        readApiKey(kAnthropicKeyAccount, {"settings.api.anthropicKeyOverride", "settings.anthropicAPIKeyOverride"});
    const std::string openai = readApiKey(kOpenAIKeyAccount, {"settings.api.openaiKey"});
    // They are in secure storage already: nothing to write back.
    fillingApiKeys_ = true;
    anthropicAPIKeyOverride.setIfChanged(anthropic);
    openaiAPIKey.setIfChanged(openai);
    fillingApiKeys_ = false;
}

void SettingsManager::readApiKeys() {
    anthropicAPIKeyOverride.set(
        readApiKey(kAnthropicKeyAccount, {"settings.api.anthropicKeyOverride", "settings.anthropicAPIKeyOverride"}));
    openaiAPIKey.set(readApiKey(kOpenAIKeyAccount, {"settings.api.openaiKey"}));
}

std::string SettingsManager::readApiKey(const char* account, const std::vector<std::string>& legacyKeys) {
    if (auto stored = secrets_.read(account); stored && !stored->empty()) {
        // A copy left in the defaults file by an interrupted move must not stay there.
        for (const auto& key : legacyKeys) defaults_.remove(key);
        return *stored;
    }
    std::string found;
    for (const auto& key : legacyKeys) {
        if (auto text = defaults_.stringValue(key); text && !text->empty()) {
            found = *text;
            break;
        }
    }
    if (found.empty()) {
        for (const auto& key : legacyKeys) defaults_.remove(key);
        return found;
    }
    // Move the key out of the defaults file; it is removed there only once secure
    // storage holds it, so a refusal loses nothing.
    if (secrets_.write(account, found)) {
        for (const auto& key : legacyKeys) defaults_.remove(key);
    } else {
        platform::logLine(std::string("🔑 Settings: could not move the API key '") + account +
                          "' into secure storage; it stays where it was");
    }
    return found;
}

void SettingsManager::storeApiKey(const char* account, const std::string& value, const char* what) {
    if (!secrets_.write(account, value))
        platform::logLine(std::string("🔑 Settings: could not keep the ") + what +
                          " API key in secure storage; it is kept for this run only");
}

std::string SettingsManager::effectiveAnthropicAPIKey() const {
    const auto& entered = anthropicAPIKeyOverride.get();
    if (!entered.empty()) return entered;
    if (developerAnthropicKey_) {
        if (auto key = developerAnthropicKey_()) return *key;
    }
    return std::string();
}

// Passkey banner

void SettingsManager::notePasskeyGremlinDetected(double elapsedMs, Date now) {
    std::optional<Date> shownAt;
    if (const auto stored = defaults_.value(kGremlinBannerShownAt); stored && stored->is_string())
        shownAt = Date::parseIso8601(stored->get<std::string>());
    if (!(elapsedMs < kGremlinThresholdMs)) return;  // also catches NaN
    if (shownAt && now.secondsSince(*shownAt) <= kGremlinBannerInterval) return;
    defaults_.set(kGremlinBannerShownAt, now.toIso8601Millis());
    showPasskeyRestartBanner.set(true);
}

// Download folder

fs::path SettingsManager::defaultDownloadLocation() {
    return platform::DataFolders::downloads();
}

fs::path SettingsManager::readDownloadLocation() {
    if (auto folder = resolveFolderBookmark()) return *folder;
    if (const auto stored = defaults_.value(kDownloadLocation); stored && stored->is_string())
        return fs::path(stored->get<std::string>());
    return defaultDownloadLocation();
}

// A folder bookmark remembers the folder the user picked by its path and its
// identity on disk (device and inode): a folder that was replaced by another under
// the same path is stale and has to be picked again.
std::optional<fs::path> SettingsManager::resolveFolderBookmark() {
    const auto data = defaults_.value(kDownloadBookmark);
    if (!data) return std::nullopt;
    if (!data->is_object() || !data->contains("path") || !(*data)["path"].is_string()) {
        platform::logLine("📁 Failed to resolve security-scoped bookmark: The bookmark data isn't in the correct format.");
        return std::nullopt;
    }
    const fs::path folder = (*data)["path"].get<std::string>();
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) {
        platform::logLine(std::string("📁 Failed to resolve security-scoped bookmark: ") + std::strerror(errno));
        return std::nullopt;
    }
    const auto device = data->value("device", static_cast<std::uint64_t>(0));
    const auto inode = data->value("inode", static_cast<std::uint64_t>(0));
    if (!S_ISDIR(st.st_mode) || device != static_cast<std::uint64_t>(st.st_dev) ||
        inode != static_cast<std::uint64_t>(st.st_ino)) {
        platform::logLine("📁 Security-scoped bookmark is stale, will need to re-select folder");
        return std::nullopt;
    }
    if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) return std::nullopt;
    platform::logLine("📁 Resolved security-scoped bookmark: " + folder.string());
    return folder;
}

void SettingsManager::saveFolderBookmark(const fs::path& folder) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) {
        platform::logLine(std::string("📁 Failed to create security-scoped bookmark: ") + std::strerror(errno));
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        platform::logLine(std::string("📁 Failed to create security-scoped bookmark: ") + std::strerror(ENOTDIR));
        return;
    }
    defaults_.set(kDownloadBookmark, nlohmann::json{{"path", folder.string()},
                                                    {"device", static_cast<std::uint64_t>(st.st_dev)},
                                                    {"inode", static_cast<std::uint64_t>(st.st_ino)}});
    platform::logLine("📁 Saved security-scoped bookmark for: " + folder.string());
}

}  // namespace ombrel
