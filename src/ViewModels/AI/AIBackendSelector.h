#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Services/AI/AIBackend.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/PageAnalysisQueue.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class GraphContents;

namespace notifications {
/// Posted once when the provider refuses the key in use (401): userInfo "provider"
/// names it. The key is no longer sent until it changes.
inline constexpr const char* aiKeyRejected = "aiKeyRejected";
}  // namespace notifications

namespace platform {
class HttpClient;
}

/// The choice of AI backend: builds the backend the settings ask for (Claude or OpenAI
/// with a usable key, the on-device model while it answers), holds it as the current
/// one, builds it on demand when there was none and swaps it when the settings or what
/// the on-device model offers change. A backend in place where there was none is told
/// by `aiBackendBecameAvailable` (topic upkeep queues the topics the model never named). A key the provider
/// refuses (401) is dropped and told once (`notifications::aiKeyRejected`): no backend
/// is built with it until the key changes. The on-device model that stops answering is
/// looked at again with back-off (`kOnDeviceRecheckFirstDelay`, doubling up to
/// `kOnDeviceRecheckLongestDelay`) while it is chosen; when it answers, the backend
/// comes back. It also checks the current backend's models and asks it to analyse
/// pages, through the page-analysis queue (one request per address at a time, joined
/// by a recent one) that topic naming and page filing share. Main thread only.
class AIBackendSelector {
public:
    /// Where the backends come from; the defaults are the program's.
    struct Environment {
        /// Whether the on-device language model answers now, or the reason it does not.
        /// None: what the last look at the on-device model server found, and a change of
        /// what it offers rebuilds the backend while the on-device model is chosen.
        std::function<std::optional<std::string>()> onDeviceModelUnavailableReason;
        /// Where the backends talk to; none: the settings and the environment.
        std::function<AIEndpoints()> endpoints;
        /// The HTTP client of the backends; none: the shared one.
        platform::HttpClient* httpClient = nullptr;
    };

    /// `graph` answers the map's graph (none when it could not be loaded): its topics
    /// are offered when a page is analysed.
    AIBackendSelector(std::function<GraphContents*()> graph, Environment environment);
    AIBackendSelector(const AIBackendSelector&) = delete;
    AIBackendSelector& operator=(const AIBackendSelector&) = delete;

    /// The current backend, whatever its provider; none when none can be built.
    const std::shared_ptr<AIBackend>& current() const { return current_; }
    /// Why the chosen kind of backend could not be built the last time it was tried
    /// ("no API key", the on-device model's state…); empty when it could.
    const std::string& unavailableReason() const { return unavailableReason_; }
    /// Puts `backend` in place as the current one and tells no one (tests hand their own).
    void setCurrent(std::shared_ptr<AIBackend> backend) { current_ = std::move(backend); }

    /// Start-up: builds the backend the settings ask for and logs what came of it; Claude
    /// chosen without a key asks for the AI setup wizard (`notifications::showAISetupWizard`)
    /// unless the setup was completed.
    void selectAtStartup();
    /// A backend is in place where there was none (built on demand or by a reload); not
    /// emitted for the start-up's backend.
    sigc::signal<void()>& aiBackendBecameAvailable() { return becameAvailable_; }
    /// The current backend was built, rebuilt or dropped after start-up (a reload, a
    /// backend built on demand, a key the provider refused): what tells the user
    /// whether the AI works follows it.
    sigc::signal<void()>& backendChanged() { return backendChanged_; }

    /// The current backend; when there is none, one is built now if the settings allow
    /// it (`aiBackendBecameAvailable` is emitted). None when none can be built.
    std::shared_ptr<AIBackend> ensure();
    /// Builds the backend afresh from the settings (none when it cannot be), emits
    /// `aiBackendBecameAvailable` when one came where there was none, and checks the new backend's models.
    void reload();
    /// Rebuilds the backend at each change of the settings that choose it (the choice,
    /// the Anthropic and OpenAI keys), and drops a key the provider refuses, while the
    /// tokens live.
    [[nodiscard]] std::vector<platform::ObserverToken> observeSettings();

    /// Runs the model availability check for the current backend and publishes its
    /// notice in `SettingsManager::modelFallbackNotice`. Returns at once.
    void runModelAvailabilityCheck();
    /// Asks the current backend (built on demand) to analyse a page: its HTML, or,
    /// when the user limits what is sent to the AI, its title, description and
    /// address. The current map's live topics are offered for matching. Never throws:
    /// none when there is no backend or the request failed (logged).
    platform::Task<std::optional<PageAnalysis>> requestPageAnalysis(Url url, std::string html, std::string title,
                                                                    std::string metaDescription);
    /// One analysis of a page through the page-analysis queue: joined with a request for
    /// the same address still out or answered moments ago. None for a page that is not
    /// a web page, without a backend, or when the request failed. Never throws.
    platform::Task<PageAnalysisQueue::Answer> queuedPageAnalysis(Url url, std::string html, std::string title,
                                                                 std::string metaDescription);

    /// Whether a look at the on-device model server is waiting for its time.
    bool isWaitingToRecheckOnDevice() const { return recheckTimer_.has_value(); }
    /// The delay before the next look at the on-device model server.
    double nextOnDeviceRecheckDelay() const { return recheckDelay_; }

    static constexpr double kOnDeviceRecheckFirstDelay = 5.0;
    static constexpr double kOnDeviceRecheckLongestDelay = 300.0;

private:
    /// The backend the settings ask for, or none (why is logged).
    std::shared_ptr<AIBackend> make();
    /// The backend the settings ask for; `why` receives the reason when none can be built.
    std::shared_ptr<AIBackend> build(std::string& why) const;
    /// Follows the on-device model server, which may start after the browser.
    void watchOnDeviceModel();
    /// Looks at the on-device model server again after the back-off's delay, while it
    /// is chosen and does not answer.
    void scheduleOnDeviceRecheck();
    /// The provider answered 401 to the key with this digest.
    void credentialsRejected(const std::string& keyDigest);
    /// The key the current choice would use (none for the on-device model).
    std::string chosenKey() const;

    std::function<GraphContents*()> graph_;
    Environment environment_;
    sigc::signal<void()> becameAvailable_;
    sigc::signal<void()> backendChanged_;
    PageAnalysisQueue pageAnalysisQueue_;
    std::shared_ptr<AIBackend> current_;
    std::string unavailableReason_;
    /// The digest of the key the provider refused; no backend is built with it.
    std::string rejectedKeyDigest_;
    std::optional<std::uint64_t> recheckTimer_;
    double recheckDelay_ = kOnDeviceRecheckFirstDelay;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
