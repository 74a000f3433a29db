// Suggested next sites of a topic: the stored suggestions the search window offers for
// a topic or subtopic, what a refresh of them is asked with, and the user opening one.

#include "ViewModels/Suggestions/TopicSuggestions.h"

#include "Database/DatabaseManager.h"
#include "Database/SuggestionRepository.h"
#include "Models/GraphContents.h"
#include "Models/GraphNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialWorker.h"
#include "Platform/SiteIdentity.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIBackend.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Suggestions/TopicSuggestionsHost.h"

#include <algorithm>
#include <chrono>

namespace ombrel {

namespace {

// The suggestion rows are read and stamped off the main thread, in order, on the
// worker that also stores the refreshes.
platform::SerialWorker& suggestionWorker() { return SuggestionRefreshCoordinator::worker(); }

// A URL without a host yields an empty string, so a caller that must not store an empty key has to
// test for it.
std::string lowercasedHost(const Url& url) {
    return url.isFileUrl() ? std::string("filesystem") : unicode::lowercased(url.host().value_or(""));
}

// A site as the suggestions avoid it: its host without one leading "www.".
std::string avoidDomainKey(const std::string& host) {
    return host.starts_with("www.") ? host.substr(4) : host;
}

// Whole seconds since the Unix epoch, the unit `addedAt` is compared in.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TopicSuggestions::TopicSuggestions(TopicSuggestionsHost& host, AIBackendSelector& ai) : host_(host), ai_(ai) {
    // A switch of map sweeps its topics, once the switch itself has been handled.
    mapSwitches_ = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::didSwitchMap, [this](const platform::Notification&) {
            // The posted closure can still be queued when this object is destroyed; the guard
            // keeps it from touching a dead `this`.
            platform::Scheduler::main().post(alive_.guard([this] { sweepChatSuggestions(); }));
        });
}

TopicSuggestions::~TopicSuggestions() {
    // The rows read and written on the worker hold the database by address, and the
    // refresher that would wait for them is only made on first use: they run before
    // this goes, so none outlives the database it was given.
    suggestionWorker().waitUntilIdle();
}

std::string TopicSuggestions::registrableDomainKey(const Url& url) {
    if (url.isFileUrl()) return "filesystem";
    return SiteIdentity::registrableDomain(url.host().value_or(""));
}

// A node without a subtopic never matches a given id; it only counts when the whole topic is asked
// for. The branch's node order is kept, and it decides which sites reach the profile.
std::vector<SiteNode> TopicSuggestions::scopedSiteNodes(const Branch& branch, const std::optional<Uuid>& subtopicId) {
    std::vector<SiteNode> nodes;
    for (const auto& node : branch.siteNodes)
        if (node.isLive() && (!subtopicId || node.subtopicId == subtopicId)) nodes.push_back(node);
    return nodes;
}

// One line per site: host "example.com" with summary "Recipes" gives "example.com — Recipes", and
// without any text just "example.com".
std::string TopicSuggestions::buildSuggestionProfile(const std::vector<SiteNode>& siteNodes) {
    std::string profile;
    // The cap counts the sites looked at, not the lines written: if 3 of the first 14 are skipped
    // below, the profile has 11 lines even when a fifteenth site exists.
    const std::size_t count = std::min(siteNodes.size(), kSuggestionProfileSites);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& node = siteNodes[i];
        const Url url = node.url();
        const std::string host = url.isFileUrl() ? std::string("filesystem") : url.host().value_or("");
        if (host.empty() || host == "filesystem") continue;
        // The topic stands in only for an empty summary. A summary of nothing but whitespace is
        // still chosen, trims to nothing and leaves the host alone on its line.
        const std::string& source = node.contentSummary.empty() ? node.topic : node.contentSummary;
        const std::string text =
            unicode::trimWhitespaceAndNewlines(unicode::prefixCharacters(source, kSuggestionProfileCharacters));
        if (!profile.empty()) profile += '\n';
        profile += text.empty() ? host : host + " — " + text;
    }
    return profile;
}

// Sorts pointers into `rows` instead of copying the rows, so `rows` must stay unchanged until the
// result is built.
std::vector<search::SuggestedSite> TopicSuggestions::servePrioritised(const std::vector<StoredSuggestion>& rows,
                                                                      const std::optional<Uuid>& scopeSubtopicId,
                                                                      const std::set<std::string>& existingDomains,
                                                                      std::size_t limit) {
    std::vector<const StoredSuggestion*> open;
    for (const auto& row : rows)
        if (!row.consumedAt && !existingDomains.count(row.registrableDomain)) open.push_back(&row);
    // Scope first, then recency: for scope S, rows A (S, added 100), B (another subtopic, 300) and
    // C (S, 200) come out as C, A, B. Rows added in the same second keep their stored order.
    std::stable_sort(open.begin(), open.end(), [&](const auto* a, const auto* b) {
        // The test for a scope is needed because two empty optionals compare equal: without it,
        // rows of no subtopic would jump ahead when the whole topic is asked for.
        const bool aScoped = scopeSubtopicId && a->subtopicId == scopeSubtopicId;
        const bool bScoped = scopeSubtopicId && b->subtopicId == scopeSubtopicId;
        if (aScoped != bScoped) return aScoped;
        return a->addedAt > b->addedAt;
    });
    std::vector<search::SuggestedSite> served;
    for (const auto* row : open) {
        // The limit applies to what was served, so a row whose URL doesn't parse gives its place
        // to the next one.
        if (served.size() >= limit) break;
        auto url = Url::parse(row->url);
        if (!url) continue;
        served.push_back({*url, row->title, row->reason, row->heroURL, row->rationale, row->subtopicId});
    }
    return served;
}

std::optional<TopicSuggestions::ScopeInputs> TopicSuggestions::suggestionInputs(
    const Uuid& branchId, const std::optional<Uuid>& subtopicId,
    const std::vector<StoredSuggestion>& storedRows) const {
    const auto* graph = host_.mindmap();
    if (!graph) return std::nullopt;
    // Looked up by id on each call because a refresh gathers its inputs later than it was asked
    // for, and the topic may have gone by then.
    const auto b = graph->branchIndex(branchId);
    auto backend = ai_.current();
    if (!b || !backend) return std::nullopt;
    const Branch& branch = graph->branches()[*b];
    const auto nodes = scopedSiteNodes(branch, subtopicId);
    ScopeInputs inputs;
    inputs.name = branch.name;
    // The subtopic's name replaces the topic's; if the id is no longer among the subtopics, the
    // topic's name stays.
    if (subtopicId)
        for (const auto& subtopic : branch.subtopics)
            if (subtopic.id == *subtopicId) {
                inputs.name = subtopic.name;
                break;
            }
    for (const auto& node : nodes) inputs.existingDomains.insert(avoidDomainKey(lowercasedHost(node.url())));
    for (const auto& row : storedRows)
        if (const auto url = Url::parse(row.url); url && url->host() && !url->host()->empty())
            inputs.existingDomains.insert(avoidDomainKey(unicode::lowercased(*url->host())));
    inputs.profile = buildSuggestionProfile(nodes);
    inputs.semanticKeywords = branch.semanticKeywords;
    inputs.provider = host_.searchProvider();
    inputs.backend = std::move(backend);
    return inputs;
}

// The ids are taken by value because the coroutine suspends, and a reference to a caller's
// temporary could dangle by the time it resumes.
platform::Task<std::vector<search::SuggestedSite>> TopicSuggestions::suggestNextSites(Uuid branchId,
                                                                                      std::optional<Uuid> subtopicId,
                                                                                      bool forceRefresh) {
    std::vector<search::SuggestedSite> served;
    const auto* graph = host_.mindmap();
    const auto b = graph ? graph->branchIndex(branchId) : std::nullopt;
    if (!b) co_return served;
    // The sites the topic holds, by registrable domain (so "news.example.co.uk" is
    // "example.co.uk", never "co.uk").
    std::set<std::string> mapDomains;
    // Covers the whole topic even when a subtopic is asked for, so a site held in one subtopic is
    // not suggested in another.
    for (const auto& node : graph->branches()[*b].siteNodes)
        if (node.isLive()) mapDomains.insert(registrableDomainKey(node.url()));
    // The worker gets the database's address rather than `this`, so the read touches none of the
    // members owned by the main thread.
    auto* database = &host_.database();
    std::function<std::vector<StoredSuggestion>()> read = [database, branchId] {
        // A closed database reads as no rows, which counts as stale below.
        if (!database->isOpen()) return std::vector<StoredSuggestion>{};
        return db::SuggestionRepository(*database).siteRows(branchId);
    };
    // Taken before the wait: after it, `this` may be gone, and no member may be used until the
    // token has been checked.
    const auto alive = alive_.token();
    auto reading = suggestionWorker().run(std::move(read));
    const auto rows = co_await reading;
    if (alive.expired()) co_return served;
    served = servePrioritised(rows, subtopicId, mapDomains, kServedSuggestions);

    // Stale: nothing stored for the scope, or nothing added in the last day.
    const bool wholeTopic = chatSuggestionsAvailable();
    // A chat refresh covers the whole topic, so all rows tell its age. Otherwise only rows of
    // exactly this scope count, and for a request without a subtopic those are the rows that have
    // none.
    std::vector<StoredSuggestion> freshnessRows;
    for (const auto& row : rows)
        if (wholeTopic || row.subtopicId == subtopicId) freshnessRows.push_back(row);
    // `served` may be filled up from other subtopics. Testing the scope's own rows separately
    // still asks for a refresh when, say, five sites are served but none belongs to the scope.
    const auto tested = wholeTopic ? served : servePrioritised(freshnessRows, subtopicId, mapDomains, kServedSuggestions);
    std::int64_t newest = 0;
    for (const auto& row : freshnessRows) newest = std::max(newest, row.addedAt);
    // Consumed rows count towards the age too. The comparison is strict: a newest row 86400
    // seconds old is still fresh, one of 86401 is stale.
    const bool stale = freshnessRows.empty() || nowSeconds() - newest > kSuggestionFreshSeconds;
    // The refresh is only requested here and not awaited; even a forced call returns the rows read
    // above.
    if (tested.empty() || stale || forceRefresh) scheduleSuggestionRefresh(branchId, subtopicId, forceRefresh);
    co_return served;
}

SuggestionRefreshCoordinator& TopicSuggestions::coordinator() {
    if (!coordinator_) {
        coordinator_ = std::make_unique<SuggestionRefreshCoordinator>();
        // Connected as soon as the refresher exists, so no landed batch is missed.
        watchCoordinator();
    }
    return *coordinator_;
}

// A null refresher is allowed: nothing is connected then, and the next `coordinator()` makes a new
// one.
void TopicSuggestions::setCoordinator(std::unique_ptr<SuggestionRefreshCoordinator> coordinator) {
    coordinator_ = std::move(coordinator);
    watchCoordinator();
}

void TopicSuggestions::scheduleSuggestionRefresh(const Uuid& branchId, const std::optional<Uuid>& subtopicId,
                                                 bool force) {
    // Tested before the kind of refresh is chosen, so the hook receives the request whichever
    // backend is current.
    if (refreshSuggestions) {
        refreshSuggestions(branchId, subtopicId, force);
        return;
    }
    // A backend that runs the agent loop refreshes the whole topic with one combined
    // request (pills and sites); the subtopic is not used on that path.
    if (chatSuggestionsAvailable()) {
        // `force` does two things here: it bypasses the throttle and shortens the debounce from 30
        // seconds to 1.
        scheduleChatSuggestionRefresh(branchId, force,
                                      force ? kForcedChatSuggestionDebounceSeconds : kChatSuggestionDebounceSeconds);
        return;
    }
    const auto alive = alive_.token();
    coordinator().schedule(
        {branchId, subtopicId, SuggestionKind::site}, force,
        [this, alive, branchId, subtopicId](const std::vector<StoredSuggestion>& topicRows)
            -> std::optional<ScopeInputs> {
            // The closure may run after this object is gone, so the token is tested before any
            // member is used.
            if (alive.expired()) return std::nullopt;
            return suggestionInputs(branchId, subtopicId, topicRows);
        });
}

// The subtopic is left unnamed because the mark covers the topic as a whole: opening a page on
// "news.example.co.uk" consumes its suggestions for "example.co.uk". URLs without a host, such as
// files, are ignored.
void TopicSuggestions::markSuggestionConsumed(const Uuid& branchId, const std::optional<Uuid>&, const Url& url) {
    const auto host = url.host();
    if (!host || host->empty()) return;
    const std::string domain = SiteIdentity::registrableDomain(*host);
    auto* database = &host_.database();
    // Not awaited. The worker runs its jobs in order, so a read queued after this one already sees
    // the mark.
    suggestionWorker().submit([database, branchId, domain] {
        if (database->isOpen()) db::SuggestionRepository(*database).markConsumed(branchId, domain);
    });
}

}  // namespace ombrel
