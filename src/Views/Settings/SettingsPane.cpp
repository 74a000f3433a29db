/*
 * Builds the settings pane from the catalog: one card per catalog entry, and in it one widget per
 * row, made either by `specialRow()` or by the generic row maker. While building, it records
 * cards, titles, first rows and controls, which the lookups and the scrolling use later.
 * Everything the pane wants from the desktop goes through `Environment`, whose real version
 * `programEnvironment()` fills in. Closing is only a signal: whoever shows the pane has to act on
 * it.
 */
#include "Views/Settings/SettingsPane.h"

#include "App/AppDelegate.h"
#include "App/DefaultBrowserSetup.h"
#include "App/Settings/NeverSaveSites.h"
#include "PlatformGtk/AppLaunch.h"
#include "Platform/Scheduler.h"
#include "Views/FileChooserAnswer.h"
#include "Views/Settings/APIKeyRow.h"
#include "Views/Settings/SettingsRowWidgets.h"
#include "Views/Settings/SettingsSpecialRows.h"
#include "Views/Settings/SiteListRows.h"
#include "Views/ViewStyle.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/separator.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdlib>

namespace ombrel::views {

namespace {

/// How long after the pane is shown a requested card is brought into view: the cards
/// are laid out by then.
constexpr double kSectionScrollDelay = 0.25;

// Opens the native chooser and passes the answer on to `chosen`. An absent or empty `startIn`
// leaves the starting folder to the chooser.
void chooseWith(Gtk::Widget& anchor, const char* title, Gtk::FileChooser::Action action, const char* accept,
                const std::optional<std::filesystem::path>& startIn, SettingsPane::ChosenFile chosen) {
    // An anchor that is in no window has no root; the cast then gives null and the chooser opens
    // without a parent.
    auto* window = dynamic_cast<Gtk::Window*>(anchor.get_root());
    auto chooser = window ? Gtk::FileChooserNative::create(title, *window, action, accept, "Cancel")
                          : Gtk::FileChooserNative::create(title, action, accept, "Cancel");
    if (startIn && !startIn->empty()) chooser->set_current_folder(Gio::File::create_for_path(startIn->string()));
    askFileChooser(chooser, std::move(chosen));
}

}  // namespace

// The pickers keep `anchor` by reference and look up its window only when they run, so the anchor
// may be put in a window later but must outlive the environment.
SettingsPane::Environment SettingsPane::programEnvironment(Gtk::Widget& anchor) {
    Environment environment;
    // `getenv` returns null for an unset variable, which a path cannot be built from; `home` then
    // stays empty.
    if (const char* home = std::getenv("HOME")) environment.home = home;
    environment.environmentAnthropicKey = [] {
        const char* key = std::getenv("CLAUDE_API_KEY");
        return std::string(key ? key : "");
    };
    environment.pickEnvFile = [&anchor](ChosenFile chosen) {
        chooseWith(anchor, "Choose a .env File", Gtk::FileChooser::Action::OPEN, "Use", std::nullopt,
                   std::move(chosen));
    };
    environment.pickFolder = [&anchor](const std::filesystem::path& current, ChosenFile chosen) {
        chooseWith(anchor, "Choose a folder for downloads", Gtk::FileChooser::Action::SELECT_FOLDER, "Select",
                   current, std::move(chosen));
    };
    environment.isDefaultBrowser = [] { return app::AppDelegate::isDefaultBrowser(); };
    environment.makeDefaultBrowser = [] {
        return app::defaultBrowserRefusalMessage(app::AppDelegate::setAsDefaultBrowser());
    };
    environment.neverSaveCount = [] { return app::never_save_sites::count(); };
    environment.clearNeverSave = [] { app::never_save_sites::clear(); };
    environment.agents = ConnectedAgentsPane::programEnvironment();
    environment.openWebsite = [](const std::string& url) { return platform::gtk::openInDefaultApp(url); };
    return environment;
}

SettingsPane::SettingsPane(SettingsManager& settings, Environment environment)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      settings_(settings),
      model_(settings),
      environment_(std::move(environment)) {
    settings_rows::installStyle();
    add_css_class("settings-pane");
    set_hexpand(true);
    set_vexpand(true);

    header_.add_css_class("settings-header");
    auto* title = Gtk::make_managed<Gtk::Label>("Settings");
    title->add_css_class("settings-header-title");
    title->set_xalign(0);
    title->set_hexpand(true);
    header_.append(*title);
    makeCloseButton(closeButton_, "Close Settings", [this] { close_.emit(); });
    closeButton_.add_css_class("circular");
    header_.append(closeButton_);
    append(header_);
    append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

    content_.set_margin(20);
    // Each card adds one entry to `cards_`, `cardTitles_` and `firstRows_`, so an index into the
    // catalog is valid for all three.
    for (const auto& card : settings_catalog::cards()) {
        auto made = settings_rows::sectionCard(card);
        Gtk::Widget* first = nullptr;
        for (const auto& row : card.rows) {
            Gtk::Widget* control = nullptr;
            Gtk::Widget* widget = row.kind == settings_catalog::RowKind::special
                                      ? specialRow(row.special)
                                      : settings_rows::catalogRow(row, settings_, connections_, control);
            // A row that yields no widget is skipped and cannot be found by `rowOf()`.
            if (!widget) continue;
            made.body->append(*widget);
            if (!first) first = widget;
            // `control` stays null for special rows, so the ones that want to be found by
            // `controlOf()` register themselves.
            if (control) controls_[row.title] = control;
            if (!row.title.empty()) rows_[row.title] = widget;
        }
        content_.append(*made.card);
        cards_.push_back(made.card);
        cardTitles_.push_back(made.title);
        // Null when the card got no rows; the entry is still added to keep the indexes in step.
        firstRows_.push_back(first);
    }
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_vexpand(true);
    scroller_.set_child(content_);
    append(scroller_);
}

SettingsPane::~SettingsPane() {
    // The connected handlers use the pane, while the objects they listen to can live longer than
    // it.
    for (auto& connection : connections_) connection.disconnect();
}

Gtk::Widget* SettingsPane::controlOf(const std::string& title) const {
    const auto it = controls_.find(title);
    return it == controls_.end() ? nullptr : it->second;
}

Gtk::Widget* SettingsPane::rowOf(const std::string& title) const {
    const auto it = rows_.find(title);
    return it == rows_.end() ? nullptr : it->second;
}

void SettingsPane::scrollToSection(const std::string& sectionId) {
    const auto& all = settings_catalog::cards();
    const auto card = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.sectionId == sectionId; });
    if (sectionId.empty() || card == all.end()) return;
    // The position in the catalog doubles as the index into `cards_`, as the constructor adds
    // cards in catalog order.
    const auto index = static_cast<std::size_t>(card - all.begin());
    platform::Scheduler::main().postDelayed(kSectionScrollDelay, alive_.guard([this, index] { scrollToCard(index); }));
}

void SettingsPane::scrollToCard(std::size_t index) {
    if (index >= cards_.size()) return;
    double x = 0, y = 0;
    // Fails when the card and the content share no common ancestor; the view then stays where it
    // is.
    if (!cards_[index]->translate_coordinates(content_, 0, 0, x, y)) return;
    // The cards' column is inset within what scrolls.
    y += content_.get_margin_top();
    auto adjustment = scroller_.get_vadjustment();
    // The highest value that still fills the page: with 2000 of content and a page of 600 it is
    // 1400, so a card at 1720 ends up below the top. The floor of 0 also keeps the bounds of
    // `clamp` in order.
    const double furthest = std::max(0.0, adjustment->get_upper() - adjustment->get_page_size());
    adjustment->set_value(std::clamp(y, 0.0, furthest));
}

void SettingsPane::finishAndClose() { close_.emit(); }

}  // namespace ombrel::views
