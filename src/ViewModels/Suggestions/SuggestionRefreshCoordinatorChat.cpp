// The chat pipeline of the suggestion refresher: one AI request for a topic that yields
// the chat panel's pills and new sites, debounced, throttled and checked.

#include "ViewModels/Suggestions/SuggestionRefreshCoordinator.h"

#include "Database/DatabaseManager.h"
#include "Database/SuggestionRepository.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/SiteIdentity.h"
#include "Platform/ThreadCheck.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIBackend.h"
#include "ViewModels/Suggestions/ChatSuggestionBuffer.h"
#include "ViewModels/Suggestions/SuggestionBuffer.h"

#include <algorithm>

namespace ombrel {

namespace {

// Ids in row order, so comparing two lists shows an added, dropped or moved row.
std::vector<std::string> rowIds(const std::vector<StoredSuggestion>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    return ids;
}

}  // namespace

void SuggestionRefreshCoordinator::scheduleChat(const Uuid& branchId, bool bypassThrottle, double debounceSeconds,
                                                ChatGather gather) {
    OMBREL_ASSERT_MAIN_THREAD();
    // The kind is part of the key, so a topic's chat refresh and its site refresh wait and run
    // independently of each other.
    const Scope scope{branchId, std::nullopt, SuggestionKind::chat};
    // A new call replaces the waiting task, so it has to take over a bypass asked for earlier;
    // otherwise a later plain call would lose it along with the cancelled task.
    const bool bypass = bypassThrottle || pendingChatBypass_.count(scope) > 0;
    if (bypass) pendingChatBypass_.insert(scope);
    // A request can bring the pending refresh forward, never push it back.
    const double now = platform::Scheduler::main().monotonicNow();
    // Works with absolute due times. A call at 100 for 30 s is due at 130; another at 110 for 30 s
    // would be due at 140 but keeps 130 and waits 20 s, while one at 110 for 5 s moves it to 115.
    double due = now + std::max(0.0, debounceSeconds);
    if (const auto pending = chatDebounceDeadlines_.find(scope); pending != chatDebounceDeadlines_.end())
        due = std::min(due, pending->second);
    chatDebounceDeadlines_[scope] = due;
    // The waiting task's gather goes with it: the newest gather runs, even when the earlier due
    // time is kept.
    if (const auto waiting = debounceTasks_.find(scope); waiting != debounceTasks_.end()) waiting->second->cancel();
    auto source = std::make_shared<platform::CancellationSource>();
    debounceTasks_[scope] = source;
    platform::spawn(waitThenFireChat(scope, bypass, std::max(0.0, due - now), std::move(gather), std::move(source)));
}

platform::Task<void> SuggestionRefreshCoordinator::waitThenFireChat(
    Scope scope, bool bypass, double delay, ChatGather gather, std::shared_ptr<platform::CancellationSource> source) {
    const auto alive = alive_.token();
    auto debounce = pauseFor(delay, source->token());
    co_await debounce;
    // A cancelled wait leaves the due time for the call that replaced it.
    if (source->isCancelled() || alive.expired()) co_return;
    // Removed before the refresh starts, so a call made while it runs gets its own full debounce
    // instead of a due time already past.
    chatDebounceDeadlines_.erase(scope);
    if (const auto entry = debounceTasks_.find(scope); entry != debounceTasks_.end() && entry->second == source)
        debounceTasks_.erase(entry);
    auto refreshing = fireChat(scope, bypass, std::move(gather));
    co_await refreshing;
}

void SuggestionRefreshCoordinator::sweepChat(std::vector<Uuid> branchIds, TopicChatGather gather) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (chatSweep_) chatSweep_->cancel();
    // Here chatSweep_ still points to the source just cancelled, so the sweep that is ending
    // recognises itself as the current one and clears sweeping_.
    if (branchIds.empty()) return;
    chatSweep_ = std::make_shared<platform::CancellationSource>();
    platform::spawn(runSweep(std::move(branchIds), std::move(gather), chatSweep_));
}

platform::Task<void> SuggestionRefreshCoordinator::runSweep(std::vector<Uuid> branchIds, TopicChatGather gather,
                                                            std::shared_ptr<platform::CancellationSource> source) {
    const auto alive = alive_.token();
    sweeping_ = true;
    auto* db = &database();
    for (const auto& branchId : branchIds) {
        // A cancellation leaves by break, not by return, so that the line after the loop still
        // gets to reset sweeping_.
        if (alive.expired() || source->isCancelled()) break;
        std::function<bool()> offersPills = [db, branchId] {
            return db->isOpen() && !chat_suggestion_buffer::serve(db::SuggestionRepository(*db).chatRows(branchId)).empty();
        };
        auto reading = worker().run(std::move(offersPills));
        const bool offers = co_await reading;
        if (alive.expired() || source->isCancelled()) break;
        if (offers) continue;
        // Binds the topic's id, since fireChat passes only the rows. The gather is copied because
        // the following topics need it too.
        ChatGather topicGather = [gather, branchId](const std::vector<StoredSuggestion>& topicRows) {
            return gather ? gather(branchId, topicRows) : std::nullopt;
        };
        // Awaited directly rather than scheduled: there is no debounce, and the next topic starts
        // only once this one has ended. The sweep's source is not passed on, so cancelling the
        // sweep does not stop this refresh.
        auto refreshing = fireChat({branchId, std::nullopt, SuggestionKind::chat}, false, std::move(topicGather));
        co_await refreshing;
        if (alive.expired()) co_return;
        // A cancellation ends the pause early; the next topic then sees it.
        auto pause = pauseFor(kSweepPauseSeconds, source->token());
        co_await pause;
        if (alive.expired()) co_return;
    }
    // A sweep replaced by a newer one finds another source in chatSweep_ and leaves the flag
    // alone, as it now belongs to the newer sweep. The token is tested first because both members
    // belong to the coordinator.
    if (!alive.expired() && source == chatSweep_) sweeping_ = false;
}

platform::Task<void> SuggestionRefreshCoordinator::fireChat(Scope scope, bool bypass, ChatGather gather) {
    const auto alive = alive_.token();
    // Only the remembered request is cleared; this run's own bypass came in as an argument.
    pendingChatBypass_.erase(scope);
    const std::int64_t startSecond = now();
    auto* db = &database();
    const Uuid branchId = scope.branchId;
    auto reading = readStored(scope, true);
    const StoredScope stored = co_await reading;
    // Tested after the read for the same reason as in fire: no wait follows until the scope is
    // marked in flight.
    if (alive.expired() || inFlight_.count(scope)) co_return;

    // The latest of the last pills, the newest stored site and the last attempt.
    std::optional<std::int64_t> latest = stored.lastRefreshAt;
    for (const auto& row : stored.topicRows) latest = std::max(latest.value_or(row.addedAt), row.addedAt);
    if (const auto attempt = lastChatAttemptAt_.find(scope); attempt != lastChatAttemptAt_.end())
        latest = std::max(latest.value_or(attempt->second), attempt->second);
    if (latest && !bypass && startSecond - *latest < kMinIntervalSeconds) co_return;
    auto inputs = gather ? gather(stored.topicRows) : std::nullopt;
    if (!inputs || !inputs->backend) co_return;
    // Recorded before the request, so a failed or unusable answer, which leaves no row behind,
    // still holds off the next one. A gather that gave no inputs has returned above and uses up
    // nothing. The record is kept in memory only.
    lastChatAttemptAt_[scope] = startSecond;
    inFlight_.insert(scope);

    const std::vector<std::string> avoid(inputs->existingDomains.begin(), inputs->existingDomains.end());
    const std::string prompt = chat_suggestion_engine::combinedPrompt(inputs->digest, inputs->includePills, avoid);
    std::string answer;
    try {
        auto asking = inputs->backend->sendSimplePrompt(prompt, kChatMaxTokens);
        answer = co_await asking;
    } catch (const std::exception& error) {
        // The coordinator may have gone before the error arrived, so the token is tested before
        // inFlight_ is touched.
        if (alive.expired()) co_return;
        platform::logLine("💬 CombinedSuggestions: backend error for " + branchId.toString() + " — keeping last-good");
        platform::logDetailLine("💬 CombinedSuggestions: backend error for " + branchId.toString() + ": " +
                                error.what());
        inFlight_.erase(scope);
        co_return;
    }
    if (alive.expired()) co_return;
    auto parsed = chat_suggestion_engine::parseCombined(answer, inputs->subtopics);

    // Pills first, so they show without waiting for the sites' checks.
    const bool takesPills = inputs->includePills && !parsed.pills.empty();
    if (takesPills) {
        std::function<bool()> storePills = [db, branchId, pills = parsed.pills, startSecond] {
            if (!db->isOpen()) return false;
            db::SuggestionRepository repository(*db);
            const auto existing = repository.chatRows(branchId);
            const auto merged = chat_suggestion_buffer::merge(existing, pills, startSecond);
            // An unchanged merge writes nothing and returns false, so neither revision nor the
            // signal fires without new content.
            return merged != existing && repository.replaceChat(branchId, merged);
        };
        auto storing = worker().run(std::move(storePills));
        const bool wrote = co_await storing;
        if (alive.expired()) co_return;
        if (wrote) {
            revision.set(revision.get() + 1);
            chatBatchLanded.emit(branchId);
        }
    }
    // Pills nobody asked for count as nothing here. An answer with wanted pills but no sites
    // passes this test and ends at the empty list below, its pills already stored.
    if (!takesPills && parsed.sites.empty()) {
        platform::logLine("💬 CombinedSuggestions: generation empty/unparseable for " + branchId.toString() +
                          " — keeping last-good");
        platform::logDetailLine("💬 CombinedSuggestions: raw head: " +
                                unicode::prefixCharacters(answer, kQuotedAnswerCharacters));
        inFlight_.erase(scope);
        co_return;
    }

    std::vector<search::SuggestedSite> sites;
    for (auto& site : parsed.sites) {
        const auto host = site.url.host();
        if (!host || host->empty()) continue;
        // The host is reduced to its registrable domain first, because existingDomains holds
        // domains in that form.
        if (inputs->existingDomains.count(suggestion_engine::registrableDomain(*host))) continue;
        sites.push_back(std::move(site));
    }
    if (sites.empty()) {
        inFlight_.erase(scope);
        co_return;
    }
    auto checking = validateAndEnrich(std::move(sites));
    const auto checked = co_await checking;
    if (alive.expired()) co_return;

    std::function<bool()> storeSites = [db, branchId, checked, startSecond] {
        if (!db->isOpen()) return false;
        db::SuggestionRepository repository(*db);
        // These are the site rows of the whole topic, so the cap of 20 covers the topic and its
        // subtopics together, whereas fire merges the rows of a single scope.
        const auto existing = repository.siteRows(branchId);
        const auto merged =
            suggestion_buffer::merge(existing, checked, suggestion_engine::registrableDomain, startSecond, kCap);
        // The merge only adds rows and drops the oldest: the same ids are the same rows.
        return rowIds(merged) != rowIds(existing) && repository.replaceSites(branchId, merged);
    };
    auto storing = worker().run(std::move(storeSites));
    const bool wrote = co_await storing;
    if (alive.expired()) co_return;
    if (wrote) revision.set(revision.get() + 1);
    inFlight_.erase(scope);
}

// Starts two tasks for each site, a timer and a check, which race to decide its slot; the last
// slot decided resumes the wait. The tasks share ownership of the slots, because a slow check can
// end after this coroutine has returned its result.
platform::Task<std::vector<search::SuggestedSite>> SuggestionRefreshCoordinator::validateAndEnrich(
    std::vector<search::SuggestedSite> sites) {
    // With no slots nothing would ever call done, and the wait below would not end.
    if (sites.empty()) co_return sites;
    using Outcome = URLMetadataService::ImportOutcome;
    // Copied out of environment_, so the spawned tasks hold their own function and do not reach
    // into the coordinator.
    auto check = environment_.checkSite;
    if (!check)
        check = [](Url site) -> platform::Task<URLMetadataService::ImportFetchOutcome> {
            auto fetching = URLMetadataService::shared().fetchForImport(std::move(site));
            co_return co_await fetching;
        };
    // Every site is checked at once; each slot is decided by its check or its timer,
    // whichever ends first, and the wait ends when every slot is decided.
    struct Slot {
        search::SuggestedSite site;
        bool decided = false;
        bool kept = true;
        platform::CancellationSource timer;
    };
    struct Checks {
        std::vector<Slot> slots;
        std::size_t open = 0;
        std::function<void(bool)> done;
        // The first decision for a slot wins and later ones are ignored, so open drops once per
        // slot and done is called once. With setHero false the site keeps the picture it came
        // with; with true it is replaced, even by none.
        void decide(std::size_t at, bool keep, std::optional<std::string> hero, bool setHero) {
            auto& slot = slots[at];
            if (slot.decided) return;
            slot.decided = true;
            slot.kept = keep;
            if (setHero) slot.site.heroURL = std::move(hero);
            // Cancelling wakes the timer's task, which then calls decide as well; decided is
            // already set, so that call changes nothing.
            slot.timer.cancel();
            if (--open == 0 && done) done(true);
        }
    };
    auto checks = std::make_shared<Checks>();
    checks->slots.resize(sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) checks->slots[i].site = sites[i];
    // The full count is set before a task starts; otherwise a check ending at once could bring it
    // to zero while other sites are still open.
    checks->open = sites.size();
    auto waiting = platform::awaitCallback<bool>([checks, check](std::function<void(bool)> done) {
        // Kept before the first spawn, so that even an immediate last decision finds it.
        checks->done = std::move(done);
        for (std::size_t at = 0; at < checks->slots.size(); ++at) {
            platform::spawn([checks, at]() -> platform::Task<void> {
                auto timing = pauseFor(kSiteCheckSeconds, checks->slots[at].timer.token());
                co_await timing;
                // Running out of time is no proof that a site is gone, so it is kept.
                checks->decide(at, true, std::nullopt, false);
            });
            platform::spawn([checks, check, at]() -> platform::Task<void> {
                auto checking = check(checks->slots[at].site.url);
                const auto found = co_await checking;
                switch (found.outcome) {
                    case Outcome::gone:
                    case Outcome::deadHost: {
                        const auto host = checks->slots[at].site.url.host().value_or("?");
                        // If the timer came first the site has been kept, and a line about
                        // dropping it would be wrong.
                        if (!checks->slots[at].decided)
                            platform::logDetailLine("💬 CombinedSuggestions: dropping non-existent suggested domain " +
                                                    host);
                        checks->decide(at, false, std::nullopt, false);
                        break;
                    }
                    case Outcome::ok: {
                        std::optional<std::string> hero;
                        // A picture counts only with an http or https address of at most 2048
                        // bytes. Otherwise hero stays empty and the site is kept without one.
                        if (found.metadata && found.metadata->imageURL && found.metadata->imageURL->isHttpOrHttps()) {
                            auto address = found.metadata->imageURL->absoluteString();
                            if (address.size() <= kMaxHeroURLBytes) hero = std::move(address);
                        }
                        checks->decide(at, true, std::move(hero), true);
                        break;
                    }
                    case Outcome::unavailable:
                        checks->decide(at, true, std::nullopt, false);
                        break;
                }
            });
        }
    });
    co_await waiting;
    std::vector<search::SuggestedSite> kept;
    // Slots follow the order of the input, so the result does too, whichever check ended first.
    for (auto& slot : checks->slots)
        if (slot.kept) kept.push_back(std::move(slot.site));
    co_return kept;
}

}  // namespace ombrel
