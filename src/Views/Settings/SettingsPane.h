#pragma once

#include "App/Settings/SettingsCatalog.h"
#include "App/Settings/SettingsPaneModel.h"
#include "App/Setup/LocalModelServerChange.h"
#include "Platform/LifetimeGuard.h"
#include "Views/MCP/ConnectedAgentsPane.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <sigc++/connection.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class SettingsManager;
class SitePermissionStore;
}

namespace ombrel::views {

class APIKeyRow;
class KeptSubmitAnswersRow;
class DefaultBrowserRow;
class LayoutTypeTiles;
class NeverSaveSitesRow;
class SettingsFolderRow;
class SitePermissionsRow;

/// The settings, as a pane of the main window in the place of the page viewer: a
/// header with the close button over the scrolling cards of `settings_catalog`. Every
/// row writes its setting the moment it is changed and follows it when it changes
/// elsewhere. Main thread only.
class SettingsPane : public Gtk::Box {
public:
    using ChosenFile = std::function<void(std::optional<std::filesystem::path>)>;
    /// What the pane asks of the desktop and of the rest of the program.
    struct Environment {
        std::filesystem::path home;
        /// The Anthropic key the process environment supplies ("" when none).
        std::function<std::string()> environmentAnthropicKey;
        /// The desktop's chooser of a ".env" file, and of a folder (opening in `current`).
        std::function<void(ChosenFile)> pickEnvFile;
        std::function<void(const std::filesystem::path& current, ChosenFile)> pickFolder;
        std::function<bool()> isDefaultBrowser;
        /// Asks the desktop to make Ombrel the default browser; what to tell the user
        /// when it refused ("" when it did not).
        std::function<std::string()> makeDefaultBrowser;
        /// The never-save list of autofill: its length, and clearing it.
        std::function<std::size_t()> neverSaveCount;
        std::function<void()> clearNeverSave;
        /// The site permission decisions (none: the program's store).
        SitePermissionStore* sitePermissions = nullptr;
        ConnectedAgentsPane::Environment agents;
        /// Opens a web address in the desktop's browser; false when it could not.
        std::function<bool(const std::string&)> openWebsite;
    };
    /// The desktop's choosers and default-browser calls, the program's stores.
    static Environment programEnvironment(Gtk::Widget& anchor);

    SettingsPane(SettingsManager& settings, Environment environment);
    ~SettingsPane() override;

    /// Called by the close button and by the rows whose work ends the settings.
    sigc::signal<void()>& signalClose() { return close_; }

    /// Brings the card with that id ("agentsSection", "aboutSection") to the top of the
    /// view once the pane is laid out; an unknown id scrolls nothing.
    void scrollToSection(const std::string& sectionId);
    /// Scrolls so that the card at `index` starts at the top (as far as the content goes).
    void scrollToCard(std::size_t index);

    Gtk::ScrolledWindow& scroller() { return scroller_; }
    Gtk::Button& closeButton() { return closeButton_; }
    /// The cards' title labels and their first rows, in order.
    const std::vector<Gtk::Label*>& cardTitles() const { return cardTitles_; }
    const std::vector<Gtk::Widget*>& cardFirstRows() const { return firstRows_; }
    const std::vector<Gtk::Box*>& cards() const { return cards_; }
    /// The control of the ordinary row titled `title`, or nullptr.
    Gtk::Widget* controlOf(const std::string& title) const;
    /// The whole row titled `title`, or nullptr.
    Gtk::Widget* rowOf(const std::string& title) const;

    Gtk::DropDown& backendChooser() { return backend_; }
    std::string backendStatus() const { return backendStatus_.get_visible() ? backendStatus_.get_text() : ""; }
    /// The model notice on show ("" when none).
    std::string aiNotice() const { return aiNotice_.get_visible() ? aiNotice_.get_text() : ""; }
    /// The key row of the chosen backend (none for the on-device model).
    APIKeyRow* apiKeyRow() const { return apiKeyRow_; }
    Gtk::Button& aiSetupButton() { return aiSetup_; }
    Gtk::Entry& localModelServerEntry() { return localModelServer_; }
    /// What the check of a new server address found, and the button that confirms it.
    Gtk::Label& serverChangeMessage() { return serverChangeMessage_; }
    Gtk::Button& serverChangeConfirm() { return serverChangeConfirm_; }
    Gtk::Button& modelDownloadButton() { return modelDownload_; }
    std::string modelStatus() const { return modelStatus_.get_text(); }
    ConnectedAgentsPane& agentsPane() { return *agentsPane_; }
    Gtk::Switch& agentsSwitch() { return agentsPane_->serverSwitch(); }
    std::string agentsStatus() const { return agentsPane_->statusText(); }
    MCPPermissionsTableView& mcpGrants() { return agentsPane_->grants(); }
    LayoutTypeTiles& layoutTiles() { return *layoutTiles_; }
    SettingsFolderRow& folderRow() { return *folderRow_; }
    DefaultBrowserRow& defaultBrowserRow() { return *defaultBrowser_; }
    SitePermissionsRow& notificationSites() { return *notificationSites_; }
    SitePermissionsRow& locationSites() { return *locationSites_; }
    NeverSaveSitesRow& neverSaveSites() { return *neverSave_; }
    KeptSubmitAnswersRow& keptSubmitAnswers() { return *keptSubmitAnswers_; }
    Gtk::Button& importButton() { return import_; }
    /// The share service's API address (sharing by link; empty: none).
    Gtk::Entry& shareServiceEntry() { return *shareService_; }
    Gtk::Button& websiteButton() { return website_; }
    std::string versionText() const { return version_.get_text(); }

private:
    Gtk::Widget* specialRow(settings_catalog::SpecialRow which);
    Gtk::Widget* aiBackendRow();
    Gtk::Widget* modelNoticeRow();
    Gtk::Widget* localModelServerRow();
    Gtk::Widget* semanticSearchRow();
    Gtk::Widget* shareAddressRows();
    Gtk::Widget* aboutRow();
    void showBackend();
    void showServerChange();
    /// Scrolls the pane, once laid out, so the words and the button under the server
    /// address are in view.
    void revealServerChange();
    void showModelStatus();
    void finishAndClose();

    SettingsManager& settings_;
    app::SettingsPaneModel model_;
    Environment environment_;
    sigc::signal<void()> close_;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button closeButton_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 24};
    std::vector<Gtk::Box*> cards_;
    std::vector<Gtk::Label*> cardTitles_;
    std::vector<Gtk::Widget*> firstRows_;
    std::map<std::string, Gtk::Widget*> controls_;
    std::map<std::string, Gtk::Widget*> rows_;

    Gtk::DropDown backend_;
    Gtk::Label backendStatus_;
    Gtk::Label aiNotice_;
    Gtk::Box keyRowHolder_{Gtk::Orientation::VERTICAL, 12};
    APIKeyRow* apiKeyRow_ = nullptr;
    Gtk::Box localModelServerRow_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Entry localModelServer_;
    LocalModelServerChange serverChange_;
    Gtk::Label serverChangeMessage_;
    Gtk::Button serverChangeConfirm_;
    Gtk::Button aiSetup_{"Re-run AI Setup Wizard"};
    Gtk::Label modelStatus_;
    Gtk::Button modelDownload_{"Download Model"};
    std::unique_ptr<ConnectedAgentsPane> agentsPane_;
    LayoutTypeTiles* layoutTiles_ = nullptr;
    SettingsFolderRow* folderRow_ = nullptr;
    DefaultBrowserRow* defaultBrowser_ = nullptr;
    SitePermissionsRow* notificationSites_ = nullptr;
    SitePermissionsRow* locationSites_ = nullptr;
    NeverSaveSitesRow* neverSave_ = nullptr;
    KeptSubmitAnswersRow* keptSubmitAnswers_ = nullptr;
    Gtk::Button import_{"Import from another browser…"};
    Gtk::Entry* shareService_ = nullptr;
    Gtk::Button website_;
    Gtk::Label version_;

    bool updatingBackend_ = false;
    std::optional<app::SettingsPaneModel::KeyRow> keyRowShown_;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::views
