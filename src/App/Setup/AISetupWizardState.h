#pragma once

#include "App/Setup/LocalModelServerChange.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"

#include <functional>
#include <optional>
#include <string>

namespace ombrel {

struct AIEndpoints;
class SettingsManager;
class ModelResolver;
class OnDeviceModelStatus;
struct KeyValidation;
namespace platform {
class HttpClient;
}

/// The state and operations of the AI setup wizard, without a display: which option
/// card is open, the key drafts, the running key checks and their errors, and the
/// on-device model's status. Its result lives in the settings store: the key of the
/// chosen provider (secure storage), the backend choice and the completion flag, written
/// in that order before `onComplete` is called. Main thread only.
class AISetupWizardState {
public:
    enum class WizardOption { onDevice, openai, claude };

    struct OnDeviceStatus {
        enum class Kind { ready, notApplicable, unavailable };
        Kind kind = Kind::notApplicable;
        std::string reason;
        bool operator==(const OnDeviceStatus&) const = default;
    };

    /// What the wizard reaches outside itself.
    struct Environment {
        /// Where key checks go; none: the settings and the environment.
        std::function<AIEndpoints()> endpoints;
        /// None: the shared client.
        platform::HttpClient* client = nullptr;
        /// None: the shared status.
        OnDeviceModelStatus* onDevice = nullptr;
        /// Opens a web page in the user's browser (the providers' key pages).
        std::function<void(const std::string&)> openURL;
        /// Starts the MCP server once it is switched on (none: nothing to start).
        std::function<void()> startMCPServer;
    };

    AISetupWizardState(SettingsManager& settings, std::function<void()> onComplete, Environment environment);
    AISetupWizardState(SettingsManager& settings, std::function<void()> onComplete);

    // ---- state ----------------------------------------------------------------------
    std::optional<WizardOption> selectedOption;
    std::string openaiKeyDraft;
    std::string claudeKeyDraft;
    bool claudeValidating = false;
    std::optional<std::string> claudeKeyError;
    bool openaiValidating = false;
    std::optional<std::string> openaiKeyError;
    OnDeviceStatus onDeviceStatus;
    bool showSubscriptionOptions = false;
    /// True while the on-device model is being looked at again.
    bool checkingOnDevice = false;
    /// A new address typed for the model server, checked before anything changes.
    LocalModelServerChange serverChange;

    /// Called after every change of the state above (the view redraws).
    std::function<void()> onChange;

    // ---- derived --------------------------------------------------------------------
    /// This system has no OS upgrade to offer: the gate never shows.
    bool showOSUpgradeGate() const { return false; }
    /// Whether the chosen backend can work now (a blank key counts as none).
    bool currentBackendUsable() const;
    /// The save button of a provider card can be pressed.
    bool canSave(WizardOption option) const;
    /// The descriptions of the provider cards name the models their roles use now.
    std::string description(WizardOption option) const;
    bool isFinished() const { return finished_; }
    /// The key field's placeholder of a provider card: the start of that provider's keys ("sk-...").
    static std::string keyPlaceholder(WizardOption option);
    /// Whether the MCP server is switched on (the wizard offers to switch it on while it is off).
    bool mcpServerEnabled() const;

    // ---- operations -----------------------------------------------------------------
    void tap(WizardOption option);
    /// The key field changed: the card's error goes.
    void editDraft(WizardOption option, std::string text);
    void refreshOnDeviceStatus();
    /// Looks at the on-device model server again; when it is ready, uses it.
    void recheckOnDevice();
    /// The address field's Enter or "Re-check": the server in use is looked at again
    /// when `typed` is its address (or blank); any other address is proposed
    /// (`serverChange`), and nothing changes until the user confirms it.
    void checkServerAddress(const std::string& typed);
    /// The user confirms the proposed address: it is kept, looked at, and used once ready.
    void confirmServerChange();
    /// Where the on-device model server is looked for.
    std::string localServerAddress() const;
    void useOnDevice();
    void validateAndSaveOpenAI();
    void validateAndSaveClaude();
    /// "Done": the setup counts as completed; the backend stays as it is.
    void done();
    /// "Set Up Later": the setup counts as put off; with no usable backend the AI stays
    /// off (names fall back as without one) until the user sets it up from Settings.
    void setUpLater();
    void enableMCPServer();
    void openKeyPage(WizardOption option);

private:
    void changed();
    void finish(std::function<void()> writeSettings);
    /// One cloud backend's "Save": the trimmed `draft` is checked by a `Backend` made
    /// with it (`validating` while it runs, `error` for a refusal); an accepted key
    /// finishes the setup, `useKey` storing it and choosing its backend.
    template <class Backend>
    void validateAndSave(const std::string& draft, bool& validating, std::optional<std::string>& error,
                         std::function<void(const std::string& key)> useKey);
    /// What `validateAndSave` does once the backend is made: `check` asks it about `key`.
    /// A plain function, not a template: Clang 14's AddressSanitizer cannot assemble a
    /// coroutine instantiated from a template here (HACKING.md).
    void checkAndSave(const std::string& key, bool& validating, std::optional<std::string>& error,
                      std::function<platform::Task<KeyValidation>()> check,
                      std::function<void(const std::string& key)> useKey);
    AIEndpoints endpoints() const;
    platform::HttpClient& client() const;
    OnDeviceModelStatus& onDevice() const;

    SettingsManager& settings_;
    std::function<void()> onComplete_;
    Environment environment_;
    bool finished_ = false;
    std::optional<std::string> localModelBase_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
