/*
 * Builds the modal's widgets once and then repaints them from a state object that it owns. User
 * events call methods on that state, and its change signal leads back to refresh(), which updates
 * the fixed widgets at once. The lists of sites, suggestions and topics are emptied and remade in
 * one idle callback instead, after the handler that caused the change has returned. Text flows
 * both ways between field and state, so a flag marks the view's own writes. Callbacks hold a plain
 * `this`, which is why the destructor cuts the connections first.
 */
#include "Views/Search/SearchModalView.h"
#include "Views/AccessibleName.h"
#include "Views/Search/SuggestionTile.h"
#include "Views/ViewStyle.h"

#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gestureclick.h>


#include <cmath>

namespace ombrel {

namespace {

// The `offline` and `selected` rules apply only while refresh() or rebuildSuggestions() has put
// that class on a widget. Colours written with @ are looked up in the running GTK theme and follow
// it; the rgb values stay the same under every theme.
constexpr const char* kModalCss = R"(
.ombrel-search-backdrop { background-color: rgba(0, 0, 0, 0.3); }
.ombrel-search-card { background-color: @theme_base_color; border-radius: 20px; padding: 40px;
                      box-shadow: 0 10px 20px rgba(0, 0, 0, 0.3); }
.ombrel-search-title { font-size: 24px; font-weight: 600; }
.ombrel-search-error { background-color: rgba(255, 0, 0, 0.1); border-radius: 8px; padding: 8px 12px; color: #d00; }
.ombrel-search-field-row { background-color: @theme_bg_color; border-radius: 10px; padding: 12px; }
.ombrel-search-field-row.offline { opacity: 0.5; }
.ombrel-search-field-row textview, .ombrel-search-field-row textview text { background: none; }
.ombrel-search-text { font-size: 16px; }
.ombrel-search-suggestion { border-radius: 6px; padding: 8px 12px; background-color: alpha(@theme_bg_color, 0.5); }
.ombrel-search-suggestion.selected { background-color: alpha(@theme_selected_bg_color, 0.2); }
.ombrel-search-topic-row { border-radius: 8px; padding: 10px; border: 1px solid alpha(@theme_fg_color, 0.15); }
.ombrel-search-tile { border-radius: 8px; background-color: alpha(@theme_fg_color, 0.05); }
.ombrel-search-secondary { font-size: 12px; opacity: 0.7; }
.ombrel-search-primary { background-color: rgb(76, 140, 43); border-radius: 10px; padding: 12px 16px; }
.ombrel-search-primary.offline { background-color: gray; }
.ombrel-search-primary label { color: white; font-size: 16px; font-weight: 600; }
)";

Gtk::Image* modalIcon(const char* name) { return views::themeIcon(name); }

void installModalCss() { views::installStyleSheet(kModalCss); }

/// A filled circle of `diameter` pixels in `color`.
Gtk::DrawingArea* makeDot(const RgbaColor& color, int diameter) {
    auto* dot = Gtk::make_managed<Gtk::DrawingArea>();
    dot->set_content_width(diameter);
    dot->set_content_height(diameter);
    dot->set_valign(Gtk::Align::CENTER);
    // The colour is captured by value because GTK draws long after this function has returned,
    // when the caller's reference may be gone.
    dot->set_draw_func([color](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
        // A 12 by 12 area gives centre (6, 6) and radius 6. Taking the smaller side keeps the dot
        // round if the area is stretched: 20 by 12 gives centre (10, 6) and still radius 6.
        cr->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0, 0, 2 * M_PI);
        cr->fill();
    });
    return dot;
}

}  // namespace

SearchModalView::SearchModalView(std::unique_ptr<search::SearchModalState> state) : state_(std::move(state)) {
    installModalCss();
    build();
    // The order matters: refresh() needs the widgets from build(), and the signal is connected
    // before appear() so that changes made there are seen. The refresh() that follows paints the
    // first view even if appear() signalled nothing.
    stateChanged_ = state_->changed().connect([this] { refresh(); });
    state_->appear();
    refresh();
}

SearchModalView::~SearchModalView() {
    // Both connections go before disappear() is called, so neither a change signalled there nor a
    // waiting idle callback can run refresh() or a rebuild on a view that is being torn down.
    stateChanged_.disconnect();
    pendingRebuild_.disconnect();
    state_->disappear();
}

void SearchModalView::focusField() {
    // Offline the field is hidden and this does nothing; refresh() gives it the focus once the
    // connection is back.
    if (field_.get_visible()) field_.focus();
}

void SearchModalView::build() {
    set_hexpand(true);
    set_vexpand(true);
    backdrop_.add_css_class("ombrel-search-backdrop");
    backdrop_.set_hexpand(true);
    backdrop_.set_vexpand(true);
    set_child(backdrop_);
    // The card sits above the backdrop, so only clicks outside it reach this gesture.
    auto backdropClick = Gtk::GestureClick::create();
    backdropClick->signal_released().connect([this](int, double, double) { state_->close(); });
    backdrop_.add_controller(backdropClick);
    backdrop_.set_cursor(Gdk::Cursor::create("default"));

    card_.add_css_class("ombrel-search-card");
    // 500 is a minimum width in pixels; -1 leaves the height to the content, so the card grows and
    // shrinks with its lists.
    card_.set_size_request(500, -1);
    card_.set_halign(Gtk::Align::CENTER);
    card_.set_valign(Gtk::Align::CENTER);
    add_overlay(card_);

    // Close row.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    closeRow_.append(*spacer);
    views::makeCloseButton(closeButton_, "Close", [this] { state_->close(); });
    closeRow_.append(closeButton_);
    card_.append(closeRow_);

    title_.add_css_class("ombrel-search-title");
    title_.set_xalign(0.0f);
    title_.set_wrap(true);
    card_.append(title_);

    errorBanner_.add_css_class("ombrel-search-error");
    errorBanner_.append(*modalIcon("dialog-warning-symbolic"));
    errorText_.set_wrap(true);
    errorText_.set_xalign(0.0f);
    errorBanner_.append(errorText_);
    card_.append(errorBanner_);

    // Hidden until the first idle rebuild decides whether it has content; a visible empty box
    // would still cost the card one 20-pixel gap.
    suggestedSites_.set_visible(false);
    card_.append(suggestedSites_);

    // Field row.
    fieldRow_.add_css_class("ombrel-search-field-row");
    buildProviderMenu();
    fieldRow_.append(providerMenu_);
    fieldRow_.append(leadingIcon_);
    field_.set_hexpand(true);
    field_.set_valign(Gtk::Align::CENTER);
    views::accessible::labelWith(field_.textView(), title_);
    field_.onChanged = [this] {
        // The flag is set while refresh() writes the state's text into the field, so a change
        // reported during that write is not sent back as if the user had typed it.
        if (!updatingField_) state_->setSearchText(field_.text());
    };
    field_.onSubmit = [this] { state_->submitFromField(); };
    field_.onCancel = [this] { state_->close(); };
    fieldRow_.append(field_);
    // Stands in for the field: refresh() shows exactly one of the two. Both expand, so the buttons
    // after them stay at the row's end.
    offlineLabel_.set_text("Offline");
    offlineLabel_.set_hexpand(true);
    offlineLabel_.set_xalign(0.0f);
    offlineLabel_.add_css_class("dim-label");
    fieldRow_.append(offlineLabel_);
    spinner_.set_size_request(16, 16);
    fieldRow_.append(spinner_);
    clearButton_.set_icon_name("edit-clear-symbolic");
    clearButton_.set_has_frame(false);
    clearButton_.set_tooltip_text("Clear");
    views::accessible::setName(clearButton_, "Clear");
    clearButton_.signal_clicked().connect([this] {
        state_->clear();
        // The click may have moved the keyboard focus to the button, so it is handed back for the
        // next search to be typed.
        focusField();
    });
    fieldRow_.append(clearButton_);
    voiceButton_.set_icon_name("audio-input-microphone-symbolic");
    voiceButton_.set_has_frame(false);
    // Availability is asked while building only. refresh() later changes whether this button is
    // visible, not whether it can be pressed.
    voiceButton_.set_sensitive(search::SearchModalState::isVoiceInputAvailable());
    voiceButton_.set_tooltip_text(search::SearchModalState::isVoiceInputAvailable()
                                      ? "Voice search"
                                      : "Voice search is not available on this system");
    views::accessible::setName(voiceButton_, "Voice search");
    voiceButton_.signal_clicked().connect([this] { state_->toggleSpeechRecognition(); });
    fieldRow_.append(voiceButton_);
    // A click anywhere on the row puts the caret in the field.
    auto rowClick = Gtk::GestureClick::create();
    rowClick->signal_released().connect([this](int, double, double) {
        if (state_->isOffline()) return;
        focusField();
    });
    fieldRow_.add_controller(rowClick);
    card_.append(fieldRow_);

    card_.append(suggestions_);
    card_.append(related_);
    card_.append(others_);

    primaryButton_.add_css_class("ombrel-search-primary");
    primaryButton_.set_has_frame(false);
    // A long title is cut with an ellipsis instead of widening the card.
    primaryLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    primaryButton_.set_child(primaryLabel_);
    views::accessible::labelWith(primaryButton_, primaryLabel_);
    primaryButton_.signal_clicked().connect([this] { state_->handleSearch(); });
    card_.append(primaryButton_);
}

// refresh() walks these rows and relies on their shape: each child of the list is a Button holding
// a Box whose last child is the check icon. A separator in the list, or a widget added after the
// check, would break its casts or make it compare the wrong name.
void SearchModalView::buildProviderMenu() {
    providerMenu_.set_has_frame(false);
    providerMenu_.set_popover(providerPopover_);
    providerPopover_.set_child(providerList_);
    for (const auto provider : search::SearchModalState::menuProviders()) {
        auto* item = Gtk::make_managed<Gtk::Button>();
        item->set_has_frame(false);
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* name = Gtk::make_managed<Gtk::Label>(search::SearchModalState::providerName(provider));
        name->set_xalign(0.0f);
        name->set_hexpand(true);
        row->append(*name);
        auto* check = modalIcon("object-select-symbolic");
        // The widget name carries the provider's key, which refresh() compares with the selected
        // provider's key to find the row to tick.
        check->set_name(search::SearchModalState::providerKey(provider));
        row->append(*check);
        item->set_child(*row);
        views::accessible::labelWith(*item, *name);
        item->signal_clicked().connect([this, provider] {
            // A plain button does not close the popover around it, so that is done here.
            providerPopover_.popdown();
            state_->selectProvider(provider);
        });
        providerList_.append(*item);
    }
}

// Sets the widgets from the whole current state without asking what changed, so calling it again
// with nothing new is harmless. It runs once from the constructor and then on each change signal.
void SearchModalView::refresh() {
    const auto& state = *state_;
    title_.set_text(state.title());
    errorBanner_.set_visible(state.errorMessage().has_value());
    errorText_.set_text(state.errorMessage().value_or(""));

    const bool offline = state.isOffline();
    if (offline)
        fieldRow_.add_css_class("offline");
    else
        fieldRow_.remove_css_class("offline");
    providerMenu_.set_visible(!offline);
    const std::string providerName = search::SearchModalState::providerName(state.selectedProvider());
    providerMenu_.set_label(providerName);
    providerMenu_.set_tooltip_text("Search with " + providerName);
    views::accessible::setName(providerMenu_, "Search engine: " + providerName);
    for (auto* item = providerList_.get_first_child(); item; item = item->get_next_sibling()) {
        auto* row = dynamic_cast<Gtk::Box*>(dynamic_cast<Gtk::Button*>(item)->get_child());
        auto* check = row->get_last_child();
        const bool chosen = check->get_name().raw() == search::SearchModalState::providerKey(state.selectedProvider());
        // Opacity is used instead of visibility so that an unticked row keeps the icon's width and
        // the names stay aligned.
        check->set_opacity(chosen ? 1.0 : 0.0);
    }
    leadingIcon_.set_from_icon_name(offline ? "network-offline-symbolic" : "system-search-symbolic");
    // Must come before the focus step below, since focusField() ignores a hidden field.
    field_.set_visible(!offline);
    offlineLabel_.set_visible(offline);
    // Back online: the field returns with its text and takes the keyboard again.
    if (shownOffline_ && !offline) focusField();
    // Remembered so that only the step from offline to online moves the focus. It starts as false,
    // so neither the first refresh() nor an ordinary repaint while online takes the keyboard from
    // another widget.
    shownOffline_ = offline;
    // After typing, the field and the state normally hold the same text already, and the field is
    // left untouched, caret included. The write is needed when the state changed the text itself,
    // as after a suggestion fills it.
    if (field_.text() != state.searchText()) {
        updatingField_ = true;
        field_.setText(state.searchText());
        updatingField_ = false;
    }
    field_.setPlaceholder("Enter URL or search...");
    // With suggestions listed the arrows move the highlight; else they move the caret.
    if (state.searchSuggestions().empty()) {
        field_.onArrowUp = nullptr;
        field_.onArrowDown = nullptr;
    } else {
        field_.onArrowUp = [this] { state_->arrowUp(); };
        field_.onArrowDown = [this] { state_->arrowDown(); };
    }
    spinner_.set_visible(state.isSearchingForMatch());
    spinner_.set_spinning(state.isSearchingForMatch());
    // Spinner and clear button never show together: a running match hides this one. It also needs
    // some text to clear and a connection.
    clearButton_.set_visible(!state.isSearchingForMatch() && !state.searchText().empty() && !offline);
    voiceButton_.set_visible(!offline);

    // The rows are rebuilt on the next turn: the click that changed them may still be
    // running in one of them.
    if (!pendingRebuild_.connected())
        pendingRebuild_ = Glib::signal_idle().connect([this] {
            rebuildSuggestedSites();
            rebuildSuggestions();
            rebuildTopics();
            return false;
        });

    primaryLabel_.set_text(state.primaryButtonTitle());
    primaryButton_.set_sensitive(!offline);
    if (offline)
        primaryButton_.add_css_class("offline");
    else
        primaryButton_.remove_css_class("offline");
}

// Each handler keeps its row's index, not the text, so it acts on whatever the state lists at that
// position when clicked. Remaking all rows after a change brings indexes and labels back in line.
void SearchModalView::rebuildSuggestions() {
    views::removeChildren(suggestions_);
    const auto& list = state_->searchSuggestions();
    suggestions_.set_visible(!list.empty());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& suggestion = list[i];
        auto* rowButton = Gtk::make_managed<Gtk::Button>();
        rowButton->set_has_frame(false);
        rowButton->add_css_class("ombrel-search-suggestion");
        // The index is compared as a signed number, so a negative selection highlights no row.
        if (static_cast<int>(i) == state_->selectedSuggestionIndex()) rowButton->add_css_class("selected");
        auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        const bool isAddress = suggestion.find("://") != std::string::npos;
        face->append(*modalIcon(isAddress ? "insert-link-symbolic" : "system-search-symbolic"));
        auto* text = Gtk::make_managed<Gtk::Label>(suggestion);
        text->set_xalign(0.0f);
        text->set_hexpand(true);
        text->set_ellipsize(Pango::EllipsizeMode::END);
        face->append(*text);
        auto* fill = Gtk::make_managed<Gtk::Button>();
        fill->set_icon_name("go-up-symbolic");
        fill->set_has_frame(false);
        fill->set_tooltip_text("Use this text");
        views::accessible::setName(*fill, "Use this text");
        fill->signal_clicked().connect([this, i] {
            // This passes the row to fillSuggestion(), where a click on the row itself goes to
            // chooseSuggestion(). The keyboard returns to the field so that the filled text can be
            // edited.
            state_->fillSuggestion(i);
            focusField();
        });
        face->append(*fill);
        rowButton->set_child(*face);
        // The row's child is a box, not a plain label, so the accessible name is tied to the text
        // label explicitly.
        views::accessible::labelWith(*rowButton, *text);
        rowButton->signal_clicked().connect([this, i] { state_->chooseSuggestion(i); });
        suggestions_.append(*rowButton);
    }
}

void SearchModalView::rebuildSuggestedSites() {
    // Cleared before the visibility test, so a hidden strip keeps no old tiles or their handlers.
    views::removeChildren(suggestedSites_);
    const bool shows = state_->showsSuggestedSites();
    suggestedSites_.set_visible(shows);
    if (!shows) return;
    const bool loading = state_->suggestionsLoading();
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* title = Gtk::make_managed<Gtk::Label>("Suggested next");
    title->add_css_class("ombrel-search-secondary");
    title->set_hexpand(true);
    title->set_xalign(0.0f);
    header->append(*title);
    auto* refresh = Gtk::make_managed<Gtk::Button>();
    refresh->set_has_frame(false);
    refresh->set_tooltip_text("Refresh suggestions");
    views::accessible::setName(*refresh, "Refresh suggestions");
    // Disabled during a load, so a second refresh cannot be started from this button meanwhile.
    refresh->set_sensitive(!loading);
    if (loading) {
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->set_spinning(true);
        refresh->set_child(*spinner);
    } else {
        refresh->set_icon_name("view-refresh-symbolic");
    }
    refresh->signal_clicked().connect([this] { state_->startSuggestions(true); });
    header->append(*refresh);
    suggestedSites_.append(*header);

    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // Four placeholders take 4 * 150 + 3 * 8 = 624 pixels, more than the 500 asked for the card.
    // EXTERNAL lets the tiles scroll sideways without a bar and without forcing the card wider;
    // NEVER makes the scroller as tall as its tiles.
    scroller->set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
    auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    const auto sites = state_->suggestedSiteTiles();
    // Empty boxes hold the strip's place whenever there are no tiles, whether or not a load is
    // running.
    if (sites.empty()) {
        for (int i = 0; i < 4; ++i) {
            auto* placeholder = Gtk::make_managed<Gtk::Box>();
            placeholder->add_css_class("ombrel-search-tile");
            placeholder->set_size_request(150, 96);
            tiles->append(*placeholder);
        }
    }
    for (std::size_t i = 0; i < sites.size(); ++i)
        tiles->append(*Gtk::make_managed<SuggestionTile>(sites[i], [this, i] { state_->exploreSuggestion(i); }));
    // Tiles stay visible, dimmed, while a refresh runs over them.
    tiles->set_opacity(loading && !sites.empty() ? 0.45 : 1.0);
    scroller->set_child(*tiles);
    suggestedSites_.append(*scroller);
}

// The returned button is managed: the caller must append it to a container, which then owns it.
// Both topic sections use it, so related and other topics look and act alike.
Gtk::Button* SearchModalView::makeTopicRow(const std::string& name, const RgbaColor& color, const Uuid& branchId) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_has_frame(false);
    button->add_css_class("ombrel-search-topic-row");
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    face->append(*makeDot(color, 12));
    auto* label = Gtk::make_managed<Gtk::Label>("Add to \"" + name + "\"");
    views::accessible::labelWith(*button, *label);
    label->set_xalign(0.0f);
    label->set_hexpand(true);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    face->append(*label);
    face->append(*modalIcon("list-add-symbolic"));
    button->set_child(*face);
    // The id is copied into the handler, because the reference may point into a list that is gone
    // or changed by the time of the click.
    button->signal_clicked().connect([this, name, branchId] {
        state_->handleSearchInBranch(branchId);
    });
    return button;
}

// The related section is finished first because the second half returns early, once when the other
// topics are not offered and once when they are folded.
void SearchModalView::rebuildTopics() {
    views::removeChildren(related_);
    const auto& matches = state_->semanticMatches();
    related_.set_visible(!matches.empty());
    if (!matches.empty()) {
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        header->append(*modalIcon("starred-symbolic"));
        auto* text = Gtk::make_managed<Gtk::Label>(matches.size() == 1 ? "Related topic:" : "Related topics:");
        text->add_css_class("ombrel-search-secondary");
        header->append(*text);
        related_.append(*header);
        for (const auto& match : matches)
            related_.append(*makeTopicRow(match.branchName, match.branchColor, match.branchId));
    }

    views::removeChildren(others_);
    const bool showOthers = state_->showsOtherTopicsSection();
    others_.set_visible(showOthers);
    if (!showOthers) return;
    auto* header = Gtk::make_managed<Gtk::Button>();
    header->set_has_frame(false);
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    face->append(*modalIcon(state_->showOtherTopics() ? "pan-down-symbolic" : "pan-end-symbolic"));
    auto* text = Gtk::make_managed<Gtk::Label>("Other topics");
    views::accessible::labelWith(*header, *text);
    // Tells assistive technology what the arrow icon shows by eye. The C function takes pairs of
    // state and value, and the closing -1 ends the list; without it the call would read past its
    // arguments.
    gtk_accessible_update_state(GTK_ACCESSIBLE(header->gobj()), GTK_ACCESSIBLE_STATE_EXPANDED,
                                state_->showOtherTopics() ? TRUE : FALSE, -1);
    text->add_css_class("ombrel-search-secondary");
    face->append(*text);
    header->set_child(*face);
    header->signal_clicked().connect([this] { state_->toggleOtherTopics(); });
    others_.append(*header);
    // Folded, the section keeps its header, so there is still something to click to open it.
    if (!state_->showOtherTopics()) return;
    for (const auto& topic : state_->otherTopicChoices())
        others_.append(*makeTopicRow(topic.name, topic.color, topic.id));
}

}  // namespace ombrel
