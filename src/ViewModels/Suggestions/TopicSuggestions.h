#pragma once

#include "Models/StoredSuggestion.h"
#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Observable.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Models/SuggestedSite.h"
#include "ViewModels/Suggestions/SuggestionRefreshCoordinator.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

namespace ombrel {

class AIBackendSelector;
class TopicSuggestionsHost;
struct Branch;
struct SiteNode;

/// The suggestions of the map's topics: the suggested next sites the search window
/// offers for a topic or subtopic (served from the stored rows, refreshed when stale),
/// the chat suggestions a backend that runs the agent loop gives a topic, the requests
/// for their refreshes and the user opening a suggested site. Owns the one refresher
/// (`coordinator`, whose `revision` tells the search window that new suggestions
/// landed); reaches the map and the AI backend through its host. Split by kind: site
/// suggestions (TopicSuggestions.cpp), chat suggestions (TopicSuggestionsChat.cpp).
/// Main thread only; the stored rows are read and written on the suggestions worker.
class TopicSuggestions {
public:
    /// What a refresh of a scope's suggested sites is asked with.
    using ScopeInputs = SuggestionRefreshCoordinator::ScopeInputs;
    /// What a chat refresh of a topic is asked with.
    using ChatScopeInputs = SuggestionRefreshCoordinator::ChatScopeInputs;

    static constexpr std::size_t kSuggestionProfileSites = 14;
    static constexpr std::size_t kSuggestionProfileCharacters = 140;
    static constexpr std::size_t kServedSuggestions = 5;
    static constexpr std::int64_t kSuggestionFreshSeconds = 86400;
    /// The debounces of a chat refresh: asked by a forced suggestion refresh, and by
    /// everything else that asks (new content in the topic).
    static constexpr double kForcedChatSuggestionDebounceSeconds = 1.0;
    static constexpr double kChatSuggestionDebounceSeconds = 30.0;

    /// `ai`: the choice of AI backend whose current backend curates and chats.
    TopicSuggestions(TopicSuggestionsHost& host, AIBackendSelector& ai);
    /// Waits for the rows already handed to the suggestions worker.
    ~TopicSuggestions();
    TopicSuggestions(const TopicSuggestions&) = delete;
    TopicSuggestions& operator=(const TopicSuggestions&) = delete;

    // ---- Suggested next sites (TopicSuggestions.cpp) ----------------------------------
    /// The stored suggestions of a topic (and subtopic) the search window offers, at most
    /// five: the scope's own first, none of a site the topic holds or the user opened.
    /// Rows are read on the suggestions worker.
    platform::Task<std::vector<search::SuggestedSite>> suggestNextSites(Uuid branchId, std::optional<Uuid> subtopicId,
                                                                        bool forceRefresh);
    /// The user opened a suggested site: every suggestion of the topic for that site
    /// (registrable domain) is marked consumed.
    void markSuggestionConsumed(const Uuid& branchId, const std::optional<Uuid>& subtopicId, const Url& url);
    /// The inputs of a refresh of the scope, from the graph and the topic's stored rows;
    /// none without the topic or an AI backend.
    std::optional<ScopeInputs> suggestionInputs(const Uuid& branchId, const std::optional<Uuid>& subtopicId,
                                                const std::vector<StoredSuggestion>& storedRows) const;
    /// Asks the coordinator for a refresh of the scope's suggested sites (debounced
    /// unless forced), whose inputs are gathered from the graph when it runs. With a
    /// backend that runs the agent loop the whole topic gets a chat refresh instead.
    void scheduleSuggestionRefresh(const Uuid& branchId, const std::optional<Uuid>& subtopicId, bool force);
    /// Set (tests): receives the refreshes asked for in place of the coordinator.
    std::function<void(const Uuid& branchId, const std::optional<Uuid>& subtopicId, bool force)> refreshSuggestions;
    /// The one refresher of the suggestions, made on first use; its `revision` tells the
    /// search window that new suggestions landed.
    SuggestionRefreshCoordinator& coordinator();
    /// Replaces the refresher (tests: a fake search result page and clock).
    void setCoordinator(std::unique_ptr<SuggestionRefreshCoordinator> coordinator);

    static std::string buildSuggestionProfile(const std::vector<SiteNode>& siteNodes);
    static std::vector<SiteNode> scopedSiteNodes(const Branch& branch, const std::optional<Uuid>& subtopicId);
    /// The rows to show: not consumed, not of a domain in `existingDomains`, the scope
    /// subtopic's first, then the newest; at most `limit`.
    static std::vector<search::SuggestedSite> servePrioritised(const std::vector<StoredSuggestion>& rows,
                                                               const std::optional<Uuid>& scopeSubtopicId,
                                                               const std::set<std::string>& existingDomains,
                                                               std::size_t limit);

    // ---- Chat suggestions of a topic (TopicSuggestionsChat.cpp) -----------------------
    /// Whether the current AI backend runs the agent loop and can be used now: then a
    /// topic's suggestions come from the chat refresh.
    bool chatSuggestionsAvailable() const;
    /// Asks the coordinator for a chat refresh of the topic `debounceSeconds` from now,
    /// its inputs gathered from the graph when it runs.
    void scheduleChatSuggestionRefresh(const Uuid& branchId, bool bypassThrottle, double debounceSeconds);
    /// The inputs of a chat refresh of the topic, given its stored site suggestions; none
    /// for a topic gone or closed, without a live site node or still being named, or
    /// without an available backend that runs the agent loop.
    std::optional<ChatScopeInputs> chatSuggestionInputs(const Uuid& branchId,
                                                        const std::vector<StoredSuggestion>& storedRows) const;
    /// Set (tests): receives the chat refreshes asked for in place of the coordinator.
    std::function<void(const Uuid& branchId, bool bypassThrottle, double debounceSeconds)> refreshChatSuggestions;

    // ---- The chat pills of the topic the user is in (TopicSuggestionsChatPills.cpp) --
    /// The debounces of a chat refresh after a switch of topic and after a pill was used.
    static constexpr double kTopicSwitchDebounceSeconds = 3.0;
    static constexpr double kUsedPillDebounceSeconds = 30.0;
    /// The most topics one sweep refreshes (the most recently visited).
    static constexpr std::size_t kSweepCap = 25;

    /// The topic whose pills the chat panel offers: the one holding the current site
    /// node; none without one.
    std::optional<Uuid> currentChatSuggestionBranch() const;
    /// The current site node changed to `node`: a move into another topic than the one
    /// last noted asks for a refresh of it (3 s); moves within a topic ask nothing.
    void noteTopicSwitchForChatSuggestions(const SiteNode& node);
    /// Asks for throttled refreshes of the current map's topics of two site nodes or
    /// more that have no pills to offer, the 25 most recently visited first.
    void sweepChatSuggestions();
    /// Set (tests): receives the sweeps asked for in place of the coordinator.
    std::function<void(const std::vector<Uuid>& branchIds)> sweepChatRequests;
    /// The user sent the pill: it is never offered again, and the current topic gets a
    /// refresh that bypasses the throttle (30 s).
    void consumeChatSuggestion(const StoredChatSuggestion& suggestion);
    /// The chat panel shows the current topic's pills: those not seen yet count as seen.
    void markCurrentChatSuggestionsSeen();
    /// Whether a pill the topic offers has not been seen.
    bool hasUnseenChatSuggestions(const Uuid& branchId) const;
    /// The pills the topic offers: not used, newest first, at most two. Read from what
    /// was loaded (`loadChatSuggestions`) and kept up to date since.
    std::vector<StoredChatSuggestion> servedChatSuggestions(const Uuid& branchId) const;
    /// Reads every topic's pills on the suggestions worker (once; later calls do
    /// nothing); `chatPillsRevision` moves when they are in.
    void loadChatSuggestions();
    /// Moves whenever a topic's pills change (loaded, a batch landed, used or seen).
    platform::Observable<int> chatPillsRevision{0};
    /// Sends a topic's id when a batch of new pills landed for it.
    sigc::signal<void(const Uuid&)> chatBatchLanded;

    /// The built-in pills the user has used (read on the suggestions worker).
    platform::Task<std::set<std::string>> consumedStaticPills();
    /// Records on the suggestions worker that the user used a built-in pill.
    void markStaticPillConsumed(const std::string& title);

private:
    /// A site the topic holds, as its suggestions name it: the registrable domain
    /// ("news.example.co.uk" is "example.co.uk", never "co.uk"); "filesystem" for files.
    static std::string registrableDomainKey(const Url& url);

    /// Follows the coordinator's landed batches into the pills kept here.
    void watchCoordinator();
    void reloadChatRows(const Uuid& branchId);
    /// The topic's live site nodes, its latest page visit and whether it can be swept.
    static Date latestVisit(const Branch& branch);

    TopicSuggestionsHost& host_;
    AIBackendSelector& ai_;
    std::unique_ptr<SuggestionRefreshCoordinator> coordinator_;
    sigc::connection batchLanded_;
    platform::ObserverToken mapSwitches_;
    std::optional<Uuid> lastChatSuggestionBranchId_;
    /// Every topic's stored pills, as last read or written here.
    std::map<Uuid, std::vector<StoredChatSuggestion>> chatRows_;
    bool chatRowsLoading_ = false;
    /// Checked by the reads and gathers after each wait: the suggestions may be gone.
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
