/*
 * Keeps a column of pills in step with the suggestions model. Each change runs rebuild(), which
 * matches the wanted pills to the shown ones by key, reuses or creates widgets, removes the rest
 * and then sets the order.
 */
#include "Views/Chat/SuggestionPillsView.h"

#include "Views/Chat/SuggestionPill.h"

#include <functional>
#include <vector>

namespace ombrel::views {

SuggestionPillsView::SuggestionPillsView(ChatPanelSuggestions& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), model_(model) {
    changed_ = model_.pillsChanged().connect([this] { rebuild(); });
    rebuild();
}

SuggestionPillsView::~SuggestionPillsView() {
    // The slot captures this, so it must not outlive the view.
    changed_.disconnect();
}

std::vector<SuggestionPill*> SuggestionPillsView::pills() const {
    std::vector<SuggestionPill*> out;
    for (auto* child = get_first_child(); child; child = child->get_next_sibling())
        if (auto* pill = dynamic_cast<SuggestionPill*>(const_cast<Gtk::Widget*>(child))) out.push_back(pill);
    return out;
}

void SuggestionPillsView::rebuild() {
    const auto wanted = model_.pills();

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
        // A reused pill still holds its earlier handler, and one click would run both.
        pill->activated.clear();
        pill->activated.connect(want.use);
        next[want.key] = pill;
    }
    // Reused pills were erased from shown_ above, so only unwanted ones are left here.
    for (auto& [key, pill] : shown_) remove(*pill);
    shown_ = std::move(next);
    // In the order wanted.
    Gtk::Widget* previous = nullptr;
    // New pills were appended at the end: with B kept and A new, the children B, A become A, B.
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
