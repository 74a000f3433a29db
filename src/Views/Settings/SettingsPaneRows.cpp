// The rows of the settings pane that are more than a control over one setting.

#include "Views/Settings/SettingsPane.h"

#include "App/AppNotifications.h"
#include "App/Settings/EmbeddingModelDownload.h"
#include "App/Settings/KeptSubmitAnswers.h"
#include "App/Settings/OnDeviceModelReadiness.h"
#include "App/SharingAddressSettings.h"
#include "Platform/AppIdentity.h"
#include "Platform/Config.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NotificationCenter.h"
#include "Views/Chat/KeptSubmitAnswersRow.h"
#include "Views/Settings/APIKeyRow.h"
#include "Views/Settings/SettingsRowWidgets.h"
#include "Views/Settings/SettingsSpecialRows.h"
#include "Views/Settings/SiteListRows.h"
#include "Views/ViewStyle.h"

#include <gdkmm/cursor.h>
#include <gdkmm/display.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/image.h>
#include <gtkmm/stringlist.h>

#include <nlohmann/json.hpp>

namespace ombrel::views {

namespace {

constexpr const char* kWebsiteHost = "ombrel.app";
constexpr const char* kOpenAIKeyPage = "platform.openai.com/api-keys";

/// Writes the entry's text under `key` as it is typed; an empty entry removes the key.
void storeAddressAsTyped(Gtk::Entry& entry, const char* key) {
    // The text is set before the handler is connected, so showing the stored value does not write
    // it back. The handler keeps `key` as a bare pointer, so the string has to live as long as the
    // entry.
    entry.set_text(platform::DefaultsStore::standard().stringValue(key).value_or(""));
    entry.signal_changed().connect([&entry, key] {
        const std::string text = entry.get_text();
        auto& defaults = platform::DefaultsStore::standard();
        if (text.empty())
            defaults.remove(key);
        else
            defaults.set(key, text);
    });
}

}  // namespace

// Makes the widget for one special row and, for many of them, stores a pointer that the accessors
// of the pane return. Those pointers own nothing: the managed widgets belong to the box they are
// appended to. It is meant to run once per kind, as the rows built from member widgets would
// otherwise be filled and connected twice.
Gtk::Widget* SettingsPane::specialRow(settings_catalog::SpecialRow which) {
    using settings_catalog::SpecialRow;
    // A button that hands the user on to a wizard: the model asks for it and the pane closes.
    const auto handsOn = [this](Gtk::Button& button, void (app::SettingsPaneModel::*ask)()) {
        button.set_halign(Gtk::Align::START);
        // `ask` is captured by value because the handler runs long after this helper has returned.
        // The request goes to the model before the close signal is sent.
        button.signal_clicked().connect([this, ask] {
            (model_.*ask)();
            finishAndClose();
        });
        return &button;
    };
    switch (which) {
        case SpecialRow::semanticSearchModel: return semanticSearchRow();
        case SpecialRow::downloadFolder:
            folderRow_ = Gtk::make_managed<SettingsFolderRow>(settings_, environment_.home, environment_.pickFolder);
            return folderRow_;
        case SpecialRow::notificationSites:
        case SpecialRow::locationSites: {
            // Both permission lists share this branch; the flag picks the words, the capability
            // and the pointer that is set.
            const bool notifications = which == SpecialRow::notificationSites;
            using Capability = app::SitePermissionList::Capability;
            auto* row = Gtk::make_managed<SitePermissionsRow>(
                notifications ? "Notifications" : "Location",
                notifications ? "No sites have asked to show notifications" : "No sites have asked for your location",
                app::SitePermissionList(environment_.sitePermissions,
                                        notifications ? Capability::notifications : Capability::geolocation));
            (notifications ? notificationSites_ : locationSites_) = row;
            return row;
        }
        case SpecialRow::neverSaveSites:
            neverSave_ = Gtk::make_managed<NeverSaveSitesRow>(
                NeverSaveSitesRow::List{environment_.neverSaveCount, environment_.clearNeverSave});
            return neverSave_;
        case SpecialRow::aiBackend: return aiBackendRow();
        case SpecialRow::modelNotice: return modelNoticeRow();
        // Only the empty holder is returned here. `showBackend()` puts the key row into it, which
        // works whether the holder is already in a card or not.
        case SpecialRow::apiKey: return &keyRowHolder_;
        case SpecialRow::localModelServer: return localModelServerRow();
        case SpecialRow::aiSetupWizard: return handsOn(aiSetup_, &app::SettingsPaneModel::askForAISetup);
        case SpecialRow::connectedAgents:
            // Unlike the managed rows, this one is owned by the member, and the card only displays
            // it. `agentsPane()` and the accessors built on it need this row to have been made.
            agentsPane_ = std::make_unique<ConnectedAgentsPane>(settings_, environment_.agents);
            return agentsPane_.get();
        case SpecialRow::keptSubmitAnswers:
            keptSubmitAnswers_ = Gtk::make_managed<KeptSubmitAnswersRow>(app::KeptSubmitAnswers::shared());
            return keptSubmitAnswers_;
        case SpecialRow::layoutTiles:
            layoutTiles_ = Gtk::make_managed<LayoutTypeTiles>(settings_);
            return layoutTiles_;
        case SpecialRow::defaultBrowser:
            defaultBrowser_ = Gtk::make_managed<DefaultBrowserRow>(
                DefaultBrowserRow::Desktop{environment_.isDefaultBrowser, environment_.makeDefaultBrowser});
            return defaultBrowser_;
        case SpecialRow::importWizard: return handsOn(import_, &app::SettingsPaneModel::askForImport);
        case SpecialRow::shareAddresses: return shareAddressRows();
        case SpecialRow::about: return aboutRow();
    }
    // Reached only by a value that matches no case; the constructor skips a null row.
    return nullptr;
}

// ---- AI --------------------------------------------------------------------------------

Gtk::Widget* SettingsPane::aiBackendRow() {
    std::vector<Glib::ustring> names;
    for (const auto& name : app::SettingsPaneModel::backendNames()) names.emplace_back(name);
    backend_.set_model(Gtk::StringList::create(names));
    backend_.set_size_request(220, -1);
    backend_.set_valign(Gtk::Align::START);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    column->append(*settings_rows::rowWith(
        "AI Backend",
        "Which model powers topic naming, refinement, and summaries. The on-device model runs on this computer "
        "and is free but doesn't support Ombrel Organize.",
        backend_));
    backendStatus_.set_xalign(0);
    backendStatus_.set_wrap(true);
    backendStatus_.add_css_class("settings-row-description");
    column->append(backendStatus_);
    backend_.property_selected().signal_changed().connect([this] {
        // `showBackend()` also moves the selection, which fires this same signal. Without the
        // flag, showing the model's choice would be taken for a new choice by the user.
        if (updatingBackend_) return;
        const auto index = backend_.get_selected();
        // With nothing selected the dropdown reports the invalid position, which must not reach
        // the model as an index.
        if (index != GTK_INVALID_LIST_POSITION) model_.chooseBackend(static_cast<int>(index));
    });
    connections_.push_back(model_.followBackend([this] { showBackend(); }));
    // A key read from secure storage after the pane was built shows at once.
    for (auto& key : model_.followKeys([this] {
             // There is no key row while the on-device model is chosen.
             if (apiKeyRow_) apiKeyRow_->refresh();
         }))
        connections_.push_back(key);
    // The on-device model's readiness as it is now: when the settings are shown, and
    // whenever a look at its server finds something else.
    column->signal_map().connect([this] { showBackend(); });
    connections_.push_back(app::OnDeviceModelReadiness::shared().changed().connect([this] { showBackend(); }));
    // Fills in the status and the key row now, before any signal has come.
    showBackend();
    return column;
}

// Brings the dropdown, the on-device parts and the key row in line with the model. It runs on
// backend changes, on readiness changes and each time the row is mapped, so repeated calls must
// not disturb what the user is doing.
void SettingsPane::showBackend() {
    const auto index = static_cast<guint>(model_.backendIndex());
    if (backend_.get_selected() != index) {
        updatingBackend_ = true;
        backend_.set_selected(index);
        updatingBackend_ = false;
    }
    const bool onDevice = model_.onDeviceChosen();
    backendStatus_.set_visible(onDevice);
    if (onDevice) backendStatus_.set_text(app::OnDeviceModelReadiness::shared().statusLine());
    localModelServerRow_.set_visible(onDevice);

    // The key row of the backend chosen: a fresh one, so an unsaved draft goes.
    const auto keyRow = model_.keyRow();
    // The key row is rebuilt only when its kind changes. A readiness change or reopening the pane
    // stops here, so a key being typed is not lost.
    if (keyRowShown_ == keyRow) return;
    keyRowShown_ = keyRow;
    views::removeChildren(keyRowHolder_);
    // Removing the managed row from its holder destroys it, so the pointer is cleared at once. The
    // return for the on-device model below would otherwise leave the key handler a dangling row to
    // refresh.
    apiKeyRow_ = nullptr;
    keyRowHolder_.set_visible(!onDevice);
    if (onDevice) return;
    keyRowHolder_.append(*settings_rows::divider());
    auto pick = environment_.pickEnvFile;
    if (keyRow == app::SettingsPaneModel::KeyRow::anthropic) {
        // The first argument of the row's model is the key from the process environment, read anew
        // each time the row is built; it is empty when the environment offers no such function.
        apiKeyRow_ = Gtk::make_managed<APIKeyRow>(
            "Anthropic API Key", "Used for automatic topic naming and page summarization",
            APIKeyRowModel(environment_.environmentAnthropicKey ? environment_.environmentAnthropicKey() : "",
                           model_.anthropicKey()),
            pick);
    } else {
        // This backend gets no environment key and no file picker, so the ".env" button is hidden
        // as well; with a null picker its click would do nothing.
        apiKeyRow_ = Gtk::make_managed<APIKeyRow>(
            "OpenAI API Key", std::string("Get one at ") + kOpenAIKeyPage,
            APIKeyRowModel("", model_.openaiKey()),
            nullptr);
        apiKeyRow_->envFileButton().set_visible(false);
    }
    keyRowHolder_.append(*apiKeyRow_);
}

Gtk::Widget* SettingsPane::modelNoticeRow() {
    aiNotice_.set_xalign(0);
    aiNotice_.set_wrap(true);
    aiNotice_.add_css_class("settings-warning");
    aiNotice_.set_margin_top(4);
    // One lambda serves both the first showing and later changes. Without a notice the label is
    // hidden and emptied, so no old words are left in it.
    const auto show = [this] {
        const auto notice = model_.modelFallbackNotice();
        aiNotice_.set_visible(notice.has_value());
        aiNotice_.set_text(notice.value_or(""));
    };
    connections_.push_back(model_.followModelFallbackNotice(show));
    show();
    return &aiNotice_;
}

Gtk::Widget* SettingsPane::localModelServerRow() {
    localModelServer_.set_placeholder_text(app::OnDeviceModelReadiness::defaultAddress());
    localModelServer_.set_hexpand(true);
    localModelServer_.set_text(serverChange_.addressInUse());
    // Enter looks at the server in use again, or checks a new address: nothing changes
    // until the user confirms it.
    localModelServer_.signal_activate().connect([this] {
        const std::string typed = localModelServer_.get_text();
        // A blank field counts as no new address: "  " leads to another look at the server in use,
        // just like typing the address already in use. A pending proposal is dropped first, so its
        // message and button do not linger.
        if (typed.find_first_not_of(" \t\n") == std::string::npos || serverChange_.isInUse(typed)) {
            serverChange_.dismiss();
            return app::OnDeviceModelReadiness::shared().lookAgain();
        }
        serverChange_.propose(typed);
    });
    serverChangeConfirm_.signal_clicked().connect([this] {
        // When the confirmation does not go through, the typed text stays and no new look is
        // taken.
        if (!serverChange_.confirm()) return;
        // The field is filled from the address now in use, not left with what was typed, so it
        // shows what the program really holds.
        localModelServer_.set_text(serverChange_.addressInUse());
        app::OnDeviceModelReadiness::shared().lookAgain();
    });
    connections_.push_back(serverChange_.changed().connect([this] { showServerChange(); }));
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    line->append(*settings_rows::textColumnFor(
        "On-device model server", "The address of the model server (Enter checks it; nothing changes until you confirm)",
        localModelServer_));
    line->append(localModelServer_);
    localModelServerRow_.append(*line);
    serverChangeMessage_.set_xalign(0);
    serverChangeMessage_.set_wrap(true);
    serverChangeMessage_.add_css_class("settings-row-description");
    localModelServerRow_.append(serverChangeMessage_);
    serverChangeConfirm_.set_halign(Gtk::Align::END);
    localModelServerRow_.append(serverChangeConfirm_);
    // Sets the first visibility of the message and the button, which are part of the row from the
    // start.
    showServerChange();
    return &localModelServerRow_;
}

// Mirrors the state of `serverChange_` in the two widgets under the address field. An empty
// message hides the label, and a missing confirm label hides the button, so a message can stand
// alone when there is nothing to confirm.
void SettingsPane::showServerChange() {
    const auto message = serverChange_.message();
    serverChangeMessage_.set_visible(!message.empty());
    serverChangeMessage_.set_text(message);
    // The class is taken off again for an ordinary message, as the label is reused and would
    // otherwise keep the warning look.
    if (serverChange_.warns()) serverChangeMessage_.add_css_class("settings-warning");
    else serverChangeMessage_.remove_css_class("settings-warning");
    const auto confirm = serverChange_.confirmLabel();
    serverChangeConfirm_.set_visible(confirm.has_value());
    serverChangeConfirm_.set_label(confirm.value_or(""));
    // The widgets have only just been made visible and may have no size yet, so the scrolling is
    // left to a later frame.
    if (!message.empty()) revealServerChange();
}

void SettingsPane::revealServerChange() {
    // They come under the field, so on a short window below what is in view.
    serverChangeMessage_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // Returning false ends the callback, and true runs it again on the next frame. If the
        // message was hidden in the meantime, there is nothing left to reveal.
        if (!serverChangeMessage_.get_visible()) return false;
        // The lower of the two visible widgets decides how far to scroll: the button when there is
        // one, else the message.
        Gtk::Widget& last = serverChangeConfirm_.get_visible() ? static_cast<Gtk::Widget&>(serverChangeConfirm_)
                                                               : serverChangeMessage_;
        // Not laid out yet: the next frame looks again.
        if (!last.get_mapped() || last.get_height() == 0) return true;
        double x = 0, y = 0;
        // Measures from the widget's height, which gives its bottom edge within the content.
        if (!last.translate_coordinates(content_, 0, last.get_height(), x, y)) return false;
        y += content_.get_margin_top();
        auto adjustment = scroller_.get_vadjustment();
        const double page = adjustment->get_page_size();
        // Scrolls down only, and only as far as needed. With the view at 100 and a page of 500, a
        // bottom edge at 700 moves it to 200, while one at 550 is already in view and moves
        // nothing. The result is capped at the end of the content.
        if (y > adjustment->get_value() + page)
            adjustment->set_value(std::min(y - page, std::max(0.0, adjustment->get_upper() - page)));
        return false;
    });
}

// ---- Search ----------------------------------------------------------------------------

Gtk::Widget* SettingsPane::semanticSearchRow() {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    modelDownload_.set_valign(Gtk::Align::START);
    column->append(*settings_rows::rowWith("Semantic Search", "Find pages by meaning, not only by their words",
                                           modelDownload_));
    modelStatus_.set_xalign(0);
    modelStatus_.set_wrap(true);
    modelStatus_.add_css_class("settings-row-description");
    column->append(modelStatus_);
    // The download belongs to the shared object and the handler captures nothing of the pane, so
    // it does not depend on the pane staying open.
    modelDownload_.signal_clicked().connect([] { app::EmbeddingModelDownload::shared().download(); });
    connections_.push_back(app::EmbeddingModelDownload::shared().changed().connect([this] { showModelStatus(); }));
    // The state is looked up again each time the row comes on screen; a change reaches the labels
    // through the `changed()` connection above.
    column->signal_map().connect([] { app::EmbeddingModelDownload::shared().refresh(); });
    showModelStatus();
    return column;
}

void SettingsPane::showModelStatus() {
    const auto model = app::EmbeddingModelDownload::shared();
    modelStatus_.set_text(model.statusText());
    // Whether the button can be pressed and what it says are decided separately: it can be
    // disabled and still read "Download Model" while no model is installed.
    modelDownload_.set_sensitive(model.canDownload());
    modelDownload_.set_label(model.installed() ? "Installed" : "Download Model");
}

// ---- Sharing ---------------------------------------------------------------------------

Gtk::Widget* SettingsPane::shareAddressRows() {
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    for (const auto& address : app::sharing_addresses::all()) {
        auto* entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_placeholder_text(address.placeholder);
        entry->set_hexpand(true);
        // Fills the entry from the stored value and saves every later edit; these rows have no
        // confirm step, unlike the model server's address.
        storeAddressAsTyped(*entry, address.key);
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        row->append(*settings_rows::textColumnFor(address.title, "", *entry));
        row->append(*entry);
        rows->append(*row);
        // The constructor sees this whole group as one special row without a control, so each
        // entry is registered here for `controlOf()`. `rowOf()` does not know the single
        // addresses.
        controls_[address.title] = entry;
        // `shareServiceEntry()` dereferences this pointer, so the list needs an address with this
        // flag; if several had it, the last would win.
        if (address.shareService) shareService_ = entry;
    }
    return rows;
}

// ---- About -----------------------------------------------------------------------------

Gtk::Widget* SettingsPane::aboutRow() {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    row->set_margin_top(4);
    row->set_margin_bottom(4);
    const auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    // GTK draws a "missing image" picture for an icon the theme lacks, so without one the row
    // starts with the text column instead.
    if (theme && theme->has_icon(platform::kApplicationId)) {
        auto* icon = themeIcon(platform::kApplicationId);
        icon->set_pixel_size(64);
        row->append(*icon);
    }
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    auto* name = Gtk::make_managed<Gtk::Label>(platform::kApplicationName);
    name->add_css_class("settings-about-name");
    name->set_xalign(0);
    auto* tagline = Gtk::make_managed<Gtk::Label>("The mindmap browser");
    tagline->add_css_class("settings-row-description");
    tagline->set_xalign(0);
    version_.set_text(std::string("Version ") + platform::kApplicationVersion + " • " + Config::gitHash());
    version_.add_css_class("settings-mono");
    version_.add_css_class("settings-row-description");
    version_.set_xalign(0);
    // Lets the user select and copy the version and the hash, for instance into a report.
    version_.set_selectable(true);
    website_.set_label(kWebsiteHost);
    website_.add_css_class("flat");
    website_.set_halign(Gtk::Align::START);
    website_.set_cursor(Gdk::Cursor::create("pointer"));
    website_.signal_clicked().connect([this] {
        // The pane closes only when the browser was opened. If no opener is set or it returns
        // false, the settings stay on screen.
        if (environment_.openWebsite && environment_.openWebsite(std::string("https://") + kWebsiteHost))
            finishAndClose();
    });
    column->append(*name);
    column->append(*tagline);
    column->append(version_);
    column->append(website_);
    row->append(*column);
    return row;
}

}  // namespace ombrel::views
