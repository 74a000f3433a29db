/*
 * Merges the topic's suggestions and the built-in pills into one list for the chat panel.
 * `refreshSuggestions` is the centre: it takes the served rows, notes the fresh ones, marks them
 * seen if the panel is visible, and works out which built-in pills remain. Changes of site node,
 * suggestion revision or panel visibility lead there. Picking a pill takes it off its list before
 * its text goes to `send` or `startOrganise`, which the owner must set for a pick to have that
 * effect.
 */
#include "App/Suggestions/ChatPanelSuggestions.h"

#include "Models/SiteNode.h"
#include "Models/StoredSuggestion.h"
#include "Platform/Task.h"
#include "Platform/ThreadCheck.h"
#include "Platform/Published.h"
#include "ViewModels/Suggestions/ChatSuggestionBuffer.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"

#include <algorithm>

namespace ombrel {

const std::vector<std::string>& ChatPanelSuggestions::fixedPills() {
    static const std::vector<std::string> pills = {
        "Plan me a trip to Myanmar for one week, leaving from London.",
        "Research latest advances in anti-aging.",
        "Summarise my current topic and publish it as a web page.",
        kOrganisePill,
    };
    return pills;
}

// The texts are the keys: they must match `fixedPills` letter for letter. Used pills are recorded
// by text too, so a reworded pill counts as a new one.
const std::set<std::string>& ChatPanelSuggestions::permanentPills() {
    static const std::set<std::string> permanent = {"Summarise my current topic and publish it as a web page.",
                                                    kOrganisePill};
    return permanent;
}

ChatPanelSuggestions::ChatPanelSuggestions(TopicSuggestions& suggestions,
                                           Published<std::optional<SiteNode>>* currentSiteNode)
    : visibleStaticPills(fixedPills()), suggestions_(suggestions) {
    // Passed on so that a listener needs only `shownChanged_` for both kinds of pill.
    staticsChanged_ = visibleStaticPills.changed().connect([this](const auto&) { shownChanged_.emit(); });
    pillsChanged_ = suggestions_.chatPillsRevision.changed().connect([this](int) { refreshSuggestions(); });
    if (currentSiteNode)
        siteNodeChanged_ = currentSiteNode->changed().connect([this](const std::optional<SiteNode>& node) {
            const auto id = node ? std::optional<Uuid>(node->id) : std::nullopt;
            // A notice about the site node already known, after a new title for instance, ends
            // here.
            if (lastSiteNodeId_ == id) return;
            lastSiteNodeId_ = id;
            refreshSuggestions();
        });
    suggestions_.loadChatSuggestions();
    // The refresh below does not wait for this read, which refreshes again once the used pills are
    // in.
    loadUsedStaticPills();
    refreshSuggestions();
}

ChatPanelSuggestions::~ChatPanelSuggestions() {
    pillsChanged_.disconnect();
    siteNodeChanged_.disconnect();
    staticsChanged_.disconnect();
}

std::vector<ChatPanelSuggestions::Pill> ChatPanelSuggestions::pills() {
    std::vector<Pill> out;
    // `use` holds its own copy of the row, because picking the pill replaces `contextual_`. It
    // also holds a bare `this`, so it must not be called after this object is gone.
    for (const auto& row : contextual_)
        out.push_back({row.id.toString(), row.title, freshSuggestionIds_.count(row.id) > 0,
                       [this, row] { consumeContextualSuggestion(row); }});
    for (const auto& title : visibleStaticPills.get())
        out.push_back({"static:" + title, title, false, [this, title] { consumeStaticPill(title); }});
    return out;
}

void ChatPanelSuggestions::showContextual(std::vector<StoredChatSuggestion> rows) {
    // Equal rows end here without a signal, so repeated refreshes do not disturb the panel.
    if (rows == contextual_) return;
    contextual_ = std::move(rows);
    shownChanged_.emit();
}

void ChatPanelSuggestions::loadUsedStaticPills() {
    const auto alive = alive_.token();
    platform::spawn([this, alive]() -> platform::Task<void> {
        auto reading = suggestions_.consumedStaticPills();
        auto used = co_await reading;
        // This object may be destroyed while the read is pending, so the token is checked before a
        // member is touched.
        if (alive.expired()) co_return;
        // Added rather than assigned, to keep a pill that was used while the read was running.
        usedStaticPills_.insert(used.begin(), used.end());
        refreshSuggestions();
    });
}

void ChatPanelSuggestions::refreshSuggestions() {
    OMBREL_ASSERT_MAIN_THREAD();
    const auto branchId = suggestions_.currentChatSuggestionBranch();
    auto served = branchId ? suggestions_.servedChatSuggestions(*branchId) : std::vector<StoredChatSuggestion>{};
    // Must come before the rows are marked seen. Ids are only added here, so a later refresh that
    // serves the same row as seen leaves it fresh.
    for (const auto& row : served)
        if (!row.seenAt) freshSuggestionIds_.insert(row.id);
    // Seen now, still shown fresh until the panel is hidden or the topic changes.
    if (panelVisible_ && branchId && suggestions_.hasUnseenChatSuggestions(*branchId))
        suggestions_.markCurrentChatSuggestionsSeen();
    // Taken now because the move on the next line gives the rows away.
    const bool hasContextual = !served.empty();
    showContextual(std::move(served));
    visibleStaticPills.setIfChanged(
        chat_suggestion_buffer::visibleStaticPills(fixedPills(), permanentPills(), usedStaticPills_, hasContextual));
}

void ChatPanelSuggestions::consumeStaticPill(const std::string& title) {
    // Permanent pills skip all of this: they stay on the list and are not recorded.
    if (!permanentPills().count(title)) {
        usedStaticPills_.insert(title);
        suggestions_.markStaticPillConsumed(title);
        auto shown = visibleStaticPills.get();
        shown.erase(std::remove(shown.begin(), shown.end(), title), shown.end());
        visibleStaticPills.setIfChanged(std::move(shown));
    }
    if (title == kOrganisePill) {
        if (startOrganise) startOrganise(title);
    } else if (send) {
        send(title);
    }
}

// `suggestion` must not refer to an element of `contextual_`, which is replaced before the last
// use of it; `pills` passes a copy.
void ChatPanelSuggestions::consumeContextualSuggestion(const StoredChatSuggestion& suggestion) {
    // Taken off the list before the topic's pills change under it.
    auto shown = contextual_;
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [&](const StoredChatSuggestion& row) { return row.id == suggestion.id; }),
                shown.end());
    showContextual(std::move(shown));
    // Consuming a suggestion can raise the revision, which would run `refreshSuggestions` in the
    // middle of this. A blocked connection misses the signal rather than queueing it, so the
    // built-in pills stay as they are until the next refresh.
    pillsChanged_.block();
    suggestions_.consumeChatSuggestion(suggestion);
    pillsChanged_.unblock();
    if (send) send(suggestion.title);
}

void ChatPanelSuggestions::panelVisibilityChanged(bool visible) {
    // Set first, because the refresh reads it to decide whether to mark rows as seen.
    panelVisible_ = visible;
    if (visible)
        refreshSuggestions();
    else
        freshSuggestionIds_.clear();
}

void ChatPanelSuggestions::resetForTopicSwitch() {
    // Cleared before the refresh, which then collects the unseen rows of the topic now current.
    freshSuggestionIds_.clear();
    refreshSuggestions();
}

}  // namespace ombrel
