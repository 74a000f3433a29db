/*
 * Implements three settings rows that need more than a single control bound to a value: the
 * download folder, the default browser and the layout tiles. The folder row and the tiles write
 * through their settings model and redraw in show() when the followed setting changes, so a click
 * handler does not touch the display itself. Their destructors disconnect that subscription
 * because its closure uses the row. The browser row follows no setting: it asks the desktop when
 * built and again shortly after a click.
 */
#include "Views/Settings/SettingsSpecialRows.h"

#include "App/Settings/SettingsRowText.h"
#include "Platform/Scheduler.h"
#include "Views/AccessibleName.h"
#include "Views/Settings/SettingsRowWidgets.h"
#include "Views/ViewStyle.h"

namespace ombrel::views {

// ---- Download folder -------------------------------------------------------------------

SettingsFolderRow::SettingsFolderRow(SettingsManager& settings, std::filesystem::path home, PickFolder pickFolder)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), settings_(settings), home_(std::move(home)),
      pickFolder_(std::move(pickFolder)) {
    append(*settings_rows::textColumn("Download Location", "Where downloaded files will be saved"));
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->add_css_class("settings-path-box");
    box->set_hexpand(true);
    box->append(*themeIcon("folder-symbolic"));
    // Cutting a long path in the middle keeps both its start and the name of the final folder
    // readable.
    path_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    path_.set_xalign(0);
    path_.set_hexpand(true);
    box->append(path_);
    line->append(*box);
    line->append(choose_);
    append(*line);
    choose_.signal_clicked().connect([this] {
        // Without a folder chooser the button does nothing, as calling an empty std::function
        // would throw.
        if (!pickFolder_) return;
        pickFolder_(settings_.downloadFolder(), [this](std::optional<std::filesystem::path> chosen) {
            // No value means no folder was picked, and the setting stays as it was. The label is
            // not updated here; that happens through followDownloadFolder below.
            if (chosen) settings_.setDownloadFolder(*chosen);
        });
    });
    following_ = settings_.followDownloadFolder([this] { show(); });
    show();
}

// sigc::connection does not disconnect when it is destroyed, so this has to be done by hand.
SettingsFolderRow::~SettingsFolderRow() { following_.disconnect(); }

void SettingsFolderRow::show() { path_.set_text(settings_text::displayedPath(settings_.downloadFolder(), home_)); }

// ---- Default browser -------------------------------------------------------------------

DefaultBrowserRow::DefaultBrowserRow(Desktop desktop)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 4), desktop_(std::move(desktop)) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    // The empty description makes textColumn leave that label out; the member description_ takes
    // its place because its text changes with the state.
    auto* column = settings_rows::textColumn("Make Ombrel your default browser", "");
    description_.set_xalign(0);
    description_.set_wrap(true);
    description_.add_css_class("settings-row-description");
    column->append(description_);
    line->append(*column);
    mark_.add_css_class("settings-good");
    mark_.set_valign(Gtk::Align::CENTER);
    set_.add_css_class("suggested-action");
    set_.set_valign(Gtk::Align::CENTER);
    line->append(mark_);
    line->append(set_);
    append(*line);
    refusal_.set_xalign(0);
    refusal_.set_wrap(true);
    refusal_.add_css_class("settings-warning");
    refusal_.set_visible(false);
    append(refusal_);
    set_.signal_clicked().connect([this] {
        // A missing makeDefault counts as no refusal, so the line below stays hidden.
        const std::string refused = desktop_.makeDefault ? desktop_.makeDefault() : "";
        refusal_.set_text(refused);
        refusal_.set_visible(!refused.empty());
        // The request may take effect only after makeDefault returns, so the state is read again
        // after kRecheckSeconds. The row can be gone by then, which is why the closure goes
        // through alive_.
        platform::Scheduler::main().postDelayed(kRecheckSeconds, alive_.guard([this] {
            show(desktop_.isDefault && desktop_.isDefault());
        }));
    });
    // A missing isDefault callback counts as not being the default.
    show(desktop_.isDefault && desktop_.isDefault());
}

// The mark and the button exclude each other, and showsDefault() reads its answer from the mark's
// visibility. A refusal is hidden only on success: after a refused request the recheck calls
// show(false), and the message stays for the user to read.
void DefaultBrowserRow::show(bool isDefault) {
    description_.set_text(isDefault ? "Ombrel is currently your default browser"
                                    : "Links from other apps will open in Ombrel");
    mark_.set_visible(isDefault);
    set_.set_visible(!isDefault);
    if (isDefault) refusal_.set_visible(false);
}

// ---- Layout tiles ----------------------------------------------------------------------

LayoutTypeTiles::LayoutTypeTiles(SettingsManager& settings)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), settings_(settings) {
    append(*settings_rows::textColumn("Layout Style", "Choose how nodes are arranged on the mindmap"));
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_homogeneous(true);
    row->set_margin_top(4);
    const auto& tiles = app::SettingsPaneModel::layoutTiles();
    // tiles_ has four slots, so layoutTiles() must not return more than four entries. Slot i
    // belongs to entry i, and tile() and show() depend on that pairing.
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto& text = tiles[i];
        const auto type = text.type;
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        auto* icon = themeIcon(text.icon);
        icon->set_pixel_size(24);
        content->append(*icon);
        auto* name = Gtk::make_managed<Gtk::Label>(text.name);
        name->add_css_class("settings-tile-name");
        auto* description = Gtk::make_managed<Gtk::Label>(text.description);
        description->add_css_class("settings-tile-description");
        description->set_ellipsize(Pango::EllipsizeMode::END);
        content->append(*name);
        content->append(*description);
        auto* tile = Gtk::make_managed<Gtk::Button>();
        tile->set_child(*content);
        // The button holds a box of labels instead of a label of its own, so its accessible name
        // and description are set from those labels.
        accessible::labelWith(*tile, *name, description);
        tile->add_css_class("flat");
        tile->add_css_class("settings-tile");
        tile->signal_clicked().connect([this, type] { settings_.chooseLayout(type); });
        row->append(*tile);
        tiles_[i] = tile;
    }
    append(*row);
    following_ = settings_.followLayout([this] { show(); });
    // show() dereferences the tile pointers, so it can run only after the loop has filled them.
    show();
}

LayoutTypeTiles::~LayoutTypeTiles() { following_.disconnect(); }

// Returns a reference and so cannot report a miss: a type that is not in the list yields the first
// tile, and isSelected then answers for that tile.
Gtk::Button& LayoutTypeTiles::tile(MindmapLayoutType type) {
    const auto& tiles = app::SettingsPaneModel::layoutTiles();
    for (std::size_t i = 0; i < tiles.size(); ++i)
        if (tiles[i].type == type) return *tiles_[i];
    return *tiles_[0];
}

bool LayoutTypeTiles::isSelected(MindmapLayoutType type) { return tile(type).has_css_class("selected"); }

// Goes over all the tiles, so the one chosen before loses its mark in the same pass. Adding a
// class already present or removing an absent one has no effect, which makes repeated calls
// harmless.
void LayoutTypeTiles::show() {
    const auto& tiles = app::SettingsPaneModel::layoutTiles();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const bool chosen = settings_.isLayoutChosen(tiles[i].type);
        if (chosen)
            tiles_[i]->add_css_class("selected");
        else
            tiles_[i]->remove_css_class("selected");
        // The css class is only visual; the pressed state tells a screen reader which tile is
        // chosen. The C function takes a variable list of state and value pairs, and the -1 that
        // ends it is required.
        gtk_accessible_update_state(GTK_ACCESSIBLE(tiles_[i]->gobj()), GTK_ACCESSIBLE_STATE_PRESSED,
                                    chosen ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
    }
}

}  // namespace ombrel::views
