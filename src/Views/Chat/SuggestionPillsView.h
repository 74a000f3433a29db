#pragma once

// The chat panel's pills, for its empty state: the topic's own pills first (fresh ones
// entering with their shimmer), then the built-in ones, one pill a line, following the
// panel's suggestions model. A pill kept across changes keeps its widget (its entrance
// does not run again). The panel appends it where its empty state lists suggestions.
// Main thread only.

#include "App/Suggestions/ChatPanelSuggestions.h"

#include <gtkmm/box.h>

#include <sigc++/connection.h>

#include <map>
#include <string>

namespace ombrel::views {

class SuggestionPill;

class SuggestionPillsView : public Gtk::Box {
public:
    explicit SuggestionPillsView(ChatPanelSuggestions& model);
    ~SuggestionPillsView() override;
    SuggestionPillsView(const SuggestionPillsView&) = delete;
    SuggestionPillsView& operator=(const SuggestionPillsView&) = delete;

    /// The pills shown, in order (tests).
    std::vector<SuggestionPill*> pills() const;

private:
    void rebuild();

    ChatPanelSuggestions& model_;
    /// By the topic pill's id or the built-in pill's text.
    std::map<std::string, SuggestionPill*> shown_;
    sigc::connection changed_;
};

}  // namespace ombrel::views
