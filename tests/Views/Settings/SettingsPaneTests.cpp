#include "Views/Settings/SettingsPane.h"

#include "App/Settings/SettingsCatalog.h"
#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Services/SitePermissionStore.h"
#include "Sharing/ShareLinks.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Views/Settings/APIKeyRow.h"
#include "Views/Settings/ModelFallbackBanner.h"
#include "Views/Settings/SettingsSpecialRows.h"
#include "Views/Settings/SiteListRows.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/switch.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>
#include <gtest/gtest.h>

#include <map>

using namespace ombrel;
using settings_catalog::RowKind;

namespace {

/// Secure storage in memory that remembers every write.
class RecordingSecrets final : public SettingsSecretStore {
public:
    std::optional<std::string> read(const std::string& account) override {
        const auto it = items.find(account);
        return it == items.end() ? std::string() : it->second;
    }
    bool write(const std::string& account, const std::string& value) override {
        items[account] = value;
        return true;
    }
    std::map<std::string, std::string> items;
};

/// The pane over its own defaults file, secure storage and site decisions, in a window
/// of its own; the desktop's choosers and default-browser calls are the test's.
class SettingsPaneTest : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
    }
    void TearDown() override {
        window.reset();
        pane.reset();
        drainMainLoop();
        // The shared settings made over these defaults go with them.
        SettingsManager::resetSharedForTesting();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
    }

    views::SettingsPane::Environment environment() {
        views::SettingsPane::Environment e;
        e.home = "/home/al";
        e.environmentAnthropicKey = [] { return std::string(); };
        e.pickEnvFile = [this](views::SettingsPane::ChosenFile chosen) { chosen(pickedEnvFile); };
        e.pickFolder = [this](const std::filesystem::path& current, views::SettingsPane::ChosenFile chosen) {
            folderPickerOpenedIn = current;
            chosen(pickedFolder);
        };
        e.isDefaultBrowser = [this] { return desktopDefault; };
        e.makeDefaultBrowser = [this] {
            ++defaultRequests;
            desktopDefault = true;
            return std::string();
        };
        e.neverSaveCount = [this] { return neverSave; };
        e.clearNeverSave = [this] { neverSave = 0; };
        e.sitePermissions = &permissions;
        e.agents.server = [] { return std::shared_ptr<MCPServer>(); };
        e.agents.starting = [] { return false; };
        e.agents.run = [](bool) {};
        e.openWebsite = [](const std::string&) { return false; };
        return e;
    }

    void show() {
        pane = std::make_unique<views::SettingsPane>(settings, environment());
        window.emplace();
        window->set_default_size(720, 760);
        window->set_child(*pane);
        window->present();
        ASSERT_TRUE(runUntil([&] { return pane->get_mapped() && pane->get_height() > 0; }));
    }

    /// A click of `button` (the pointer's clicks are the tests below that say so).
    static void press(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }
    static void press(Gtk::Button* button) { press(*button); }

    /// Makes the X server's keyboard and pointer go to the pane's window.
    void focus() {
        auto* surface = gtk_native_get_surface(GTK_NATIVE(window->gobj()));
        xdotool("windowfocus --sync " + std::to_string(gdk_x11_surface_get_xid(surface)));
        ASSERT_TRUE(waitForFrames());
    }

    /// The value the control of an ordinary row shows.
    static int shown(const settings_catalog::Row& row, Gtk::Widget& control) {
        switch (row.kind) {
            case RowKind::toggle: return dynamic_cast<Gtk::Switch&>(control).get_active() ? 1 : 0;
            case RowKind::menu: return static_cast<int>(dynamic_cast<Gtk::DropDown&>(control).get_selected());
            case RowKind::stepper: return dynamic_cast<Gtk::SpinButton&>(control).get_value_as_int();
            case RowKind::segmented: {
                int index = 0;
                for (auto* child = control.get_first_child(); child; child = child->get_next_sibling(), ++index)
                    if (dynamic_cast<Gtk::ToggleButton*>(child)->get_active()) return index;
                return -1;
            }
            default: return -1;
        }
    }
    /// Works the control of an ordinary row as the user does.
    static void work(const settings_catalog::Row& row, Gtk::Widget& control, int value) {
        switch (row.kind) {
            case RowKind::toggle: dynamic_cast<Gtk::Switch&>(control).set_active(value != 0); break;
            case RowKind::menu: dynamic_cast<Gtk::DropDown&>(control).set_selected(static_cast<guint>(value)); break;
            case RowKind::stepper: dynamic_cast<Gtk::SpinButton&>(control).set_value(value); break;
            case RowKind::segmented: {
                auto* child = control.get_first_child();
                for (int i = 0; i < value; ++i) child = child->get_next_sibling();
                dynamic_cast<Gtk::ToggleButton*>(child)->set_active(true);
                break;
            }
            default: break;
        }
    }

    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    RecordingSecrets secrets;
    SettingsManager settings{defaults, secrets, [] { return std::nullopt; }};
    SitePermissionStore permissions{defaults};
    std::optional<std::filesystem::path> pickedEnvFile;
    std::optional<std::filesystem::path> pickedFolder;
    std::filesystem::path folderPickerOpenedIn;
    bool desktopDefault = false;
    int defaultRequests = 0;
    std::size_t neverSave = 0;
    std::unique_ptr<views::SettingsPane> pane;
    std::optional<Gtk::Window> window;
};

class SettingsPaneCardTest : public SettingsPaneTest, public ::testing::WithParamInterface<std::size_t> {};

}  // namespace

// For each card: the control of every ordinary row writes its key in the defaults file
// the moment it is worked, and a change of the stored setting moves the control.
TEST_P(SettingsPaneCardTest, EachRowsControlWritesItsKeyAndFollowsTheSetting) {
    const auto& card = settings_catalog::cards().at(GetParam());
    SCOPED_TRACE(card.title);
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(pane->cardTitles().at(GetParam())->get_text().raw(), card.title);
    ASSERT_NE(pane->cardFirstRows().at(GetParam()), nullptr);
    for (const auto& row : card.rows) {
        if (row.kind == RowKind::special || row.kind == RowKind::divider || row.kind == RowKind::caption) continue;
        SCOPED_TRACE(row.title);
        auto* control = pane->controlOf(row.title);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(shown(row, *control), row.read(settings)) << "the row starts at the stored value";
        const int count = row.kind == RowKind::toggle    ? 2
                          : row.kind == RowKind::stepper ? row.maximum - row.minimum + 1
                                                         : static_cast<int>(row.options.size());
        for (int step = 0; step < count; ++step) {
            // Each step moves the control off the value it shows.
            const int value = row.kind == RowKind::stepper ? (row.read(settings) == row.maximum ? row.minimum
                                                                                                : row.read(settings) + 1)
                              : row.kind == RowKind::toggle ? 1 - row.read(settings)
                                                            : (row.read(settings) + 1) % count;
            work(row, *control, value);
            EXPECT_EQ(row.read(settings), value);
            ASSERT_TRUE(defaults.contains(row.key));
            EXPECT_EQ(shown(row, *control), value);
            // The stored setting drives the control.
            const int other = row.kind == RowKind::stepper ? row.minimum : (value == 0 ? 1 : 0);
            row.write(settings, other);
            EXPECT_EQ(shown(row, *control), other);
            row.write(settings, value);
            EXPECT_EQ(shown(row, *control), value);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, SettingsPaneCardTest, ::testing::Range<std::size_t>(0, settings_catalog::cards().size()),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : settings_catalog::cards().at(info.param).title)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// With cookie dialogs left alone, the advanced rejection is dimmed and cannot be
// changed, but keeps its value.
TEST_F(SettingsPaneTest, TheAdvancedCookieRowWaitsForTheFirst) {
    settings.advancedCookieRejection = true;
    settings.autoCookieRejection = false;
    ASSERT_NO_FATAL_FAILURE(show());
    auto* advanced = pane->controlOf("Advanced Cookie Rejection");
    ASSERT_NE(advanced, nullptr);
    EXPECT_FALSE(advanced->get_sensitive());
    EXPECT_TRUE(dynamic_cast<Gtk::Switch*>(advanced)->get_active());
    EXPECT_NEAR(pane->rowOf("Advanced Cookie Rejection")->get_opacity(), 0.5, 0.01);
    dynamic_cast<Gtk::Switch*>(pane->controlOf("Auto-reject Cookie Dialogs"))->set_active(true);
    EXPECT_TRUE(advanced->get_sensitive());
    EXPECT_NEAR(pane->rowOf("Advanced Cookie Rejection")->get_opacity(), 1.0, 0.01);
}

// A key typed and saved goes to secure storage and shows only masked; nothing of it
// stays in the entry (its text, its undo history) or reaches the log.
TEST_F(SettingsPaneTest, ASavedKeyGoesToSecureStorageAndShowsOnlyMasked) {
    const std::string key = "sk-ant-api03-secret-typed-key-7788";
    settings.aiBackend = AIBackendChoice::claude;
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NO_FATAL_FAILURE(focus());
    auto* row = pane->apiKeyRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->statusText(), "Not configured");
    EXPECT_EQ(row->actionButton().get_label(), "Add Key");
    test::LogCapture log;
    // The row is below the first screen: the user scrolls to it.
    double x = 0, y = 0;
    ASSERT_TRUE(row->translate_coordinates(*pane->scroller().get_child(), 0, 0, x, y));
    pane->scroller().get_vadjustment()->set_value(y - 40);
    ASSERT_NO_FATAL_FAILURE(clickWidget(row->actionButton()));
    ASSERT_TRUE(runUntil([&] { return row->keyEntry().get_mapped(); }));
    EXPECT_EQ(row->keyEntry().get_text(), "") << "the draft starts empty";
    ASSERT_NO_FATAL_FAILURE(clickWidget(row->keyEntry()));
    ASSERT_NO_FATAL_FAILURE(type(key));
    ASSERT_TRUE(runUntil([&] { return row->keyEntry().get_text().raw() == key; }));
    ASSERT_TRUE(row->saveButton().get_sensitive());
    ASSERT_NO_FATAL_FAILURE(clickWidget(row->saveButton()));
    ASSERT_TRUE(runUntil([&] { return !row->isEditing(); }));

    EXPECT_EQ(secrets.items[SettingsManager::kAnthropicKeyAccount], key);
    EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), key);
    EXPECT_EQ(row->statusText(), "sk-ant-...7788");
    EXPECT_EQ(row->sourceText(), "(override)");
    EXPECT_EQ(row->keyEntry().get_text(), "");
    // Undo in the entry brings nothing of the key back.
    auto* entry = GTK_WIDGET(row->keyEntry().gobj());
    for (auto* child = gtk_widget_get_first_child(entry); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_TEXT(child)) gtk_widget_activate_action(child, "text.undo", nullptr);
    EXPECT_EQ(row->keyEntry().get_text(), "");
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret-typed"), std::string::npos) << line;
    // "Change" opens an empty draft again, never the saved key.
    press(row->actionButton());
    ASSERT_TRUE(row->isEditing());
    EXPECT_EQ(row->keyEntry().get_text(), "");
    press(row->cancelButton());
    EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), key);
}

// "Use .env File…" takes the key of the file the user picked and no other.
TEST_F(SettingsPaneTest, UseEnvFileTakesTheKeyOfThePickedFile) {
    platform::writeFileAtomically(dir / ".env", "CLAUDE_API_KEY=sk-ant-from-the-picked-file\n");
    settings.aiBackend = AIBackendChoice::claude;
    ASSERT_NO_FATAL_FAILURE(show());
    auto* row = pane->apiKeyRow();
    press(row->actionButton());
    press(row->envFileButton());
    EXPECT_TRUE(row->isEditing()) << "cancelled: nothing changes";
    pickedEnvFile = dir / ".env";
    press(row->envFileButton());
    EXPECT_FALSE(row->isEditing());
    EXPECT_EQ(secrets.items[SettingsManager::kAnthropicKeyAccount], "sk-ant-from-the-picked-file");
    EXPECT_EQ(row->statusText(), "sk-ant-...file");
    // Removing the saved key leaves the row unconfigured; the OpenAI row has its own key.
    press(row->actionButton());
    press(row->removeButton());
    EXPECT_EQ(row->statusText(), "Not configured");
    settings.aiBackend = AIBackendChoice::openai;
    ASSERT_NE(pane->apiKeyRow(), nullptr);
    EXPECT_FALSE(pane->apiKeyRow()->envFileButton().get_visible());
    settings.aiBackend = AIBackendChoice::onDevice;
    EXPECT_EQ(pane->apiKeyRow(), nullptr);
    EXPECT_FALSE(pane->backendStatus().empty());
}

// The download folder shows the home folder as "~" only when it leads the path; the
// chooser opens in the current folder and its answer is the new folder.
TEST_F(SettingsPaneTest, TheDownloadFolderShowsHomeAsATildeOnlyAsAWholeFolder) {
    settings.downloadLocation = std::filesystem::path("/home/alice/Downloads");
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(pane->folderRow().shownPath(), "/home/alice/Downloads");
    settings.downloadLocation = std::filesystem::path("/home/al/Downloads");
    EXPECT_EQ(pane->folderRow().shownPath(), "~/Downloads");
    pickedFolder = dir.path();
    press(pane->folderRow().chooseButton());
    EXPECT_EQ(folderPickerOpenedIn, std::filesystem::path("/home/al/Downloads"));
    EXPECT_EQ(settings.downloadLocation.get(), dir.path());
    EXPECT_EQ(defaults.stringValue("settings.downloads.location"), dir.path().string());
}

// The site lists show the stored decisions; Remove forgets one. The never-save row
// counts the list and clears it.
TEST_F(SettingsPaneTest, TheSiteListsShowTheStoredDecisionsAndRemoveThem) {
    permissions.set(SitePermissionDecision::granted, "news.example", SitePermissionCapability::notifications());
    permissions.set(SitePermissionDecision::denied, "ads.example", SitePermissionCapability::notifications());
    neverSave = 1;
    ASSERT_NO_FATAL_FAILURE(show());
    auto& sites = pane->notificationSites();
    EXPECT_EQ(sites.shownSites(), (std::vector<std::string>{"ads.example Blocked", "news.example Allowed"}));
    EXPECT_TRUE(pane->locationSites().showsEmptyMessage());
    ASSERT_NE(sites.removeButtonFor("ads.example"), nullptr);
    press(sites.removeButtonFor("ads.example"));
    EXPECT_EQ(sites.shownSites(), (std::vector<std::string>{"news.example Allowed"}));
    EXPECT_FALSE(permissions.decision("ads.example", SitePermissionCapability::notifications()));
    press(sites.removeButtonFor("news.example"));
    EXPECT_TRUE(sites.showsEmptyMessage());

    EXPECT_EQ(pane->neverSaveSites().summaryText(), "1 site excluded from save prompts");
    ASSERT_TRUE(pane->neverSaveSites().clearButton().get_visible());
    press(pane->neverSaveSites().clearButton());
    EXPECT_EQ(pane->neverSaveSites().summaryText(), "No sites excluded from save prompts");
    EXPECT_FALSE(pane->neverSaveSites().clearButton().get_visible());
}

// "Set as Default" asks the desktop, then checks again and shows the mark.
TEST_F(SettingsPaneTest, SetAsDefaultAsksTheDesktopThenChecksAgain) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto& row = pane->defaultBrowserRow();
    EXPECT_FALSE(row.showsDefault());
    press(row.setDefaultButton());
    EXPECT_EQ(defaultRequests, 1);
    ASSERT_TRUE(runUntil([&] { return row.showsDefault(); }));
    EXPECT_FALSE(row.setDefaultButton().get_visible());
}

// Opened for the agents or About, the pane brings that card to the top.
TEST_F(SettingsPaneTest, OpeningForASectionBringsItsCardToTheTop) {
    ASSERT_NO_FATAL_FAILURE(show());
    const auto top = [&](std::size_t index) {
        double x = 0, y = 0;
        pane->cards().at(index)->translate_coordinates(pane->scroller(), 0, 0, x, y);
        return y;
    };
    // The card's top goes to the top of the view, as far as the content below it allows.
    const auto atTopOrEnd = [&](std::size_t index) {
        auto adjustment = pane->scroller().get_vadjustment();
        const bool atEnd = adjustment->get_value() >= adjustment->get_upper() - adjustment->get_page_size() - 1;
        return std::abs(top(index)) < 1 || (atEnd && top(index) > 0 && adjustment->get_value() > 0);
    };
    pane->scrollToSection("agentsSection");
    std::size_t agents = 0;
    while (settings_catalog::cards().at(agents).sectionId != "agentsSection") ++agents;
    ASSERT_TRUE(runUntil([&] { return atTopOrEnd(agents); })) << top(agents);
    pane->scrollToSection("aboutSection");
    const std::size_t about = settings_catalog::cards().size() - 1;
    ASSERT_TRUE(runUntil([&] {
        return top(about) >= 0 && top(about) + pane->cards().at(about)->get_height() <= pane->scroller().get_height();
    }));
}

// The window's model notice shows until "Got it" dismisses that very text, which is
// kept in the defaults; a notice with another text shows again.
TEST_F(SettingsPaneTest, TheModelNoticeBannerShowsUntilItsTextIsDismissed) {
    views::ModelFallbackBanner banner(settings);
    window.emplace();
    window->set_default_size(720, 400);
    window->set_child(banner);
    window->present();
    EXPECT_FALSE(banner.isShown());
    const std::string notice = "'model-a' is unavailable — temporarily using 'model-b'.";
    settings.modelFallbackNotice = notice;
    EXPECT_TRUE(banner.isShown());
    EXPECT_EQ(banner.noticeText(), notice);
    ASSERT_NO_FATAL_FAILURE(focus());
    ASSERT_NO_FATAL_FAILURE(clickWidget(banner.gotItButton()));
    ASSERT_TRUE(runUntil([&] { return !banner.isShown(); }));
    EXPECT_EQ(defaults.stringValue("settings.ai.lastDismissedModelFallbackNotice"), notice);
    settings.modelFallbackNotice = notice;
    EXPECT_FALSE(banner.isShown()) << "the same notice stays dismissed";
    settings.modelFallbackNotice = std::string("'model-c' is unavailable.");
    EXPECT_TRUE(banner.isShown());
    window->unset_child();
}

// The Sharing card's first address is the host share links name: what is typed there is
// kept, an https address is used for new links, and anything else leaves the program's own.
TEST_F(SettingsPaneTest, TheShareLinkAddressIsKeptAndNamesTheLinksOnlyWhenHttps) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto* entry = dynamic_cast<Gtk::Entry*>(pane->controlOf("Share link address"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(sharing::shareLinkBase(defaults).absoluteString(), "https://share.ombrel.app");
    entry->set_text("https://links.example.org");
    EXPECT_EQ(defaults.stringValue(sharing::kShareLinkBaseKey), "https://links.example.org");
    EXPECT_EQ(sharing::shareLinkBase(defaults).host(), "links.example.org");
    entry->set_text("http://links.example.org");
    EXPECT_EQ(sharing::shareLinkBase(defaults).absoluteString(), "https://share.ombrel.app");
    entry->set_text("");
    EXPECT_FALSE(defaults.contains(sharing::kShareLinkBaseKey));
}
