/*
 * Lays out a floating search panel and keeps it in step with a state object that holds the text,
 * the results and the status. Events in the widgets only call the state; its changed signal then
 * runs the refresh, which copies text, spinner and status into the widgets at once. The result
 * rows follow in an idle callback, where they are thrown away and built anew from the state's
 * results. A flag shared by the refresh and the field's change handler stops the text from going
 * round in a circle.
 */
#include "Views/Search/MindmapSearchView.h"

#include "Views/AccessibleName.h"
#include "Views/Search/SearchFieldKeys.h"
#include "Views/ViewStyle.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/drawingarea.h>

#include <cmath>

namespace ombrel {

namespace {

// The class names must match those added in the build and row code below. The "closed" class fades
// a whole row, its badge included, to half opacity.
constexpr const char* kMapSearchCss = R"(
.ombrel-mindmap-search { background-color: @theme_base_color; border-radius: 12px;
                         box-shadow: 0 5px 10px rgba(0, 0, 0, 0.2); }
.ombrel-mindmap-search-header { padding: 12px 16px; }
.ombrel-mindmap-search-header entry { background: none; border: none; box-shadow: none; outline: none; }
.ombrel-mindmap-search-rows { padding: 8px 0; }
.ombrel-mindmap-search-status { padding: 20px 0; }
.ombrel-mindmap-search-row { padding: 8px 16px; border-radius: 0; }
.ombrel-mindmap-search-row:hover { background-color: alpha(gray, 0.1); }
.ombrel-mindmap-search-row.closed { opacity: 0.5; }
.ombrel-mindmap-search-title { font-size: 14px; font-weight: 500; }
.ombrel-mindmap-search-badge { font-size: 9px; font-weight: 500; background-color: alpha(gray, 0.2);
                               border-radius: 3px; padding: 1px 4px; }
.ombrel-mindmap-search-detail { font-size: 11px; opacity: 0.7; }
)";

Gtk::Image* mapSearchIcon(const char* name) { return views::themeIcon(name); }

void installMapSearchCss() { views::installStyleSheet(kMapSearchCss); }

}  // namespace

// The widgets must be built before the first refresh fills them. That refresh is called by hand
// because the signal reports only changes made after the connection.
MindmapSearchView::MindmapSearchView(std::unique_ptr<search::MindmapSearchState> state) : state_(std::move(state)) {
    installMapSearchCss();
    build();
    stateChanged_ = state_->changed().connect([this] { refresh(); });
    refresh();
}

// Both callbacks capture this view, so a rebuild still waiting for its idle turn must not outlive
// it.
MindmapSearchView::~MindmapSearchView() {
    stateChanged_.disconnect();
    pendingRebuild_.disconnect();
}

void MindmapSearchView::build() {
    // Over the map: top centre, at most 600 wide, 38 from the top.
    views::floatAtTop(*this, 38, 600);
    panel_.add_css_class("ombrel-mindmap-search");
    // Clips the children to the panel's rounded corners; the square hover background of a row
    // would otherwise paint over them.
    panel_.set_overflow(Gtk::Overflow::HIDDEN);
    panel_.set_hexpand(true);
    append(panel_);

    header_.add_css_class("ombrel-mindmap-search-header");
    header_.append(*mapSearchIcon("system-search-symbolic"));
    field_.set_hexpand(true);
    field_.set_has_frame(false);
    field_.set_placeholder_text("Search mindmap...");
    views::accessible::setName(field_, "Search mindmap");
    field_.signal_changed().connect([this] {
        // The entry also signals a change when the refresh writes to it; the flag keeps that text
        // from being sent back to the state as if typed.
        if (!updatingField_) state_->setSearchText(field_.get_text());
    });
    field_.signal_activate().connect([this] { state_->submit(); });
    header_.append(field_);
    spinner_.set_size_request(16, 16);
    header_.append(spinner_);
    clearButton_.set_icon_name("edit-clear-symbolic");
    clearButton_.set_has_frame(false);
    views::accessible::setName(clearButton_, "Clear");
    clearButton_.signal_clicked().connect([this] { state_->clear(); });
    header_.append(clearButton_);
    cancelButton_.set_has_frame(false);
    cancelButton_.signal_clicked().connect([this] { state_->closeSearch(); });
    header_.append(cancelButton_);
    panel_.append(header_);

    rows_.add_css_class("ombrel-mindmap-search-rows");
    // Hidden until there are results, since the box's padding would show as a blank strip.
    rows_.set_visible(false);
    panel_.append(rows_);
    status_.add_css_class("ombrel-mindmap-search-status");
    status_.set_halign(Gtk::Align::CENTER);
    status_.append(*mapSearchIcon("system-search-symbolic"));
    statusText_.add_css_class("dim-label");
    status_.append(statusText_);
    panel_.append(status_);

    // Escape anywhere in the panel closes it.
    answerSearchFieldKeys(*this, [this](SearchFieldKey key) {
        // Other keys are declined here; Return gets to the state through the field's activate
        // signal.
        if (key != SearchFieldKey::escape) return false;
        state_->closeSearch();
        return true;
    });
}

void MindmapSearchView::refresh() {
    const auto& state = *state_;
    // Text is written only when it differs, because setting it would move the caret of a user who
    // is typing.
    if (field_.get_text().raw() != state.searchText()) {
        updatingField_ = true;
        field_.set_text(state.searchText());
        updatingField_ = false;
    }
    spinner_.set_visible(state.isSearchingAsync());
    spinner_.set_spinning(state.isSearchingAsync());
    // Spinner and clear button are never shown together: with "abc" typed, a running search shows
    // the spinner and a finished one the button. An idle, empty field shows neither.
    clearButton_.set_visible(!state.isSearchingAsync() && !state.searchText().empty());
    const auto status = state.statusText();
    status_.set_visible(status.has_value());
    statusText_.set_text(status.value_or(""));
    // Rows are rebuilt on the next turn: the click that changed them may still be running in one.
    if (!pendingRebuild_.connected())
        pendingRebuild_ = Glib::signal_idle().connect([this] {
            // Reads the state when it runs, so several changes before the idle turn lead to one
            // rebuild with the latest results.
            rebuildRows();
            // Ends the idle source, so the connection no longer counts as connected and the next
            // refresh can queue a rebuild.
            return false;
        });
}

void MindmapSearchView::rebuildRows() {
    views::removeChildren(rows_);
    const auto& results = state_->searchResults();
    rows_.set_visible(!results.empty());
    // Each row is given its position in the results, which is what a click hands back to the
    // state.
    for (std::size_t i = 0; i < results.size(); ++i) rows_.append(*makeRow(results[i], i));
}

// The widgets are managed, so the caller must put the returned row into a container, which then
// owns it.
Gtk::Widget* MindmapSearchView::makeRow(const search::MindmapSearchResult& result, std::size_t index) {
    auto* row = Gtk::make_managed<Gtk::Button>();
    row->set_has_frame(false);
    row->add_css_class("ombrel-mindmap-search-row");
    if (result.isDeleted) row->add_css_class("closed");
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);

    auto* dot = Gtk::make_managed<Gtk::DrawingArea>();
    dot->set_content_width(10);
    dot->set_content_height(10);
    dot->set_valign(Gtk::Align::CENTER);
    // The colour is captured by copy because drawing happens after this call, when the result may
    // be gone.
    dot->set_draw_func([color = result.branchColor](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
        // The circle fits the shorter side: at 10 by 10 the centre is (5, 5) and the radius 5.
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * M_PI);
        cr->fill();
    });
    face->append(*dot);
    auto* preview = mapSearchIcon("network-workgroup-symbolic");
    preview->set_size_request(32, 24);
    face->append(*preview);

    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    // Takes the spare width, which pushes the host label to the right end of the row.
    column->set_hexpand(true);
    auto* firstLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* title = Gtk::make_managed<Gtk::Label>(result.pageTitle);
    title->add_css_class("ombrel-mindmap-search-title");
    title->set_ellipsize(Pango::EllipsizeMode::END);
    title->set_xalign(0.0f);
    firstLine->append(*title);
    if (result.isDeleted) {
        auto* badge = Gtk::make_managed<Gtk::Label>("closed");
        badge->add_css_class("ombrel-mindmap-search-badge");
        firstLine->append(*badge);
    }
    column->append(*firstLine);
    auto* secondLine = Gtk::make_managed<Gtk::Label>();
    secondLine->set_xalign(0.0f);
    // Both texts are escaped because a name such as "R&D" would make the markup invalid. The
    // relative time is worked out here once and stays as it is until the next rebuild.
    secondLine->set_markup("<span size='small' foreground='" + result.branchColor.toHex() + "'>" +
                           Glib::Markup::escape_text(result.branchName) + "</span> <span size='x-small' alpha='60%'>• " +
                           Glib::Markup::escape_text(search::mindmap_search::relativeTimeText(result.lastVisitedAt,
                                                                                              Date::now())) +
                           "</span>");
    column->append(*secondLine);
    face->append(*column);

    // A page address without a host, as a local file can have, gets no label.
    if (const auto host = result.pageURL.host()) {
        auto* hostLabel = Gtk::make_managed<Gtk::Label>(*host);
        hostLabel->add_css_class("ombrel-mindmap-search-detail");
        face->append(*hostLabel);
    }
    row->set_child(*face);
    views::accessible::labelWith(*row, *title, secondLine);
    row->signal_clicked().connect([this, index] { state_->choose(index); });
    return row;
}

}  // namespace ombrel
