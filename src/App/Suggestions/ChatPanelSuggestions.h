#pragma once

// What the chat panel offers when no conversation is shown: the built-in pills (the two
// permanent ones always, the other two until used or while the topic has pills of its
// own) and at most two pills the AI made for the topic on show, those not seen yet when
// served marked fresh (they enter with a shimmer). Using a pill sends its text (the
// Organise pill starts the Organise flow for the whole map); a used built-in pill is
// remembered in the database and never offered again, across restarts.
//
// The pills come from the topic suggestions (kept in memory there); the used built-in
// pills are read once on the suggestions worker. Main thread only.

#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {

template <typename T>
class Published;
struct SiteNode;
struct StoredChatSuggestion;
class TopicSuggestions;

class ChatPanelSuggestions {
public:
    /// The built-in pills, in display order.
    static const std::vector<std::string>& fixedPills();
    /// The two that always show and are never recorded as used.
    static const std::set<std::string>& permanentPills();
    /// The pill that starts the Organise flow.
    static constexpr const char* kOrganisePill = "Reorganize my mindmap for me.";

    /// `currentSiteNode`: the browser's; a change of its id refreshes the pills (none:
    /// the owner calls `refreshSuggestions` itself).
    ChatPanelSuggestions(TopicSuggestions& suggestions, Published<std::optional<SiteNode>>* currentSiteNode);
    ~ChatPanelSuggestions();
    ChatPanelSuggestions(const ChatPanelSuggestions&) = delete;
    ChatPanelSuggestions& operator=(const ChatPanelSuggestions&) = delete;

    /// The built-in pills to show, in display order.
    platform::Observable<std::vector<std::string>> visibleStaticPills;
    /// The topic's pills to show: not used, newest first, at most two.
    const std::vector<StoredChatSuggestion>& contextualSuggestions() const { return contextual_; }
    /// The pills not seen yet when they were served: they enter fresh. Emptied when the
    /// panel is hidden and on a switch of topic.
    const std::set<Uuid>& freshSuggestionIds() const { return freshSuggestionIds_; }

    /// One pill as the panel shows it.
    struct Pill {
        /// The same while the pill is offered (the topic pill's id, "static:" and the
        /// built-in pill's text): its widget is kept across changes.
        std::string key;
        std::string text;
        /// Not seen yet when served: it enters with its shimmer.
        bool fresh = false;
        /// The user picked it.
        std::function<void()> use;
    };
    /// The pills to show, in order: the topic's own, then the built-in ones.
    std::vector<Pill> pills();
    /// Emitted when the pills to show may read otherwise.
    sigc::signal<void()>& pillsChanged() { return shownChanged_; }

    /// Takes the pills again from the topic on show.
    void refreshSuggestions();
    /// The user picked a built-in pill.
    void consumeStaticPill(const std::string& title);
    /// The user picked one of the topic's pills.
    void consumeContextualSuggestion(const StoredChatSuggestion& suggestion);
    void panelVisibilityChanged(bool visible);
    bool isPanelVisible() const { return panelVisible_; }
    /// The chat starts afresh for another topic.
    void resetForTopicSwitch();

    /// Set by the chat panel: sends the text as the user's message.
    std::function<void(const std::string& text)> send;
    /// Set by the chat panel: starts the Organise flow with the prompt, for the whole map.
    std::function<void(const std::string& prompt)> startOrganise;

private:
    void loadUsedStaticPills();
    void showContextual(std::vector<StoredChatSuggestion> rows);

    TopicSuggestions& suggestions_;
    std::vector<StoredChatSuggestion> contextual_;
    std::set<Uuid> freshSuggestionIds_;
    std::set<std::string> usedStaticPills_;
    bool panelVisible_ = false;
    std::optional<std::optional<Uuid>> lastSiteNodeId_;
    sigc::connection pillsChanged_;
    sigc::connection siteNodeChanged_;
    sigc::connection staticsChanged_;
    sigc::signal<void()> shownChanged_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
