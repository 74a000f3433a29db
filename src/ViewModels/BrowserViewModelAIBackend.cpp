#include "ViewModels/BrowserViewModel.h"

#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <algorithm>
#include <cctype>

namespace ombrel {

using platform::logLine;

namespace {

constexpr const char* kOpenAIEndpoint = "https://api.openai.com/v1/chat/completions";
constexpr const char* kAnthropicEndpoint = "https://api.anthropic.com/v1/messages";

/// A key made only of blanks is no key.
bool isUsableKey(const std::string& key) {
    return std::any_of(key.begin(), key.end(), [](unsigned char c) { return !std::isspace(c); });
}

std::string rawValue(AIBackendChoice choice) {
    switch (choice) {
        case AIBackendChoice::appleIntelligence: return "appleIntelligence";
        case AIBackendChoice::openai: return "openai";
        case AIBackendChoice::claude: return "claude";
    }
    return "claude";
}

}  // namespace

// The on-device model is only reported by a platform layer that has one; without a
// probe it answers unavailable.
std::optional<AIBackend> BrowserViewModel::makeAIBackend() {
    auto& settings = SettingsManager::shared();
    switch (settings.aiBackend.get()) {
        case AIBackendChoice::appleIntelligence: {
            const auto reason = environment_.onDeviceModelUnavailableReason
                                    ? environment_.onDeviceModelUnavailableReason()
                                    : std::optional<std::string>("no on-device model on this system");
            if (!reason) return AIBackend{AIBackendChoice::appleIntelligence, "On-device model", "", ""};
            logLine("🧠 Apple Intelligence selected but unavailable: " + (reason->empty() ? "unknown" : *reason));
            return std::nullopt;
        }
        case AIBackendChoice::openai: {
            settings.waitForApiKeys();
            const std::string key = settings.openaiAPIKey.get();
            if (isUsableKey(key)) return AIBackend{AIBackendChoice::openai, "OpenAI", key, kOpenAIEndpoint};
            logLine("🧠 OpenAI selected but no API key");
            return std::nullopt;
        }
        case AIBackendChoice::claude: {
            settings.waitForApiKeys();
            const std::string key = settings.effectiveAnthropicAPIKey();
            if (isUsableKey(key)) return AIBackend{AIBackendChoice::claude, "Claude", key, kAnthropicEndpoint};
            logLine("🧠 Claude selected but no API key");
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void BrowserViewModel::selectAIBackendAtStartup() {
    auto& settings = SettingsManager::shared();
    const auto choice = settings.aiBackend.get();
    logLine("🧠 AI backend init: chosen=" + rawValue(choice));
    switch (choice) {
        case AIBackendChoice::appleIntelligence: {
            const auto reason = environment_.onDeviceModelUnavailableReason
                                    ? environment_.onDeviceModelUnavailableReason()
                                    : std::optional<std::string>("no on-device model on this system");
            if (!reason) {
                logLine("🧠 Apple Intelligence backend ready");
                claudeService = AIBackend{AIBackendChoice::appleIntelligence, "On-device model", "", ""};
            } else {
                logLine("🧠 Apple Intelligence unavailable: " + (reason->empty() ? "unknown" : *reason));
            }
            return;
        }
        case AIBackendChoice::openai: {
            settings.waitForApiKeys();
            const std::string key = settings.openaiAPIKey.get();
            if (isUsableKey(key)) {
                logLine("🧠 OpenAI backend ready");
                claudeService = AIBackend{AIBackendChoice::openai, "OpenAI", key, kOpenAIEndpoint};
            } else {
                logLine("🧠 OpenAI selected but no API key");
            }
            return;
        }
        case AIBackendChoice::claude: {
            settings.waitForApiKeys();
            const std::string key = settings.effectiveAnthropicAPIKey();
            if (isUsableKey(key)) {
                logLine("🧠 Claude backend ready");
                claudeService = AIBackend{AIBackendChoice::claude, "Claude", key, kAnthropicEndpoint};
            } else {
                logLine("🧠 Claude selected but no API key");
                platform::NotificationCenter::defaultCenter().post(notifications::showAISetupWizard);
            }
            return;
        }
    }
}

std::optional<AIBackend> BrowserViewModel::ensureAIBackend() {
    if (claudeService) return claudeService;
    auto made = makeAIBackend();
    if (!made) return std::nullopt;
    logLine("🧠 AI backend became available on demand: " + made->name);
    claudeService = made;
    reanalyzeUnnamedTopics();
    return claudeService;
}

void BrowserViewModel::reloadAIBackend() {
    const bool hadNone = !claudeService;
    claudeService = makeAIBackend();
    logLine("🧠 AI backend reloaded: " + (claudeService ? claudeService->name : std::string("none")));
    if (hadNone && claudeService) reanalyzeUnnamedTopics();
}

}  // namespace ombrel
