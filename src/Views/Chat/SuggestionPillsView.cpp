#include "Views/Chat/SuggestionPillsView.h"

#include "Views/Chat/SuggestionPill.h"

#include <functional>
#include <vector>

namespace ombrel::views {

SuggestionPillsView::SuggestionPillsView(ChatPanelSuggestions& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), model_(model) {
    contextual_ = model_.contextualSuggestions.changed().connect([this](const auto&) { rebuild(); });
    statics_ = model_.visibleStaticPills.changed().connect([this](const auto&) { rebuild(); });
    rebuild();
}

SuggestionPillsView::~SuggestionPillsView() {
    contextual_.disconnect();
    statics_.disconnect();
}

std::vector<SuggestionPill*> SuggestionPillsView::pills() const {
    std::vector<SuggestionPill*> out;
    for (auto* child = get_first_child(); child; child = child->get_next_sibling())
        if (auto* pill = dynamic_cast<SuggestionPill*>(const_cast<Gtk::Widget*>(child))) out.push_back(pill);
    return out;
}

void SuggestionPillsView::rebuild() {
    struct Wanted {
        std::string key;
        std::string text;
        bool fresh;
        std::function<void()> action;
    };
    std::vector<Wanted> wanted;
    for (const auto& row : model_.contextualSuggestions.get())
        wanted.push_back({row.id.toString(), row.title, model_.freshSuggestionIds().count(row.id) > 0,
                          [this, row] { model_.consumeContextualSuggestion(row); }});
    for (const auto& title : model_.visibleStaticPills.get())
        wanted.push_back({"static:" + title, title, false, [this, title] { model_.consumeStaticPill(title); }});

    std::map<std::string, SuggestionPill*> next;
    for (const auto& want : wanted) {
        auto found = shown_.find(want.key);
        SuggestionPill* pill = nullptr;
        if (found != shown_.end()) {
            pill = found->second;
            shown_.erase(found);
        } else {
            pill = Gtk::make_managed<SuggestionPill>(want.text, want.fresh);
            append(*pill);
        }
        pill->activated.clear();
        pill->activated.connect(want.action);
        next[want.key] = pill;
    }
    for (auto& [key, pill] : shown_) remove(*pill);
    shown_ = std::move(next);
    // In the order wanted.
    Gtk::Widget* previous = nullptr;
    for (const auto& want : wanted) {
        auto* pill = shown_[want.key];
        if (previous)
            reorder_child_after(*pill, *previous);
        else
            reorder_child_at_start(*pill);
        previous = pill;
    }
}

}  // namespace ombrel::views
