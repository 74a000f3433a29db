// The chat pills of the topic the user is in: which topic they belong to, the refreshes
// a switch of topic, a used pill and a sweep of the map ask for, the pills offered and
// whether the user has seen them. The stored pills are read once into memory on the
// suggestions worker and kept up to date here, so the main thread never reads the table.

#include "ViewModels/Suggestions/TopicSuggestions.h"

#include "Database/DatabaseManager.h"
#include "Database/SuggestionRepository.h"
#include "Models/GraphContents.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/ThreadCheck.h"
#include "ViewModels/Suggestions/ChatSuggestionBuffer.h"
#include "ViewModels/Suggestions/TopicSuggestionsHost.h"

#include <algorithm>
#include <chrono>

namespace ombrel {

namespace {

// The same serial worker that reads and stamps the site suggestions, so a mark queued before a
// read is written before that read runs.
platform::SerialWorker& suggestionWorker() { return SuggestionRefreshCoordinator::worker(); }

std::int64_t epochSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Drops the old connection first; otherwise a second call for the same refresher would reload each
// landed batch twice.
void TopicSuggestions::watchCoordinator() {
    batchLanded_.disconnect();
    if (!coordinator_) return;
    batchLanded_ = coordinator_->chatBatchLanded.connect([this](const Uuid& branchId) { reloadChatRows(branchId); });
}

std::optional<Uuid> TopicSuggestions::currentChatSuggestionBranch() const {
    const auto* graph = host_.mindmap();
    const auto siteNodeId = host_.currentSiteNodeId();
    if (!graph || !siteNodeId) return std::nullopt;
    const auto branch = site_node_lookups::findBranchContaining(*graph, *siteNodeId);
    if (!branch) return std::nullopt;
    return branch->id;
}

// A node in no topic leaves the last noted topic as it was: going from topic A to such a node and
// back to A asks for nothing. The first topic seen differs from the empty initial value and so
// asks for a refresh.
void TopicSuggestions::noteTopicSwitchForChatSuggestions(const SiteNode& node) {
    const auto* graph = host_.mindmap();
    if (!graph) return;
    const auto branch = site_node_lookups::findBranchContaining(*graph, node.id);
    if (!branch || branch->id == lastChatSuggestionBranchId_) return;
    lastChatSuggestionBranchId_ = branch->id;
    scheduleChatSuggestionRefresh(branch->id, false, kTopicSwitchDebounceSeconds);
}

Date TopicSuggestions::latestVisit(const Branch& branch) {
    std::optional<Date> latest;
    for (const auto& node : branch.activeSiteNodes())
        for (const auto& page : node.activePages())
            if (!latest || page.lastVisitedAt > *latest) latest = page.lastVisitedAt;
    // A topic without visited pages gets a date some 31,700 years before 1970, which sorts it
    // behind every topic with a real visit.
    return latest.value_or(Date::fromUnixSeconds(-1e12));
}

// Picks the topics by size and recency only; `chatSuggestionInputs` applies the other conditions
// when a topic's turn comes.
void TopicSuggestions::sweepChatSuggestions() {
    const auto* graph = host_.mindmap();
    if (!graph) return;
    // Holds the latest visit beside the id, so it is worked out once per topic and not at each
    // comparison of the sort.
    struct Eligible {
        Uuid id;
        Date latest;
    };
    std::vector<Eligible> eligible;
    for (const auto& branch : graph->branches())
        if (graph->isOnCurrentMap(branch) && branch.activeSiteNodes().size() >= 2)
            eligible.push_back({branch.id, latestVisit(branch)});
    std::stable_sort(eligible.begin(), eligible.end(),
                     [](const Eligible& a, const Eligible& b) { return a.latest > b.latest; });
    // With 40 eligible topics, the 15 visited longest ago are left out of this sweep.
    if (eligible.size() > kSweepCap)
        platform::logLine("💬 ChatSuggestions: sweep capped at " + std::to_string(kSweepCap) + " of " +
                          std::to_string(eligible.size()) + " eligible topics (recency order)");
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < eligible.size() && i < kSweepCap; ++i) ids.push_back(eligible[i].id);
    // Comes before the hook and the early return, so the stored pills are loaded even when there
    // is nothing to sweep.
    loadChatSuggestions();
    if (sweepChatRequests) {
        sweepChatRequests(ids);
        return;
    }
    // Avoids creating a refresher just to hand it an empty list; one that already exists still
    // receives the empty sweep.
    if (ids.empty() && !coordinator_) return;
    const auto alive = alive_.token();
    coordinator().sweepChat(std::move(ids),
                            [this, alive](const Uuid& branchId, const std::vector<StoredSuggestion>& topicRows)
                                -> std::optional<ChatScopeInputs> {
                                if (alive.expired()) return std::nullopt;
                                return chatSuggestionInputs(branchId, topicRows);
                            });
}

// Updates the rows in memory first, so the pill disappears without waiting for the database, then
// queues the same mark for the table.
void TopicSuggestions::consumeChatSuggestion(const StoredChatSuggestion& suggestion) {
    const auto now = epochSeconds();
    bool changed = false;
    // Searches every topic by the pill's id, because the pill's topic need not be the one the user
    // is in now.
    for (auto& [branchId, rows] : chatRows_)
        for (auto& row : rows)
            if (row.id == suggestion.id && !row.consumedAt) {
                row.consumedAt = now;
                changed = true;
            }
    // Moves once, and only on a real change, so using the same pill twice doesn't wake the
    // observers again.
    if (changed) chatPillsRevision.set(chatPillsRevision.get() + 1);
    auto* database = &host_.database();
    const Uuid id = suggestion.id;
    // Queued even when no row in memory matched, since the pills may not be loaded yet.
    suggestionWorker().submit([database, id] {
        if (database->isOpen()) db::SuggestionRepository(*database).markChatConsumed(id);
    });
    if (const auto branchId = currentChatSuggestionBranch())
        scheduleChatSuggestionRefresh(*branchId, true, kUsedPillDebounceSeconds);
}

void TopicSuggestions::markCurrentChatSuggestionsSeen() {
    const auto branchId = currentChatSuggestionBranch();
    if (!branchId) return;
    const auto now = epochSeconds();
    bool changed = false;
    // Stamps all the topic's rows, not just the pills on offer. Rows already seen keep their first
    // time.
    if (const auto found = chatRows_.find(*branchId); found != chatRows_.end())
        for (auto& row : found->second)
            if (!row.seenAt) {
                row.seenAt = now;
                changed = true;
            }
    if (changed) chatPillsRevision.set(chatPillsRevision.get() + 1);
    auto* database = &host_.database();
    const Uuid id = *branchId;
    suggestionWorker().submit([database, id] {
        if (database->isOpen()) db::SuggestionRepository(*database).markChatSeen(id);
    });
}

// A topic not loaded yet looks the same as one without pills; observers of `chatPillsRevision`
// learn when that changes.
std::vector<StoredChatSuggestion> TopicSuggestions::servedChatSuggestions(const Uuid& branchId) const {
    const auto found = chatRows_.find(branchId);
    if (found == chatRows_.end()) return {};
    return chat_suggestion_buffer::serve(found->second);
}

// Judges only the pills on offer: an unseen row that `serve` leaves out doesn't count.
bool TopicSuggestions::hasUnseenChatSuggestions(const Uuid& branchId) const {
    const auto served = servedChatSuggestions(branchId);
    return std::any_of(served.begin(), served.end(), [](const StoredChatSuggestion& row) { return !row.seenAt; });
}

void TopicSuggestions::loadChatSuggestions() {
    // The flag stays set once the load is done, which is what limits it to one load per object.
    if (chatRowsLoading_) return;
    chatRowsLoading_ = true;
    auto* database = &host_.database();
    using Topics = std::vector<std::pair<Uuid, std::vector<StoredChatSuggestion>>>;
    // `this` is only carried through the worker; it is used on the main thread, after the token
    // has been checked there.
    suggestionWorker().submit([database, alive = alive_.token(), this] {
        Topics topics = database->isOpen() ? db::SuggestionRepository(*database).chatRowsOfEveryTopic() : Topics{};
        platform::Scheduler::main().post([alive, this, topics = std::move(topics)]() mutable {
            if (alive.expired()) return;
            // A topic already in the map was reloaded after a batch landed while this read was
            // under way; `try_emplace` keeps those rows instead of overwriting them with the older
            // read.
            for (auto& [branchId, rows] : topics) chatRows_.try_emplace(branchId, std::move(rows));
            // Moves even when no pills were found, so observers learn that the load has finished.
            chatPillsRevision.set(chatPillsRevision.get() + 1);
        });
    });
}

void TopicSuggestions::reloadChatRows(const Uuid& branchId) {
    auto* database = &host_.database();
    std::function<std::vector<StoredChatSuggestion>()> read = [database, branchId] {
        if (!database->isOpen()) return std::vector<StoredChatSuggestion>{};
        return db::SuggestionRepository(*database).chatRows(branchId);
    };
    const auto alive = alive_.token();
    // The id is captured by value because the signal's reference need not last until the read is
    // done.
    platform::spawn([this, alive, branchId, read = std::move(read)]() mutable -> platform::Task<void> {
        auto reading = suggestionWorker().run(std::move(read));
        auto rows = co_await reading;
        if (alive.expired()) co_return;
        // Replaces the topic's list whole, unlike the first load, which leaves an existing list
        // alone.
        chatRows_[branchId] = std::move(rows);
        chatPillsRevision.set(chatPillsRevision.get() + 1);
        // Sent last, so a listener that calls `servedChatSuggestions` already gets the new batch.
        chatBatchLanded.emit(branchId);
    });
}

// No lifetime check is needed after the wait, as no member is used from there on. A closed
// database counts as no pill used.
platform::Task<std::set<std::string>> TopicSuggestions::consumedStaticPills() {
    auto* database = &host_.database();
    std::function<std::set<std::string>()> read = [database] {
        if (!database->isOpen()) return std::set<std::string>{};
        return db::SuggestionRepository(*database).consumedStaticPillTitles();
    };
    auto reading = suggestionWorker().run(std::move(read));
    co_return co_await reading;
}

void TopicSuggestions::markStaticPillConsumed(const std::string& title) {
    auto* database = &host_.database();
    // The title is copied into the job, because the caller's string may be gone when the worker
    // gets to it.
    suggestionWorker().submit([database, title] {
        if (database->isOpen()) db::SuggestionRepository(*database).markStaticPillConsumed(title);
    });
}

}  // namespace ombrel
