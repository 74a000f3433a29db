/*
 * Runs the AI setup wizard: it keeps the card selection and key drafts, tests a key or the local
 * model server, and records the result in the settings. Key checks and server looks run as
 * coroutines that hold a lifetime token and test it before touching the wizard again. Every path
 * that completes the setup goes through finish(), which acts once, so whichever succeeds first
 * decides the backend and later ones change nothing. A new server address passes through
 * serverChange and is used here only after confirmServerChange().
 */
#include "App/Setup/AISetupWizardState.h"

#include "Models/AIEndpoints.h"
#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Platform/Url.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/AIText.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "Services/AI/ClaudeService.h"
#include "Services/AI/ModelResolver.h"
#include "Services/AI/OpenAIBackend.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {
bool wizardHasKey(const std::string& key) { return !AIText::trimmed(key).empty(); }
}  // namespace

// serverChange is declared before environment_, so it is built first and reads the parameter
// before the last initializer moves from it. Its address callback goes through this and is called
// later, when environment_ is in place.
AISetupWizardState::AISetupWizardState(SettingsManager& settings, std::function<void()> onComplete,
                                       Environment environment)
    : serverChange({environment.client, nullptr, [this] { return localServerAddress(); },
                    environment.endpoints ? environment.endpoints().timeoutScale : 1.0}),
      settings_(settings),
      onComplete_(std::move(onComplete)),
      environment_(std::move(environment)) {
    serverChange.changed().connect([this] { changed(); });
}

AISetupWizardState::AISetupWizardState(SettingsManager& settings, std::function<void()> onComplete)
    : AISetupWizardState(settings, std::move(onComplete), Environment{}) {}

std::string AISetupWizardState::localServerAddress() const { return endpoints().localModelBase; }

// Asked anew on each call rather than kept; an address confirmed in this wizard overrides whatever
// the source gives.
AIEndpoints AISetupWizardState::endpoints() const {
    AIEndpoints endpoints = environment_.endpoints ? environment_.endpoints() : AIEndpoints::current();
    if (localModelBase_) endpoints.localModelBase = *localModelBase_;
    return endpoints;
}

void AISetupWizardState::checkServerAddress(const std::string& typed) {
    // Both addresses pass through the same check, so they are compared in the form it returns and
    // not as typed.
    const bool inUse = AIText::trimmed(typed).empty() ||
                       LocalModelAddress::check(typed).address == LocalModelAddress::check(localServerAddress()).address;
    if (!inUse) return serverChange.propose(typed);
    // Dropping the proposal also makes a look still running for it end without effect, so only the
    // recheck speaks.
    serverChange.dismiss();
    recheckOnDevice();
}

void AISetupWizardState::confirmServerChange() {
    if (finished_) return;
    // Empty unless the proposed server has answered. By the time it returns an address, confirm()
    // has saved it to the settings; the copy kept below makes endpoints() use it at once.
    const auto address = serverChange.confirm();
    if (!address) return;
    localModelBase_ = *address;
    recheckOnDevice();
}
platform::HttpClient& AISetupWizardState::client() const {
    return environment_.client ? *environment_.client : platform::HttpClient::shared();
}
OnDeviceModelStatus& AISetupWizardState::onDevice() const {
    return environment_.onDevice ? *environment_.onDevice : OnDeviceModelStatus::shared();
}

void AISetupWizardState::changed() {
    if (onChange) onChange();
}

// The on-device answer rests on the last refreshOnDeviceStatus(); before the first one the kind is
// notApplicable and the result is false. The cloud cases ask only whether a key is present, not
// whether the provider accepts it.
bool AISetupWizardState::currentBackendUsable() const {
    switch (settings_.aiBackend.get()) {
        case AIBackendChoice::onDevice:
            return onDeviceStatus.kind == OnDeviceStatus::Kind::ready;
        case AIBackendChoice::openai: return wizardHasKey(settings_.openaiAPIKey.get());
        case AIBackendChoice::claude: return wizardHasKey(settings_.effectiveAnthropicAPIKey());
    }
    return false;
}

bool AISetupWizardState::canSave(WizardOption option) const {
    if (option == WizardOption::openai) return !openaiValidating && wizardHasKey(openaiKeyDraft);
    if (option == WizardOption::claude) return !claudeValidating && wizardHasKey(claudeKeyDraft);
    return false;
}

std::string AISetupWizardState::description(WizardOption option) const {
    auto& resolver = ModelResolver::shared();
    switch (option) {
        case WizardOption::onDevice: {
            // The wording depends on where the server is: for another machine it has to say that
            // pages leave this computer.
            const auto server = LocalModelAddress::check(endpoints().localModelBase);
            const std::string organise =
                " Doesn't currently power Ombrel Organize's topic reorganization (use OpenAI or Claude for that).";
            if (server.kind == LocalModelAddress::Kind::otherMachine)
                return "Uses the language model served at " + server.address + " (llama.cpp's server, Ollama or "
                       "another OpenAI-compatible server). " + server.host +
                       " is another machine: the pages Ombrel names topics from are sent to it — no API key, no "
                       "usage costs." + organise;
            return "Uses a language model served on this computer (llama.cpp's server, Ollama or another "
                   "OpenAI-compatible server at " +
                   endpoints().localModelBase +
                   "). Everything runs locally — no API key, no usage costs, no data sent to a server." + organise;
        }
        case WizardOption::openai:
            return "Routes through OpenAI's API (" + resolver.effectiveModel(ModelRoles::openaiLightTask()) +
                   " for everyday work, " + resolver.effectiveModel(ModelRoles::openaiHeavyTask()) +
                   " for Ombrel Organize). You'll pay OpenAI directly per token; typical research-browsing usage is "
                   "pennies per day.";
        case WizardOption::claude:
            return "Routes through Anthropic's API (" + resolver.effectiveModel(ModelRoles::claudeLightTask()) +
                   " for everyday work, " + resolver.effectiveModel(ModelRoles::claudeAssistAnalysis()) +
                   " for Ombrel Organize). You'll pay Anthropic directly; the everyday model is typically pennies "
                   "per day for normal browsing.";
    }
    return {};
}

// Tapping the open card closes it and leaves its draft alone; opening a card reloads its draft
// from the settings, so unsaved text from an earlier visit is replaced.
void AISetupWizardState::tap(WizardOption option) {
    if (selectedOption == option) {
        selectedOption.reset();
    } else {
        selectedOption = option;
        if (option == WizardOption::openai) openaiKeyDraft = settings_.openaiAPIKey.get();
        if (option == WizardOption::claude) claudeKeyDraft = settings_.anthropicAPIKeyOverride.get();
    }
    changed();
}

void AISetupWizardState::editDraft(WizardOption option, std::string text) {
    if (option == WizardOption::openai) {
        // Unchanged text is ignored, which spares a redraw, unless an error is showing; then even
        // the same text clears it.
        if (openaiKeyDraft == text && !openaiKeyError) return;
        openaiKeyDraft = std::move(text);
        openaiKeyError.reset();
    } else if (option == WizardOption::claude) {
        if (claudeKeyDraft == text && !claudeKeyError) return;
        claudeKeyDraft = std::move(text);
        claudeKeyError.reset();
    }
    changed();
}

void AISetupWizardState::refreshOnDeviceStatus() {
    auto& status = onDevice();
    if (status.isAvailable()) {
        onDeviceStatus = {OnDeviceStatus::Kind::ready, {}};
    } else {
        onDeviceStatus = {OnDeviceStatus::Kind::unavailable,
                          status.unavailabilityReason().value_or("The on-device model is unavailable.")};
    }
    changed();
}

void AISetupWizardState::recheckOnDevice() {
    // One look runs at a time, and none starts after the setup is finished.
    if (checkingOnDevice || finished_) return;
    checkingOnDevice = true;
    changed();
    // The address is copied when the look starts, while the client and the status are held by
    // reference and must outlive it. The token is tested before any member is used, since the
    // wizard can be closed during the wait.
    platform::spawn([this, alive = alive_.token(), base = endpoints().localModelBase, &client = client(),
                     &status = onDevice()]() -> platform::Task<void> {
        auto refreshing = status.refresh(base, client);
        co_await refreshing;
        if (alive.expired()) co_return;
        checkingOnDevice = false;
        refreshOnDeviceStatus();
        // If a key was saved during the look, finish() returns at once and that choice stays.
        if (onDeviceStatus.kind == OnDeviceStatus::Kind::ready) useOnDevice();
    });
}

// finished_ is set first, so a call that comes back in while the settings are written or the view
// redraws stops at the guard. The settings are complete and isFinished() is true when onComplete_
// runs.
void AISetupWizardState::finish(std::function<void()> writeSettings) {
    if (finished_) return;
    finished_ = true;
    writeSettings();
    changed();
    if (onComplete_) onComplete_();
}

void AISetupWizardState::useOnDevice() {
    finish([this] {
        settings_.aiBackend = AIBackendChoice::onDevice;
        settings_.hasCompletedAISetup = true;
    });
}

void AISetupWizardState::done() {
    finish([this] { settings_.hasCompletedAISetup = true; });
}

// Writes the same flag as done(). With an unusable backend, AISetupCoordinator::decide() then
// answers banner instead of wizard.
void AISetupWizardState::setUpLater() {
    finish([this] { settings_.hasCompletedAISetup = true; });
}

// The key is trimmed once, and that same text is tested and stored; a draft of blanks returns
// without an error. The lambda holds the shared backend, which keeps it alive for as long as the
// check function exists.
template <class Backend>
void AISetupWizardState::validateAndSave(const std::string& draft, bool& validating, std::optional<std::string>& error,
                                         std::function<void(const std::string& key)> useKey) {
    const std::string key = AIText::trimmed(draft);
    if (key.empty() || validating || finished_) return;
    auto backend = std::make_shared<Backend>(key, endpoints(), client(), ModelResolver::shared());
    checkAndSave(key, validating, error, [backend] { return backend->validateCredentials(); }, std::move(useKey));
}

// validating and error refer to members of this wizard, so the coroutine may touch them only after
// the token test. A refusal ends the run with the check's message and leaves settings and draft
// unchanged; acceptance stores the key, then the backend, then the completion flag.
void AISetupWizardState::checkAndSave(const std::string& key, bool& validating, std::optional<std::string>& error,
                                      std::function<platform::Task<KeyValidation>()> check,
                                      std::function<void(const std::string& key)> useKey) {
    error.reset();
    validating = true;
    changed();
    platform::spawn([this, alive = alive_.token(), check = std::move(check), key, &validating, &error,
                     useKey = std::move(useKey)]() -> platform::Task<void> {
        auto checking = check();
        const KeyValidation result = co_await checking;
        // A wizard that is gone, or a setup the user has already finished, keeps its choice.
        if (alive.expired() || finished_) co_return;
        validating = false;
        if (!result.valid) {
            error = result.message;
            changed();
            co_return;
        }
        finish([this, key, useKey] {
            useKey(key);
            settings_.hasCompletedAISetup = true;
        });
    });
}

void AISetupWizardState::validateAndSaveOpenAI() {
    validateAndSave<OpenAIBackend>(openaiKeyDraft, openaiValidating, openaiKeyError, [this](const std::string& key) {
        // The key goes in before the backend choice, so whatever reacts to that choice finds the
        // key already there.
        settings_.openaiAPIKey = key;
        settings_.aiBackend = AIBackendChoice::openai;
    });
}

void AISetupWizardState::validateAndSaveClaude() {
    validateAndSave<ClaudeService>(claudeKeyDraft, claudeValidating, claudeKeyError, [this](const std::string& key) {
        settings_.anthropicAPIKeyOverride = key;
        settings_.aiBackend = AIBackendChoice::claude;
    });
}

std::string AISetupWizardState::keyPlaceholder(WizardOption option) {
    return std::string(option == WizardOption::claude ? AIProviderPages::anthropicKeyPrefix
                                                      : AIProviderPages::openaiKeyPrefix) +
           "...";
}

bool AISetupWizardState::mcpServerEnabled() const { return settings_.mcpServerEnabled.get(); }

void AISetupWizardState::enableMCPServer() {
    // The setting is written before the start, so the starter finds the server switched on.
    settings_.mcpServerEnabled = true;
    if (environment_.startMCPServer) environment_.startMCPServer();
    changed();
}

void AISetupWizardState::openKeyPage(WizardOption option) {
    // The on-device option has no key page, so nothing opens for it.
    if (!environment_.openURL) return;
    if (option == WizardOption::openai) environment_.openURL(AIProviderPages::openaiKeys);
    if (option == WizardOption::claude) environment_.openURL(AIProviderPages::anthropicKeys);
}

}  // namespace ombrel
