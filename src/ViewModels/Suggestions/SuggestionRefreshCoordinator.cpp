/*
 * Runs the refresh of a scope's stored site suggestions. A scheduled call waits out its debounce,
 * then reads the stored rows, gathers its inputs, searches and curates in up to three attempts,
 * looks up pictures and merges the result into the database. Database work goes through one serial
 * worker, while the maps, sets and revision are touched on the main thread between waits. The
 * coordinator can be destroyed during a wait, so the coroutines that use members after one take a
 * token of alive_ first and test it on resuming.
 */
#include "ViewModels/Suggestions/SuggestionRefreshCoordinator.h"

#include "Database/DatabaseManager.h"
#include "Database/SuggestionRepository.h"
#include "Platform/ThreadCheck.h"
#include "Platform/WebViewPlatform.h"
#include "Services/AI/AIBackend.h"
#include "Services/Search/SearchURLRules.h"
#include "Services/URLMetadataService.h"
#include "Services/Webviews/WebViewFactory.h"
#include "ViewModels/Suggestions/SuggestionBuffer.h"

#include <chrono>

namespace ombrel {

platform::Task<void> SuggestionRefreshCoordinator::pauseFor(double seconds, platform::CancellationToken token) {
    // A cancelled wait ends by exception, which is swallowed here, so to the caller it looks like
    // a finished one. Callers that pass a token must test their source afterwards.
    auto sleeping = platform::sleepFor(seconds, token);
    try {
        co_await sleeping;
    } catch (const platform::CancelledError&) {
    }
}

SuggestionRefreshCoordinator::SuggestionRefreshCoordinator() : SuggestionRefreshCoordinator(Environment{}) {}

SuggestionRefreshCoordinator::SuggestionRefreshCoordinator(Environment environment)
    : environment_(std::move(environment)) {}

SuggestionRefreshCoordinator::~SuggestionRefreshCoordinator() {
    // Waiting refreshes end without running; one under way stops at its next step.
    for (auto& [scope, source] : debounceTasks_) source->cancel();
    // The reads and writes already handed to the worker hold the database by address:
    // they run before this goes, so none outlives the database it was given.
    worker().waitUntilIdle();
}

platform::SerialWorker& SuggestionRefreshCoordinator::worker() {
    // One worker for all coordinators, created on first use, so a destructor waiting for it to go
    // idle also waits for jobs queued by another coordinator.
    static platform::SerialWorker worker("suggestions");
    return worker;
}

db::DatabaseManager& SuggestionRefreshCoordinator::database() const {
    return environment_.database ? *environment_.database : db::DatabaseManager::shared();
}

std::int64_t SuggestionRefreshCoordinator::now() const {
    if (environment_.now) return environment_.now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SuggestionRefreshCoordinator::schedule(Scope scope, bool force, Gather gather) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (const auto waiting = debounceTasks_.find(scope); waiting != debounceTasks_.end()) waiting->second->cancel();
    auto source = std::make_shared<platform::CancellationSource>();
    // Stored before the spawn: a forced task does not wait, and must find its own entry to remove
    // however early it starts.
    debounceTasks_[scope] = source;
    platform::spawn(waitThenFire(scope, force, std::move(gather), std::move(source)));
}

platform::Task<void> SuggestionRefreshCoordinator::waitThenFire(Scope scope, bool force, Gather gather,
                                                                std::shared_ptr<platform::CancellationSource> source) {
    const auto alive = alive_.token();
    // A forced refresh skips the debounce here and the minimum interval in fire.
    if (!force) {
        auto debounce = pauseFor(kDebounceSeconds, source->token());
        co_await debounce;
        if (source->isCancelled() || alive.expired()) co_return;
    }
    if (alive.expired()) co_return;
    // Only this task's own entry: a newer call for the scope has put its own there.
    if (const auto entry = debounceTasks_.find(scope); entry != debounceTasks_.end() && entry->second == source)
        debounceTasks_.erase(entry);
    // The scope is no longer pending and not yet in flight until fire has read its rows, so
    // isPending and isRunning can both be false in between.
    auto refreshing = fire(scope, force, std::move(gather));
    co_await refreshing;
}

platform::Task<SuggestionRefreshCoordinator::StoredScope> SuggestionRefreshCoordinator::readStored(Scope scope,
                                                                                                   bool chat) {
    auto* db = &database();
    // The job captures the database address and the scope by value, not this, because it runs on
    // the worker thread. A closed database gives an empty result, which reads as never refreshed.
    std::function<StoredScope()> read = [db, scope, chat] {
        if (!db->isOpen()) return StoredScope{};
        db::SuggestionRepository repository(*db);
        // The site time is that of the exact topic or subtopic; the rows returned below cover the
        // whole topic, as Gather expects.
        const auto last = chat ? repository.lastChatRefreshAt(scope.branchId)
                               : repository.lastRefreshedAt(scope.branchId, scope.subtopicId);
        return StoredScope{last, repository.siteRows(scope.branchId)};
    };
    auto reading = worker().run(std::move(read));
    co_return co_await reading;
}

platform::Task<void> SuggestionRefreshCoordinator::fire(Scope scope, bool force, Gather gather) {
    const auto alive = alive_.token();
    const std::int64_t startSecond = now();
    auto* db = &database();
    auto reading = readStored(scope, false);
    const StoredScope stored = co_await reading;
    // Tested after the read, since another refresh of the scope may have started meanwhile; a call
    // that finds one running is dropped, not queued. No wait lies between this test and the insert
    // below, so two refreshes cannot both get through.
    if (alive.expired() || inFlight_.count(scope)) co_return;
    // With a last refresh at second 1000, a start at 1599 stops here (599 < 600) and one at 1600
    // goes on.
    if (stored.lastRefreshAt && !force && startSecond - *stored.lastRefreshAt < kMinIntervalSeconds) co_return;
    auto inputs = gather ? gather(stored.topicRows) : std::nullopt;
    if (!inputs || !inputs->backend) co_return;
    inFlight_.insert(scope);

    std::vector<search::SuggestedSite> sites;
    // An empty list counts as a failed attempt. After the third the stored rows stay as they were,
    // and the scope is released so that a later call can run.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        auto searching = searchAndCurate(*inputs);
        sites = co_await searching;
        // An expired token means inFlight_ is gone with its owner, so there is nothing to release.
        if (alive.expired()) co_return;
        if (!sites.empty()) break;
        if (attempt == kAttempts) {
            inFlight_.erase(scope);
            co_return;
        }
        auto pause = pauseFor(kAttemptPauseSeconds);
        co_await pause;
        if (alive.expired()) co_return;
    }

    // Preview pictures, one site after another.
    for (auto& site : sites) {
        auto looking = heroImage(site.url);
        site.heroURL = co_await looking;
        if (alive.expired()) co_return;
    }

    // The rows are read again inside the job that writes them, so changes made while the search
    // ran go into the merge, and the serial worker lets no other job in between.
    std::function<bool()> store = [db, scope, sites, startSecond] {
        if (!db->isOpen()) return false;
        db::SuggestionRepository repository(*db);
        const auto merged = suggestion_buffer::merge(repository.rows(scope.branchId, scope.subtopicId), sites,
                                                     suggestion_engine::registrableDomain, startSecond, kCap);
        return repository.replace(scope.branchId, scope.subtopicId, merged);
    };
    auto storing = worker().run(std::move(store));
    const bool stored_ = co_await storing;
    if (alive.expired()) co_return;
    if (stored_) revision.set(revision.get() + 1);
    inFlight_.erase(scope);
}

platform::Task<std::vector<search::SuggestedSite>> SuggestionRefreshCoordinator::searchAndCurate(ScopeInputs inputs) {
    const std::string query = suggestion_engine::buildQuery(inputs.name, inputs.semanticKeywords);
    if (query.empty()) co_return std::vector<search::SuggestedSite>{};
    const auto searchURL = Url::parse(search::resultsURL(inputs.provider, query));
    if (!searchURL) co_return std::vector<search::SuggestedSite>{};
    auto fetching = candidates(*searchURL, searchURL->host().value_or(""));
    const auto found = co_await fetching;
    if (found.empty()) co_return std::vector<search::SuggestedSite>{};
    const std::string prompt =
        suggestion_engine::curationPrompt(inputs.name, inputs.profile, found, inputs.existingDomains);
    std::string answer;
    try {
        // The inputs were taken by value, so this coroutine's own shared pointer keeps the backend
        // alive during the request, and no member is used after it.
        auto asking = inputs.backend->sendSimplePrompt(prompt, kCurationMaxTokens);
        answer = co_await asking;
    } catch (const std::exception&) {
        co_return std::vector<search::SuggestedSite>{};
    }
    co_return suggestion_engine::parseCuration(answer, inputs.existingDomains);
}

platform::Task<std::vector<SuggestionCandidate>> SuggestionRefreshCoordinator::candidates(Url searchURL,
                                                                                         std::string providerHost) {
    if (environment_.fetchCandidates) {
        auto fetching = environment_.fetchCandidates(std::move(searchURL), std::move(providerHost));
        co_return co_await fetching;
    }
    auto* engine = WebViewFactory::shared().platform();
    // Without an engine there are no candidates, which fire counts as a failed attempt.
    if (!engine) co_return std::vector<SuggestionCandidate>{};
    auto fetching = suggestion_engine::fetchCandidates(*engine, engine->defaultDataStore(), std::move(searchURL),
                                                       std::move(providerHost));
    co_return co_await fetching;
}

platform::Task<std::optional<std::string>> SuggestionRefreshCoordinator::heroImage(Url site) {
    if (environment_.heroImage) {
        auto looking = environment_.heroImage(std::move(site));
        co_return co_await looking;
    }
    auto looking = URLMetadataService::shared().fetchMetadata(std::move(site));
    const auto metadata = co_await looking;
    // A site without a picture is still stored, with heroURL left empty.
    if (!metadata || !metadata->imageURL) co_return std::nullopt;
    co_return metadata->imageURL->absoluteString();
}

}  // namespace ombrel
