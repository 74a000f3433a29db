/*
 * Draws the import wizard's panel and keeps it in step with the model. rebuild() empties the area
 * under the header and builds the widgets of the model's current screen; refresh() then writes the
 * model's state into them. A notice from the model leads to a refresh, or to a queued rebuild when
 * the screen or the list of sources differs from what is shown. Handlers on the sources screen
 * pass the user's choices to the model unless refreshing_ is set, which keeps values written by
 * refresh() from coming back as edits.
 */
#include "Views/Import/MigrationWizardView.h"

#include "Views/AccessibleName.h"
#include "Platform/Log.h"
#include "Views/ViewStyle.h"

#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/window.h>

#include <glibmm/main.h>

namespace ombrel::views {

using Screen = app::MigrationWizardScreens::Screen;

namespace {

// Text starts at the leading edge; callers that want it centred set the alignment again. A null
// `cssClass` leaves the label in the default style.
Gtk::Label* importLabel(const std::string& text, const char* cssClass = nullptr, bool wrap = false) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    if (wrap) {
        // A wrapping label asks for its whole text's width unless told a line's.
        label->set_wrap(true);
        // Breaks inside a word when the word alone is longer than a line, so a long name cannot
        // widen the panel.
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        label->set_max_width_chars(60);
    }
    if (cssClass) label->add_css_class(cssClass);
    return label;
}

Gtk::Box* importRow(int spacing) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, spacing);
    row->set_valign(Gtk::Align::CENTER);
    return row;
}

// An empty box that takes the row's spare width, pushing whatever is appended after it to the
// trailing edge.
Gtk::Widget* importSpacer() {
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    return spacer;
}

/// The wizard's panel on the window's background, its cards tinted grey, its banner orange.
constexpr const char* kImportWizardCss =
        ".ombrel-import-wizard { background-color: @theme_bg_color; border-radius: 12px;"
        " box-shadow: 0 4px 24px alpha(black, 0.25); }"
        ".ombrel-import-card { border-radius: 8px; background-color: alpha(gray, 0.06); }"
        ".ombrel-import-banner { border-radius: 8px; background-color: alpha(orange, 0.1); }"
        ".ombrel-import-lock { color: orange; }"
        ".ombrel-import-brand { color: rgb(76,140,43); }"
        ".ombrel-import-problem { color: @error_color; }";

void installImportWizardStyle() { installStyleSheet(kImportWizardCss); }

/// A button of `cssClass` labelled `text` at the end of `box`; a press calls `onClick`.
Gtk::Button* wizardButton(Gtk::Box& box, const char* text, const char* cssClass, std::function<void()> onClick) {
    // The button is managed, so the box it is appended to keeps it alive; the pointer returned is
    // good only as long as that.
    auto* button = Gtk::make_managed<Gtk::Button>(text);
    button->add_css_class(cssClass);
    button->signal_clicked().connect(std::move(onClick));
    box.append(*button);
    return button;
}

/// The two buttons at the foot of a step.
struct WizardStepFooter {
    Gtk::Button* leading = nullptr;
    Gtk::Button* trailing = nullptr;
};

/// Ends a step with its foot under a rule: a flat `leading` button (a way out of the
/// step) at the leading edge, the step's suggested `trailing` one at the trailing edge.
WizardStepFooter appendStepFooter(Gtk::Box& area, const char* leading, std::function<void()> onLeading,
                                  const char* trailing, std::function<void()> onTrailing) {
    area.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    auto* footer = importRow(8);
    setMargins(*footer, 20, 14);
    // The trailing button is filled in later because the order of appending is the order on
    // screen: leading button, spacer, trailing button.
    WizardStepFooter buttons{wizardButton(*footer, leading, "flat", std::move(onLeading)), nullptr};
    footer->append(*importSpacer());
    buttons.trailing = wizardButton(*footer, trailing, "suggested-action", std::move(onTrailing));
    area.append(*footer);
    return buttons;
}

}  // namespace

// model_ is made from the object that wizard_ owns, so wizard_ must stay declared before model_ in
// the class: members are initialised in declaration order, whatever the order written here.
MigrationWizardView::MigrationWizardView(std::unique_ptr<app::MigrationWizardScreens> wizard)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), wizard_(std::move(wizard)), model_(*wizard_) {
    installImportWizardStyle();
    add_css_class("ombrel-import-wizard");
    // This is a minimum, not a fixed size; the centred alignments below keep the panel from being
    // stretched over its whole parent.
    set_size_request(560, 560);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    setMargins(*header, 20, 16);
    auto* title = importLabel("Import from Another Browser", "title-4");
    header->append(*title);
    subtitle_ = importLabel(app::MigrationWizardScreens::subtitle(), "dim-label", true);
    header->append(*subtitle_);
    append(*header);
    append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    area_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    area_->set_vexpand(true);
    area_->set_hexpand(true);
    append(*area_);

    modelChanged_ = model_.onChange([this] {
        // Notices that come before the first rebuild() are dropped: there are no widgets to write
        // to yet, and that rebuild reads the model's state afresh.
        if (!built_) return;
        // Queued rather than done here, so that a notice raised inside a button's own click
        // handler does not remove that button while the handler is still running.
        if (model_.screen() != shownScreen_) return rebuildLater();
        // A browser that was added, dropped or moved in the list needs other cards; any other
        // change on this screen only needs new values in the cards there are.
        if (model_.screen() == Screen::sources && model_.sources() != shownSources_) return rebuildLater();
        refresh();
    });
    progressChanged_ = model_.onProgress([this] {
        // Judged by the screen built, not the model's: when the model has moved on but the rebuild
        // is still queued, the progress widgets are still there to write to.
        if (shownScreen_ == Screen::progress) refreshProgress();
    });
    // The user may come back from changing a folder's permissions: look again.
    signal_map().connect([this] {
        // Mapping can happen more than once, perhaps under another window, so the earlier
        // connection goes first; otherwise one activation would be reported several times. The
        // window is looked up here because the view has no root until it is placed in one.
        activeChanged_.disconnect();
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
            activeChanged_ = window->property_is_active().signal_changed().connect([this, window] {
                // The property also changes when the window loses focus; only gaining it counts.
                if (window->is_active()) model_.applicationActivated();
            });
    });
    // Loaded before the first build, so that the first screen is built from what the model found.
    model_.load();
    rebuild();
}

MigrationWizardView::~MigrationWizardView() {
    // The connections go first: their handlers use this view, and a notice raised by disappear()
    // must not reach it while it is being destroyed.
    modelChanged_.disconnect();
    progressChanged_.disconnect();
    activeChanged_.disconnect();
    model_.disappear();
}

// Null when the source has no card, which is also the case while its card is still being built.
// The pointer leads into cards_, so it must not be kept across a rebuild, which clears them.
const MigrationWizardView::SourceCard* MigrationWizardView::card(BrowserSource source) const {
    for (const auto& c : cards_)
        if (c.source == source) return &c;
    return nullptr;
}

void MigrationWizardView::rebuildLater() {
    // Several notices before the idle turn end in one rebuild, which reads the model's latest
    // state.
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    // Ahead of drawing: the progress screen's spinner asks for a frame after each frame,
    // and on a slow display that would hold a screen change back for as long as it turns.
    Glib::signal_idle().connect_once(
        [weak = std::weak_ptr<bool>(alive_), this] {
            // The idle call is not cancelled by the destructor. alive_ goes with the view, so an
            // expired pointer means `this` must not be touched.
            if (weak.expired()) return;
            // Cleared before rebuilding, so that a notice raised during the rebuild can queue
            // another one.
            rebuildQueued_ = false;
            rebuild();
        },
        Glib::PRIORITY_HIGH_IDLE);
}

void MigrationWizardView::rebuild() {
    // Managed widgets are destroyed once they leave their parent, so each pointer kept to one must
    // be cleared below. A new widget member that belongs to a screen needs adding to these lines.
    views::removeChildren(*area_);
    cards_.clear();
    banner_ = empty_ = stageTitle_ = detail_ = pruned_ = reviewHeader_ = unreachableNote_ = doneText_ = nullptr;
    unreachableRows_.clear();
    reviewNotes_.clear();
    leaveOut_ = checkLinks_ = nullptr;
    bannerRow_ = aiRow_ = targetRow_ = nameRow_ = nullptr;
    aiSwitch_ = nullptr;
    target_ = nullptr;
    name_ = nullptr;
    import_ = skip_ = cancel_ = createMap_ = done_ = nullptr;
    bar_ = nullptr;
    // Recorded before building: refresh() and the notice handlers go by shownScreen_ to know which
    // widgets exist.
    shownScreen_ = model_.screen();
    shownSources_.clear();
    switch (shownScreen_) {
        case Screen::sources: buildSources(*area_); break;
        case Screen::progress: buildProgress(*area_); break;
        case Screen::review: buildReview(*area_); break;
        case Screen::done: buildDone(*area_); break;
    }
    built_ = true;
    focusGiven_ = false;
    // The builders leave many labels empty and switches unset; this gives them their first values
    // before the screen is drawn.
    refresh();
    // Review and done have one default button that is ready at once. The sources screen gives its
    // focus in refreshSources() instead, since its button may not be usable yet.
    if (createMap_) createMap_->grab_focus();
    if (done_) done_->grab_focus();
    if (shownScreen_ == Screen::review) platform::logLine("📥 Import wizard: the review is shown");
}

void MigrationWizardView::refresh() {
    // Setting a check button emits its signal at once, inside the call. With the flag up, ticking
    // a box from here returns early in its handler instead of telling the model about its own
    // value. Review and done have no branch here: their texts are set once, when built.
    refreshing_ = true;
    if (shownScreen_ == Screen::sources) refreshSources();
    if (shownScreen_ == Screen::progress) refreshProgress();
    refreshing_ = false;
}

// ---- sources ----------------------------------------------------------------------------

void MigrationWizardView::buildSources(Gtk::Box& area) {
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // No sideways scrolling: the content has to fit the width, so long texts wrap, while a long
    // list of browsers scrolls down.
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_vexpand(true);
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    setMargins(*list, 20, 12);
    scroller->set_child(*list);
    area.append(*scroller);

    bannerRow_ = importRow(10);
    bannerRow_->add_css_class("ombrel-import-banner");
    setMargins(*bannerRow_, 0, 0);
    auto* lock = Gtk::make_managed<Gtk::Image>();
    lock->set_from_icon_name("changes-prevent-symbolic");
    lock->add_css_class("ombrel-import-lock");
    lock->set_margin_start(12);
    bannerRow_->append(*lock);
    banner_ = importLabel(
        "Some browsers' data could not be read: this user may not open their folders. Check the "
        "folders' permissions; the list is checked again when you come back to this window.",
        "dim-label", true);
    banner_->set_hexpand(true);
    banner_->set_margin_top(12);
    banner_->set_margin_bottom(12);
    banner_->set_margin_end(12);
    bannerRow_->append(*banner_);
    list->append(*bannerRow_);

    empty_ = importLabel("No other browsers with importable data were found.", "dim-label");
    empty_->set_margin_top(24);
    empty_->set_margin_bottom(24);
    empty_->set_visible(model_.noBrowserFound());
    list->append(*empty_);
    for (const auto& source : model_.sourceCards()) {
        // Kept in the order of the cards, for the comparison that decides whether a notice calls
        // for a rebuild.
        shownSources_.push_back(source.source);
        buildCard(*list, source);
    }

    aiRow_ = importRow(8);
    aiRow_->set_margin_top(8);
    auto* aiLabel = importLabel("Organize with AI");
    aiRow_->append(*aiLabel);
    aiSwitch_ = Gtk::make_managed<Gtk::Switch>();
    accessible::labelWith(*aiSwitch_, *aiLabel);
    aiSwitch_->property_active().signal_changed().connect([this] {
        if (!refreshing_) model_.setUseAI(aiSwitch_->get_active());
    });
    aiRow_->append(*aiSwitch_);
    list->append(*aiRow_);

    checkLinks_ = Gtk::make_managed<Gtk::CheckButton>("Check each link first (finds dead links; takes a while)");
    checkLinks_->signal_toggled().connect([this] {
        if (!refreshing_) model_.setCheckLinks(checkLinks_->get_active());
    });
    list->append(*checkLinks_);
    leaveOut_ = Gtk::make_managed<Gtk::CheckButton>("Leave out links whose site can't be found");
    // Indented under the link check it depends on; refreshSources() greys it out while that check
    // is off.
    leaveOut_->set_margin_start(24);
    leaveOut_->signal_toggled().connect([this] {
        if (!refreshing_) model_.setLeaveOutUnreachable(leaveOut_->get_active());
    });
    list->append(*leaveOut_);

    targetRow_ = importRow(8);
    targetRow_->set_margin_top(4);
    auto* intoLabel = importLabel("Into");
    targetRow_->append(*intoLabel);
    std::vector<Glib::ustring> entries;
    // Runs parallel to the drop-down's entries: with ids 1 and 4, picking the second entry gives
    // index 1 and so map 4. rebuild() does not clear it, so it is emptied here before being
    // filled.
    targetIds_.clear();
    for (const auto& entry : model_.targetEntries()) {
        entries.push_back(entry.name);
        targetIds_.push_back(entry.mapId);
    }
    target_ = Gtk::make_managed<Gtk::DropDown>(entries);
    target_->set_size_request(220, -1);
    accessible::labelWith(*target_, *intoLabel);
    target_->property_selected().signal_changed().connect([this] {
        if (refreshing_) return;
        const auto index = target_->get_selected();
        // With nothing selected the index is GTK's invalid position, the largest unsigned value,
        // which this bound turns away as well.
        if (index < targetIds_.size()) model_.setTargetMapId(targetIds_[index]);
    });
    targetRow_->append(*target_);
    list->append(*targetRow_);

    nameRow_ = importRow(8);
    nameRow_->append(*importLabel("Name"));
    name_ = Gtk::make_managed<Gtk::Entry>();
    name_->set_placeholder_text(model_.defaultMapName());
    // Set before the handler is connected: refreshing_ is not up while a screen is being built, so
    // the text would otherwise be reported as typed. refreshSources() leaves the entry alone, so a
    // refresh never disturbs the user's typing.
    name_->set_text(model_.newMapName());
    name_->set_size_request(220, -1);
    name_->signal_changed().connect([this] {
        if (!refreshing_) model_.setNewMapName(name_->get_text());
    });
    nameRow_->append(*name_);
    list->append(*nameRow_);

    const auto footer =
            appendStepFooter(area, "Skip for now", [this] { model_.skip(); }, "Import", [this] { model_.start(); });
    skip_ = footer.leading;
    import_ = footer.trailing;
}

void MigrationWizardView::buildCard(Gtk::Box& list, const app::MigrationWizardScreens::SourceCard& source) {
    const auto s = source.source;
    SourceCard c{s};
    c.box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    c.box->add_css_class("ombrel-import-card");
    setMargins(*c.box, 0, 0);
    auto* header = importRow(12);
    setMargins(*header, 12, 10);
    c.enabled = Gtk::make_managed<Gtk::CheckButton>(source.name);
    c.enabled->add_css_class("heading");
    c.enabled->signal_toggled().connect([this, s] {
        // The card is looked up by source at each signal instead of being captured, because `c` is
        // a local that is copied into cards_ only at the end of buildCard().
        if (const auto* shown = card(s); shown && !refreshing_) model_.setEnabled(s, shown->enabled->get_active());
    });
    header->append(*c.enabled);
    c.kinds = importRow(14);
    c.bookmarks = Gtk::make_managed<Gtk::CheckButton>("Bookmarks");
    c.bookmarks->signal_toggled().connect([this, s] {
        if (const auto* shown = card(s); shown && !refreshing_)
            model_.setIncludeBookmarks(s, shown->bookmarks->get_active());
    });
    c.kinds->append(*c.bookmarks);
    c.tabs = Gtk::make_managed<Gtk::CheckButton>(source.readsTabs ? "Tabs" : "Tabs (n/a)");
    c.tabs->signal_toggled().connect([this, s] {
        if (const auto* shown = card(s); shown && !refreshing_)
            model_.setIncludeTabs(s, shown->tabs->get_active());
    });
    c.kinds->append(*c.tabs);
    header->append(*c.kinds);
    header->append(*importSpacer());
    c.lock = Gtk::make_managed<Gtk::Image>();
    c.lock->set_from_icon_name("changes-prevent-symbolic");
    c.lock->add_css_class("ombrel-import-lock");
    header->append(*c.lock);
    c.status = importLabel("", "dim-label");
    header->append(*c.status);
    c.box->append(*header);

    // A source without profile names gets no profile row; refreshCard() tests both pointers before
    // using them.
    if (!source.profileNames.empty()) {
        c.profileRow = importRow(8);
        c.profileRow->set_margin_start(34);
        c.profileRow->set_margin_bottom(10);
        auto* profileLabel = importLabel("Profile", "dim-label");
        c.profileRow->append(*profileLabel);
        std::vector<Glib::ustring> names;
        for (const auto& name : source.profileNames) names.push_back(name);
        c.profile = Gtk::make_managed<Gtk::DropDown>(names);
        c.profile->set_size_request(200, -1);
        accessible::labelWith(*c.profile, *profileLabel);
        // The directories are copied into the handler, which outlives `source`. They are matched
        // to the names by position: the second name picks profiles[1].
        c.profile->property_selected().signal_changed().connect([this, s, profiles = source.profileDirectories] {
            const auto* shown = card(s);
            if (!shown || refreshing_) return;
            const auto index = shown->profile->get_selected();
            if (index < profiles.size()) model_.setProfileDirectory(s, profiles[index]);
        });
        c.profileRow->append(*c.profile);
        c.box->append(*c.profileRow);
    }
    c.problem = importLabel("", "ombrel-import-problem", true);
    c.problem->set_margin_start(12);
    c.problem->set_margin_end(12);
    c.problem->set_margin_bottom(10);
    c.box->append(*c.problem);
    list.append(*c.box);
    // Only from here on does card() find this source, so the handlers above do nothing until the
    // card is complete.
    cards_.push_back(c);
}

void MigrationWizardView::refreshCard(SourceCard& c) {
    const auto shown = model_.cardState(c.source);
    c.enabled->set_active(shown.enabled);
    c.enabled->set_sensitive(shown.enabledSensitive);
    // Greying out the row greys out both boxes in it, whatever their own sensitivity set below: a
    // widget is usable only when its parents are.
    c.kinds->set_sensitive(shown.enabled);
    if (c.profileRow) c.profileRow->set_sensitive(shown.enabled);
    c.bookmarks->set_label(shown.bookmarksLabel);
    c.bookmarks->set_active(shown.bookmarks);
    c.bookmarks->set_sensitive(shown.bookmarksSensitive);
    c.tabs->set_label(shown.tabsLabel);
    c.tabs->set_active(shown.tabs);
    c.tabs->set_sensitive(shown.tabsSensitive);
    c.lock->set_visible(shown.locked);
    c.status->set_text(shown.status);
    c.status->set_tooltip_text(shown.statusTooltip);
    c.problem->set_text(shown.problem.value_or(""));
    // Hidden when there is no problem, so that the empty label and its margin take no room in the
    // card.
    c.problem->set_visible(shown.problem.has_value());
    // Without a profile index the drop-down keeps the selection it has.
    if (c.profile && shown.profileIndex) c.profile->set_selected(static_cast<guint>(*shown.profileIndex));
}

void MigrationWizardView::refreshSources() {
    bannerRow_->set_visible(model_.showsLockBanner());
    empty_->set_visible(model_.noBrowserFound());
    for (auto& c : cards_) refreshCard(c);
    aiRow_->set_visible(model_.showsOrganizeWithAI());
    aiSwitch_->set_active(model_.useAI());
    checkLinks_->set_active(model_.checkLinks());
    leaveOut_->set_active(model_.leaveOutUnreachable());
    leaveOut_->set_sensitive(model_.checkLinks());
    targetRow_->set_visible(model_.showsTargetRow());
    // Turns the model's map id back into a position: with ids 1 and 4 and target 4, entry 1 is
    // selected. If no id matches, the selection stays as it was.
    for (std::size_t i = 0; i < targetIds_.size(); ++i)
        if (targetIds_[i] == model_.targetMapId()) target_->set_selected(static_cast<guint>(i));
    nameRow_->set_visible(model_.showsNameRow());
    import_->set_sensitive(model_.importEnabled());
    // The wizard takes the keyboard as it comes up, on its step's default action: Return
    // imports (once there is something to import), reviews, finishes.
    if (!focusGiven_ && import_->get_sensitive() && import_->get_mapped()) focusGiven_ = import_->grab_focus();
}

// ---- progress, review, done ---------------------------------------------------------

void MigrationWizardView::buildProgress(Gtk::Box& area) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    setMargins(*column, 24, 24);
    column->set_vexpand(true);
    column->set_valign(Gtk::Align::CENTER);
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_size_request(48, 48);
    spinner->start();
    column->append(*spinner);
    // The texts start out empty; refreshProgress() fills them during the same rebuild, and again
    // at each progress notice.
    stageTitle_ = importLabel("", "heading");
    stageTitle_->set_xalign(0.5);
    column->append(*stageTitle_);
    bar_ = Gtk::make_managed<Gtk::ProgressBar>();
    bar_->set_size_request(300, -1);
    bar_->set_halign(Gtk::Align::CENTER);
    column->append(*bar_);
    detail_ = importLabel(" ", "dim-label");
    detail_->set_xalign(0.5);
    // Holds a minimum height for the detail line, so that the column does not jump as short or
    // empty texts come and go.
    detail_->set_size_request(-1, 32);
    column->append(*detail_);
    pruned_ = importLabel("", "dim-label");
    pruned_->set_xalign(0.5);
    column->append(*pruned_);
    cancel_ = wizardButton(*column, "Cancel", "flat", [this] { model_.cancelPrep(); });
    cancel_->set_halign(Gtk::Align::CENTER);
    area.append(*column);
}

void MigrationWizardView::refreshProgress() {
    // The progress widgets are built together and cleared together, so this one pointer stands for
    // them all.
    if (!stageTitle_) return;
    const auto shown = model_.progress();
    stageTitle_->set_text(shown.title);
    bar_->set_fraction(shown.fraction);
    detail_->set_text(shown.detail);
    pruned_->set_text(shown.pruned);
    // Hidden while empty, so that it adds neither a line nor the column's spacing.
    pruned_->set_visible(!shown.pruned.empty());
    cancel_->set_visible(shown.showsCancel);
}

void MigrationWizardView::buildReview(Gtk::Box& area) {
    // The whole review is read from the model once, here. Anything meant to change while this
    // screen is up would need a rebuild or a branch of its own in refresh().
    reviewHeader_ = importLabel(model_.reviewHeaderText(), "heading", true);
    reviewHeader_->set_margin_start(20);
    reviewHeader_->set_margin_end(20);
    reviewHeader_->set_margin_top(12);
    area.append(*reviewHeader_);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_vexpand(true);
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    setMargins(*rows, 20, 12);
    for (const auto& topic : model_.reviewTopics()) {
        auto* row = importRow(8);
        row->append(*importLabel("\u25CF", "ombrel-import-brand"));
        auto* name = importLabel(topic.name);
        // The name takes the spare width, which lines the page counts up at the trailing edge; a
        // name too long for that is cut with an ellipsis, since the list cannot scroll sideways.
        name->set_hexpand(true);
        name->set_ellipsize(Pango::EllipsizeMode::END);
        row->append(*name);
        if (topic.intoExistingTopic) row->append(*importLabel("your topic", "dim-label"));
        row->append(*importLabel(topic.pages, "dim-label"));
        rows->append(*row);
    }
    for (const auto& note : model_.reviewNotes()) {
        auto* line = importLabel(note, "dim-label", true);
        line->set_margin_top(12);
        reviewNotes_.push_back(line);
        rows->append(*line);
    }
    // An empty text means there is nothing to tell, and then the entries are not listed either.
    if (const auto note = model_.unreachableText(); !note.empty()) {
        unreachableNote_ = importLabel(note, "dim-label", true);
        unreachableNote_->set_margin_top(12);
        rows->append(*unreachableNote_);
        for (const auto& entry : model_.unreachableEntries()) {
            auto* line = importLabel(entry, "dim-label");
            line->set_ellipsize(Pango::EllipsizeMode::END);
            line->set_margin_start(12);
            unreachableRows_.push_back(line);
            rows->append(*line);
        }
    }
    scroller->set_child(*rows);
    area.append(*scroller);
    // Only the trailing button is kept, for rebuild() to give it the keyboard focus.
    createMap_ =
            appendStepFooter(area, "Back", [this] { model_.back(); }, "Create Map", [this] { model_.build(); }).trailing;
}

void MigrationWizardView::buildDone(Gtk::Box& area) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
    setMargins(*column, 24, 24);
    column->set_vexpand(true);
    column->set_valign(Gtk::Align::CENTER);
    // Read once, so that the sign and its colour agree: a warning sign in orange, or else a tick
    // in green.
    const bool warns = model_.doneWarns();
    auto* mark = importLabel(warns ? "\u26A0" : "\u2714", warns ? "ombrel-import-lock" : "ombrel-import-brand");
    mark->add_css_class("title-1");
    mark->set_xalign(0.5);
    column->append(*mark);
    doneText_ = importLabel(model_.doneText(), nullptr, true);
    doneText_->set_xalign(0.5);
    // Needed besides the alignment above, which places the text as a block: this centres the lines
    // of a wrapped text against each other.
    doneText_->set_justify(Gtk::Justification::CENTER);
    column->append(*doneText_);
    // Kept so that rebuild() can focus it, which lets Return finish the wizard.
    done_ = wizardButton(*column, "Done", "suggested-action", [this] { model_.finish(); });
    done_->set_halign(Gtk::Align::CENTER);
    area.append(*column);
}

}  // namespace ombrel::views
