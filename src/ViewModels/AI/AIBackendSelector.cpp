/*
 * Turns the settings into one shared backend object and replaces it as they change. Start-up,
 * reload and on-demand creation all go through `build`, which picks the class and gives a reason
 * when it cannot; they differ in what they log and whom they tell. A refused key is remembered by
 * its digest, which `build` consults, so the refusal holds across later rebuilds. Callers take
 * their own shared pointer before they wait, so a swap does not destroy a backend in the middle of
 * a request. Work that resumes later and needs the selector checks a lifetime token first.
 */
#include "ViewModels/AI/AIBackendSelector.h"

#include "Models/GraphContents.h"
#include "Models/SettingsManager.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"
#include "Services/AI/AIHttp.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "Services/AI/ClaudeService.h"
#include "Services/AI/ModelAvailabilityChecker.h"
#include "Services/AI/ModelResolver.h"
#include "Services/AI/OpenAIBackend.h"
#include "Services/AI/AIText.h"
#include "ViewModels/Shared/TopicNaming.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace ombrel {

using platform::logLine;

namespace {

/// A key made only of blanks is no key.
bool isUsableAIKey(const std::string& key) {
    // The parameter is an unsigned char because `std::isspace` is undefined for negative values,
    // which bytes of non-ASCII text can have as plain char.
    return std::any_of(key.begin(), key.end(), [](unsigned char c) { return !std::isspace(c); });
}

std::string aiChoiceRaw(AIBackendChoice choice) { return std::string(aiBackendChoiceRaw(choice)); }

/// A backend that calls its web service with the user's key; none when there is no
/// usable key or the service turned this one down (`why` says which).
template <class Backend>
std::shared_ptr<AIBackend> keyedBackend(const std::string& key, const std::string& rejectedKeyDigest,
                                        const AIEndpoints& endpoints, platform::HttpClient& client, std::string& why) {
    // Comparing digests lets a changed key through at once, with no flag to clear. One digest is
    // remembered: after key A is refused, key B is tried; if B is refused too, its digest replaces
    // A's and A would be tried again.
    if (isUsableAIKey(key) && AIHttp::credentialDigest(key) == rejectedKeyDigest) {
        why = "the API key was rejected";
        return nullptr;
    }
    if (isUsableAIKey(key)) return std::make_shared<Backend>(key, endpoints, client, ModelResolver::shared());
    why = "no API key";
    return nullptr;
}

}  // namespace

AIBackendSelector::AIBackendSelector(std::function<GraphContents*()> graph, Environment environment)
    : graph_(std::move(graph)), environment_(std::move(environment)) {}

std::shared_ptr<AIBackend> AIBackendSelector::build(std::string& why) const {
    auto& settings = SettingsManager::shared();
    // Endpoints and client are looked up at each build, so a changed address takes effect with the
    // next backend; the current one keeps what it was given.
    const AIEndpoints endpoints = environment_.endpoints ? environment_.endpoints() : AIEndpoints::current();
    auto& client = environment_.httpClient ? *environment_.httpClient : platform::HttpClient::shared();
    switch (settings.aiBackend.get()) {
        case AIBackendChoice::onDevice: {
            const auto reason = environment_.onDeviceModelUnavailableReason
                                    ? environment_.onDeviceModelUnavailableReason()
                                    : OnDeviceModelStatus::shared().unavailabilityReason();
            if (!reason) return std::make_shared<OnDeviceModelBackend>(endpoints, client);
            // No reason at all means the model answers. A reason that is present but empty still
            // means it does not, and is reported as "unknown".
            why = reason->empty() ? "unknown" : *reason;
            return nullptr;
        }
        case AIBackendChoice::openai:
            // The wait must come before the key is read, or a key still being loaded would look
            // like a missing one. The on-device choice needs no key and skips it.
            settings.waitForApiKeys();
            return keyedBackend<OpenAIBackend>(settings.openaiAPIKey.get(), rejectedKeyDigest_, endpoints, client,
                                               why);
        case AIBackendChoice::claude:
            settings.waitForApiKeys();
            return keyedBackend<ClaudeService>(settings.effectiveAnthropicAPIKey(), rejectedKeyDigest_, endpoints,
                                               client, why);
    }
    // Reached just for a value outside the three choices; `why` is then left as the caller passed
    // it.
    return nullptr;
}

std::shared_ptr<AIBackend> AIBackendSelector::make() {
    std::string why;
    auto backend = build(why);
    // A success clears the old reason, so the stored text describes the latest attempt and not an
    // earlier failure.
    unavailableReason_ = backend ? std::string() : why;
    if (!backend) {
        switch (SettingsManager::shared().aiBackend.get()) {
            case AIBackendChoice::onDevice: logLine("🧠 On-device model selected but unavailable: " + why); break;
            case AIBackendChoice::openai: logLine("🧠 OpenAI selected but unusable: " + why); break;
            case AIBackendChoice::claude: logLine("🧠 Claude selected but unusable: " + why); break;
        }
    }
    return backend;
}

void AIBackendSelector::selectAtStartup() {
    auto& settings = SettingsManager::shared();
    const auto choice = settings.aiBackend.get();
    logLine("🧠 AI backend init: chosen=" + aiChoiceRaw(choice));
    std::string why;
    // Calls `build` directly instead of `make`, as start-up writes its own log lines below.
    // Neither signal is emitted here and the model check is not started.
    current_ = build(why);
    unavailableReason_ = current_ ? std::string() : why;
    // When the environment supplies its own availability function, the shared server status does
    // not decide what is built, so its changes are not followed.
    if (!environment_.onDeviceModelUnavailableReason) watchOnDeviceModel();
    switch (choice) {
        case AIBackendChoice::onDevice:
            if (current_) logLine("🧠 On-device model backend ready");
            else logLine("🧠 On-device model unavailable: " + why);
            return;
        case AIBackendChoice::openai:
            logLine(current_ ? "🧠 OpenAI backend ready" : "🧠 OpenAI selected but no API key");
            return;
        case AIBackendChoice::claude:
            if (current_) {
                logLine("🧠 Claude backend ready");
            } else {
                logLine("🧠 Claude selected but no API key");
                // A user who set up (or put off) the AI is offered it again in a banner
                // by the window, not the wizard.
                if (!settings.hasCompletedAISetup.get())
                    platform::NotificationCenter::defaultCenter().post(notifications::showAISetupWizard);
            }
            return;
    }
}

// The on-device model is a server on this machine that may start after the browser;
// the application looks at it after the first page, and a change of what it offers
// rebuilds the backend.
void AIBackendSelector::watchOnDeviceModel() {
    // The choice is tested when the change arrives, because the user may have moved to another
    // provider since start-up. The reload runs for a loss as well as a recovery: it drops the
    // backend when the model stops answering and builds it again when it returns. Only an
    // available state sets the delay back to its first value.
    OnDeviceModelStatus::shared().onChange = alive_.guard([this](OnDeviceModelStatus::State state) {
        if (SettingsManager::shared().aiBackend.get() != AIBackendChoice::onDevice) return;
        reload();
        if (state == OnDeviceModelStatus::State::available) {
            recheckDelay_ = kOnDeviceRecheckFirstDelay;
            return;
        }
        // A server that stopped (a failed request) or has not started yet: looked at
        // again a while later, less often each time it still does not answer.
        scheduleOnDeviceRecheck();
    });
}

void AIBackendSelector::scheduleOnDeviceRecheck() {
    // One timer at a time: a second call while one is pending changes neither the timer nor the
    // delay. Each accepted call uses the stored delay and doubles it for the next, so the waits
    // run 5, 10, 20, 40, 80, 160 and then 300 seconds, where 320 is cut to the longest delay.
    if (recheckTimer_) return;
    const double delay = recheckDelay_;
    recheckDelay_ = std::min(recheckDelay_ * 2, kOnDeviceRecheckLongestDelay);
    recheckTimer_ = platform::Scheduler::main().postDelayed(delay, alive_.guard([this] {
        // The id is cleared first, since a timer that has fired would otherwise block the next one
        // at the check above.
        recheckTimer_.reset();
        if (SettingsManager::shared().aiBackend.get() != AIBackendChoice::onDevice) return;
        const AIEndpoints endpoints = environment_.endpoints ? environment_.endpoints() : AIEndpoints::current();
        auto& client = environment_.httpClient ? *environment_.httpClient : platform::HttpClient::shared();
        platform::spawn([this, alive = alive_.token(), base = endpoints.localModelBase,
                         &client]() -> platform::Task<void> {
            auto looking = OnDeviceModelStatus::shared().refresh(base, client);
            const auto found = co_await looking;
            // The selector may be gone after the wait, and the lines below use its members. If
            // `onChange` has already set a timer for this same answer, the further call returns at
            // once and the delay is not doubled twice.
            if (alive.expired()) co_return;
            // A change of state went through `onChange`; the same answer again waits longer.
            if (found != OnDeviceModelStatus::State::available &&
                SettingsManager::shared().aiBackend.get() == AIBackendChoice::onDevice)
                scheduleOnDeviceRecheck();
        });
    }));
}

std::string AIBackendSelector::chosenKey() const {
    auto& settings = SettingsManager::shared();
    switch (settings.aiBackend.get()) {
        case AIBackendChoice::onDevice: return {};
        case AIBackendChoice::openai: return settings.openaiAPIKey.get();
        case AIBackendChoice::claude: return settings.effectiveAnthropicAPIKey();
    }
    return {};
}

// Several requests sent with the same key can each come back refused. The first drops the backend
// and the rest stop at the last test of the condition, so the user is told once.
void AIBackendSelector::credentialsRejected(const std::string& keyDigest) {
    const std::string key = chosenKey();
    // A refusal of another key (the setup wizard's check of a draft) is not this one's.
    if (!isUsableAIKey(key) || AIHttp::credentialDigest(key) != keyDigest || rejectedKeyDigest_ == keyDigest) return;
    // The digest is stored before anything is emitted: a listener that calls `ensure` in response
    // would otherwise get a new backend with the refused key.
    rejectedKeyDigest_ = keyDigest;
    // Two names are enough, because the on-device choice has no key and has already returned
    // above.
    const std::string provider =
        SettingsManager::shared().aiBackend.get() == AIBackendChoice::openai ? "OpenAI" : "Anthropic";
    logLine("🔑 The " + provider + " API key was rejected: it is not sent again until it changes");
    current_.reset();
    backendChanged_.emit();
    platform::NotificationCenter::defaultCenter().post(notifications::aiKeyRejected,
                                                       nlohmann::json{{"provider", provider}});
}

std::shared_ptr<AIBackend> AIBackendSelector::ensure() {
    if (current_) return current_;
    auto made = make();
    if (!made) return nullptr;
    logLine("🧠 AI backend became available on demand: " + made->name());
    // The backend is in place before the signals go out, so a listener that calls `ensure`
    // receives this one instead of building a second and emitting again. Unlike `reload`, this
    // path does not start the model check.
    current_ = made;
    becameAvailable_.emit();
    backendChanged_.emit();
    return current_;
}

void AIBackendSelector::reload() {
    // Must be read before `current_` is replaced; it tells a backend that arrives from one that
    // merely takes over from another.
    const bool hadNone = !current_;
    current_ = make();
    logLine("🧠 AI backend reloaded: " + (current_ ? current_->name() : std::string("none")));
    if (hadNone && current_) becameAvailable_.emit();
    // Emitted after every reload, also when there was no backend before and there is none now.
    backendChanged_.emit();
    runModelAvailabilityCheck();
}

// The callbacks hold a bare `this` with no lifetime check, so the caller must let go of the tokens
// before the selector is destroyed.
std::vector<platform::ObserverToken> AIBackendSelector::observeSettings() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::ObserverToken> tokens;
    for (const char* name : {notifications::aiBackendChanged, notifications::anthropicAPIKeyChanged})
        tokens.push_back(center.addObserver(name, [this](const platform::Notification&) { reload(); }));
    tokens.push_back(center.addObserver(AIHttp::kCredentialsRejected, [this](const platform::Notification& n) {
        credentialsRejected(n.userInfo.value("key", std::string()));
    }));
    return tokens;
}

void AIBackendSelector::runModelAvailabilityCheck() {
    // The check holds its own pointer to the backend and captures no `this`, so it can run on
    // after a reload or after the selector is gone. A backend without model roles has nothing to
    // check, and an old notice is cleared.
    auto backend = current_;
    if (!backend || backend->modelRoles().empty()) {
        SettingsManager::shared().modelFallbackNotice.set(std::nullopt);
        return;
    }
    platform::spawn([backend]() -> platform::Task<void> {
        auto checking = ModelAvailabilityChecker::reconcile(backend, ModelResolver::shared());
        auto notice = co_await checking;
        SettingsManager::shared().modelFallbackNotice.set(notice);
    });
}

platform::Task<std::optional<PageAnalysis>> AIBackendSelector::requestPageAnalysis(Url url, std::string html,
                                                                                   std::string title,
                                                                                   std::string metaDescription) {
    // The local pointer keeps this backend alive through the request even if the settings swap it.
    // Nothing of the selector is used after the wait.
    auto backend = ensure();
    if (!backend) co_return std::nullopt;
    std::string content = std::move(html);
    // With the limit on, the page's HTML is replaced as a whole, so none of it reaches the
    // backend.
    if (SettingsManager::shared().limitAIPageData.get())
        content = topic_naming::privacyText(title, metaDescription, url);
    std::vector<Branch> topics;
    if (auto* graph = graph_ ? graph_() : nullptr) topics = graph->currentMapBranches();
    std::optional<PageAnalysis> result;
    std::string failure;
    try {
        auto analysing = backend->analyzePageContent(url, std::move(content), std::move(topics));
        auto analysis = co_await analysing;
        result = std::move(analysis);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) logLine("❌ Page analysis failed (" + backend->name() + "): " + failure);
    co_return result;
}

platform::Task<PageAnalysisQueue::Answer> AIBackendSelector::queuedPageAnalysis(Url url, std::string html,
                                                                             std::string title,
                                                                             std::string metaDescription) {
    const auto alive = alive_.token();
    if (!AIText::isAnalysablePage(url)) co_return std::nullopt;
    // The fragment is left out of the key, so /guide#one and /guide#two share one analysis.
    const std::string key = url.normalizedWithoutFragment();
    auto request = [this, alive, url, html = std::move(html), title = std::move(title),
                    metaDescription = std::move(metaDescription)]() -> platform::Task<PageAnalysisQueue::Answer> {
        // The queue may start the request later, when the selector no longer exists; the token is
        // therefore checked before `this` is used.
        if (alive.expired()) co_return std::nullopt;
        auto analysing = requestPageAnalysis(url, html, title, metaDescription);
        co_return co_await analysing;
    };
    auto queued = pageAnalysisQueue_.submit(key, std::move(request));
    auto answer = co_await queued;
    co_return answer;
}

}  // namespace ombrel
