#pragma once

#include "Models/StoredSuggestion.h"
#include "Models/SearchProvider.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Services/URLMetadataService.h"
#include "Models/SuggestedSite.h"
#include "ViewModels/Suggestions/ChatSuggestionEngine.h"
#include "ViewModels/Suggestions/SuggestionEngine.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {

namespace db {
class DatabaseManager;
}

class AIBackend;

/// What a suggestion scope offers: suggested sites, or the chat panel's pills.
enum class SuggestionKind { site, chat };

/// Decides when the stored next-site suggestions of a topic or subtopic are refreshed,
/// runs the refresh and stores its result: a web search for the scope (its result page
/// scraped in a hidden web view), an AI backend's pick of a few new sites among the
/// links, a preview picture for each and a merge into the scope's stored rows.
///
/// Threads: its state, the debounce and the steps between waits are on the main thread;
/// the rows are read and written on the `suggestions` worker, the AI request goes
/// through the backend's HTTP client and the preview pictures through the URL metadata
/// service, so nothing waits on the main thread.
///
/// Rate: a burst of calls for one scope gives one refresh 30 s after the last; a scope
/// whose newest stored suggestion is less than 10 minutes old is not refreshed unless
/// forced; one refresh of a scope runs at a time. Nothing on this path is logged.
///
/// With a backend that runs the agent loop a topic is refreshed through the chat
/// pipeline instead (`scheduleChat`): one request yields the chat panel's pills and new
/// sites for the whole topic. Its answer is untrusted: only well-formed public domains
/// survive the parse, sites whose pages are gone or whose hosts do not resolve are
/// dropped, and a topic is asked at most once in 10 minutes (attempts count) unless the
/// caller bypasses that.
class SuggestionRefreshCoordinator {
public:
    struct Scope {
        Uuid branchId;
        /// None: the topic as a whole.
        std::optional<Uuid> subtopicId;
        SuggestionKind kind = SuggestionKind::site;
        auto operator<=>(const Scope&) const = default;
    };

    /// What a refresh of a scope is asked with, gathered when it runs.
    struct ScopeInputs {
        std::string name;
        /// One line a site: "host — summary".
        std::string profile;
        std::string semanticKeywords;
        /// Hosts (without "www.") the scope already has or was offered.
        std::set<std::string> existingDomains;
        SearchProvider provider = SearchProvider::google;
        std::shared_ptr<AIBackend> backend;
    };
    /// Gathers the scope's inputs from the graph as it is when the refresh runs, given
    /// every stored site suggestion of the topic; none stops the refresh.
    using Gather = std::function<std::optional<ScopeInputs>(const std::vector<StoredSuggestion>& topicRows)>;

    /// What a chat refresh of a topic is asked with, gathered when it runs.
    struct ChatScopeInputs {
        /// The topic's text digest (`chat_suggestion_engine::buildDigest`).
        std::string digest;
        std::shared_ptr<AIBackend> backend;
        /// Whether pills are asked for and stored.
        bool includePills = false;
        /// The topic's live subtopics, so a site can be meant for one.
        std::vector<chat_suggestion_engine::SubtopicReference> subtopics;
        /// Registrable domains the topic holds or was offered: never suggested again.
        std::set<std::string> existingDomains;
    };
    /// Gathers a topic's chat inputs, given every stored site suggestion of the topic;
    /// none skips the refresh.
    using ChatGather =
        std::function<std::optional<ChatScopeInputs>(const std::vector<StoredSuggestion>& topicRows)>;

    /// What the coordinator reaches outside itself; each one left empty takes the
    /// program's own.
    struct Environment {
        /// None: the shared database.
        db::DatabaseManager* database = nullptr;
        /// The candidate links of a search result page. None: scraped in a hidden web
        /// view of the shared web view engine, in its default store.
        std::function<platform::Task<std::vector<SuggestionCandidate>>(Url searchURL, std::string providerHost)>
            fetchCandidates;
        /// A site's preview picture. None: the URL metadata service (6 s at most).
        std::function<platform::Task<std::optional<std::string>>(Url site)> heroImage;
        /// Whether a suggested site still exists, and its preview picture. None: the URL
        /// metadata service.
        std::function<platform::Task<URLMetadataService::ImportFetchOutcome>(Url site)> checkSite;
        /// Epoch seconds. None: the system clock.
        std::function<std::int64_t()> now;
    };

    static constexpr double kDebounceSeconds = 30.0;
    static constexpr std::int64_t kMinIntervalSeconds = 600;
    static constexpr std::size_t kCap = 20;
    static constexpr int kAttempts = 3;
    static constexpr double kAttemptPauseSeconds = 2.0;
    static constexpr int kCurationMaxTokens = 600;
    static constexpr int kChatMaxTokens = 1600;
    /// The pause after each topic a sweep refreshed.
    static constexpr double kSweepPauseSeconds = 2.0;
    /// The longest wait for one suggested site's check; the site stays unchecked after it.
    static constexpr double kSiteCheckSeconds = 6.0;
    /// Characters of an unusable answer quoted in the detailed log.
    static constexpr std::size_t kQuotedAnswerCharacters = 160;
    /// The longest preview picture address stored.
    static constexpr std::size_t kMaxHeroURLBytes = 2048;

    SuggestionRefreshCoordinator();
    explicit SuggestionRefreshCoordinator(Environment environment);
    ~SuggestionRefreshCoordinator();
    SuggestionRefreshCoordinator(const SuggestionRefreshCoordinator&) = delete;
    SuggestionRefreshCoordinator& operator=(const SuggestionRefreshCoordinator&) = delete;

    /// Asks for a refresh of the scope: replaces the scope's waiting one and, unless
    /// forced, waits out the debounce first. Returns at once. Main thread.
    void schedule(Scope scope, bool force, Gather gather);

    /// Asks for a chat refresh of the topic `debounceSeconds` from now, or at the time
    /// already pending if that is earlier; a bypass of the throttle is kept until the
    /// next refresh of the topic begins. Returns at once. Main thread.
    void scheduleChat(const Uuid& branchId, bool bypassThrottle, double debounceSeconds, ChatGather gather);

    /// Gathers the chat inputs of the topic it is given (a sweep's topics).
    using TopicChatGather = std::function<std::optional<ChatScopeInputs>(
        const Uuid& branchId, const std::vector<StoredSuggestion>& topicRows)>;
    /// Refreshes the topics one after another, in the order given: a topic with pills
    /// still to offer is passed over, each other one gets a throttled chat refresh and a
    /// pause of `kSweepPauseSeconds` after it. Cancels the sweep still running (an empty
    /// list only does that); a refresh it started runs to its end. Main thread.
    void sweepChat(std::vector<Uuid> branchIds, TopicChatGather gather);
    bool isSweeping() const { return sweeping_; }

    /// Sends a topic's id when new chat pills were stored.
    sigc::signal<void(const Uuid&)> chatBatchLanded;

    /// Raised by one after each write of a scope's suggestions.
    platform::Observable<int> revision{0};

    bool isPending(const Scope& scope) const { return debounceTasks_.count(scope) > 0; }
    bool isRunning(const Scope& scope) const { return inFlight_.count(scope) > 0; }

    /// The worker that reads and writes the stored suggestions, in order.
    static platform::SerialWorker& worker();

private:
    /// A pause a cancellation may end early; a refresh under way ignores that.
    static platform::Task<void> pauseFor(double seconds, platform::CancellationToken token = {});
    platform::Task<void> waitThenFire(Scope scope, bool force, Gather gather,
                                      std::shared_ptr<platform::CancellationSource> source);
    /// What is stored of a scope before its refresh: when it was last refreshed (its chat
    /// pills, with `chat`) and its topic's stored sites. Read on the worker.
    struct StoredScope {
        std::optional<std::int64_t> lastRefreshAt;
        std::vector<StoredSuggestion> topicRows;
    };
    platform::Task<StoredScope> readStored(Scope scope, bool chat);
    platform::Task<void> fire(Scope scope, bool force, Gather gather);
    /// One search and curation; empty on any failure.
    platform::Task<std::vector<search::SuggestedSite>> searchAndCurate(ScopeInputs inputs);
    platform::Task<std::vector<SuggestionCandidate>> candidates(Url searchURL, std::string providerHost);
    platform::Task<std::optional<std::string>> heroImage(Url site);
    platform::Task<void> waitThenFireChat(Scope scope, bool bypass, double delay, ChatGather gather,
                                          std::shared_ptr<platform::CancellationSource> source);
    platform::Task<void> fireChat(Scope scope, bool bypass, ChatGather gather);
    platform::Task<void> runSweep(std::vector<Uuid> branchIds, TopicChatGather gather,
                                  std::shared_ptr<platform::CancellationSource> source);
    /// The sites whose check does not find them gone, in order, with their preview
    /// pictures; all checked at once, each for `kSiteCheckSeconds` at most.
    platform::Task<std::vector<search::SuggestedSite>> validateAndEnrich(std::vector<search::SuggestedSite> sites);
    db::DatabaseManager& database() const;
    std::int64_t now() const;

    Environment environment_;
    std::map<Scope, std::shared_ptr<platform::CancellationSource>> debounceTasks_;
    std::set<Scope> inFlight_;
    /// Chat scopes: the epoch second of the last refresh that asked the backend.
    std::map<Scope, std::int64_t> lastChatAttemptAt_;
    /// Chat scopes whose next refresh bypasses the throttle.
    std::set<Scope> pendingChatBypass_;
    /// Chat scopes: when the pending refresh is due (the main scheduler's clock).
    std::map<Scope, double> chatDebounceDeadlines_;
    /// The running (or last) sweep's cancellation.
    std::shared_ptr<platform::CancellationSource> chatSweep_;
    bool sweeping_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
