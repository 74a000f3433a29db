// Chat suggestions of a topic: what a chat refresh of the topic is asked with, and the
// requests for one. With a backend that runs the agent loop, one request yields the
// chat panel's pills and the topic's new suggested sites.

#include "ViewModels/Suggestions/TopicSuggestions.h"

#include "Models/GraphContents.h"
#include "Services/AI/AIBackend.h"
#include "ViewModels/Suggestions/ChatSuggestionEngine.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Suggestions/TopicSuggestionsHost.h"

#include <algorithm>

namespace ombrel {

// Asks the selector afresh on every call, so the answer can change between scheduling a refresh
// and gathering its inputs.
bool TopicSuggestions::chatSuggestionsAvailable() const {
    const auto backend = ai_.current();
    return backend && backend->supportsAgentLoop() && backend->isAvailable();
}

std::optional<TopicSuggestions::ChatScopeInputs> TopicSuggestions::chatSuggestionInputs(
    const Uuid& branchId, const std::vector<StoredSuggestion>& storedRows) const {
    const auto* graph = host_.mindmap();
    if (!graph) return std::nullopt;
    const Branch* topic = nullptr;
    for (const auto& branch : graph->branches())
        if (branch.id == branchId && branch.isLive()) {
            topic = &branch;
            break;
        }
    // Checked again although scheduling may have checked it already: the backend can change during
    // the debounce.
    if (!topic || !chatSuggestionsAvailable()) return std::nullopt;
    const auto nodes = topic->activeSiteNodes();
    if (nodes.empty() || topic->awaitsName()) return std::nullopt;

    // Pages of all sites are pooled before sorting, so titles follow recency across the topic:
    // site A visited at 10 and 30 and site B at 20 give A, B, A.
    std::vector<Page> pages;
    for (const auto& node : nodes)
        for (auto& page : node.activePages()) pages.push_back(std::move(page));
    std::stable_sort(pages.begin(), pages.end(),
                     [](const Page& a, const Page& b) { return a.lastVisitedAt > b.lastVisitedAt; });
    std::vector<std::string> titles;
    for (const auto& page : pages) titles.push_back(page.title);

    ChatScopeInputs inputs;
    for (const auto& subtopic : topic->activeSubtopics()) inputs.subtopics.emplace_back(subtopic.id, subtopic.name);
    inputs.digest = chat_suggestion_engine::buildDigest(topic->name, {}, inputs.subtopics, titles);
    inputs.backend = ai_.current();
    // A topic with a single site gets suggested sites but no pills; two sites is also the least a
    // sweep asks for.
    inputs.includePills = nodes.size() > 1;
    // By registrable domain, as the refresh compares them ("news.example.co.uk" is
    // "example.co.uk", never "co.uk").
    for (const auto& node : nodes)
        if (auto key = registrableDomainKey(node.url()); !key.empty()) inputs.existingDomains.insert(std::move(key));
    // Consumed rows are included, so a site the user already opened from a suggestion stays among
    // the domains to avoid.
    for (const auto& row : storedRows)
        if (!row.registrableDomain.empty()) inputs.existingDomains.insert(row.registrableDomain);
    return inputs;
}

void TopicSuggestions::scheduleChatSuggestionRefresh(const Uuid& branchId, bool bypassThrottle,
                                                     double debounceSeconds) {
    // The hook takes the request before `coordinator()` is called, so no refresher is created for
    // it.
    if (refreshChatSuggestions) {
        refreshChatSuggestions(branchId, bypassThrottle, debounceSeconds);
        return;
    }
    const auto alive = alive_.token();
    // The closure holds only the topic's id, not the branch, since the graph may change during the
    // debounce. A topic that closes meanwhile yields no inputs.
    coordinator().scheduleChat(
        branchId, bypassThrottle, debounceSeconds,
        [this, alive, branchId](const std::vector<StoredSuggestion>& topicRows)
            -> std::optional<ChatScopeInputs> {
            // Must come first: `chatSuggestionInputs` reads the host and the backend selector
            // through `this`.
            if (alive.expired()) return std::nullopt;
            return chatSuggestionInputs(branchId, topicRows);
        });
}

}  // namespace ombrel
