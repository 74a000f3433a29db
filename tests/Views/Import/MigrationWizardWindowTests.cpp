// The import wizard over the real window: File → "Import from Another Browser…" opens
// it over a home holding the profiles Debian's Firefox ESR and Chromium wrote and a
// Brave folder this user may not read; it lists the browsers with their counts and the
// lock, and "Import" reads them and fills the default map through the program's own
// pipeline; with a scripted pipeline, the progress, the review and the done screen follow.

#include "../App/RootViewGuiFixture.h"

#include "Support/GraphCalls.h"
#include "Support/ImportFixtures.h"
#include "Support/ScriptedImportPipeline.h"
#include "Support/TestFiles.h"
#include "Views/App/MenuBar.h"

#include <giomm/simpleactiongroup.h>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

class MigrationWizardWindowTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        home = test::homeWithRealProfiles(dir / "home");
        const auto brave = dir / "home/.config/BraveSoftware/Brave-Browser";
        test::write(brave / "Local State", "{}");
        fs::permissions(brave / "Local State", fs::perms::none);
    }

    /// The menu item, through the application's own menu actions.
    void chooseImportFromTheMenu() {
        auto actions = Gio::SimpleActionGroup::create();
        app::gtk::MenuBar menu(*actions, {});
        actions->activate_action("import-from-browser");
    }

    static std::string text(Gtk::CheckButton* button) { return button ? std::string(button->get_label()) : ""; }

    /// The wizard opened from the menu over the fixtures' home, its Import going through
    /// `pipeline`, once Import can be pressed.
    views::MigrationWizardView* openWizardWith(test::ScriptedImportPipeline& pipeline) {
        openWindowPastSearchModal();
        focusWindow();
        window->importHomeForTesting = home;
        window->importPipelineForTesting = &pipeline;
        chooseImportFromTheMenu();
        if (!runUntil([&] { return window->migrationWizard() != nullptr; })) return nullptr;
        auto* wizard = window->migrationWizard();
        if (!runUntil([&] {
                return wizard->importButton() && wizard->importButton()->get_sensitive() &&
                       drawn(*wizard->importButton());
            }))
            return nullptr;
        return wizard;
    }

    BrowserDetector::Home home;
};

}  // namespace

TEST_F(MigrationWizardWindowTest, TheMenuItemOpensTheWizardWithEachBrowsersCountsAndLock) {
    openWindowPastSearchModal();
    focusWindow();
    window->importHomeForTesting = home;
    EXPECT_EQ(window->migrationWizard(), nullptr);
    {
        // Detection looks at the folders as the wizard opens; the Brave folder refuses it.
        test::FilePermissionsEnforced enforced;
        chooseImportFromTheMenu();
        ASSERT_TRUE(runUntil([&] { return window->migrationWizard() != nullptr; }));
    }
    auto* wizard = window->migrationWizard();
    ASSERT_TRUE(runUntil([&] { return drawn(*wizard); }));
    EXPECT_EQ(wizard->get_root(), static_cast<Gtk::Root*>(&*window));
    EXPECT_TRUE(SettingsManager::shared().migrationResumeOnLaunch.get());

    ASSERT_NE(wizard->card(BrowserSource::chromium), nullptr);
    ASSERT_NE(wizard->card(BrowserSource::firefox), nullptr);
    ASSERT_NE(wizard->card(BrowserSource::brave), nullptr);
    EXPECT_EQ(wizard->card(BrowserSource::safari), nullptr);
    const auto* firefox = wizard->card(BrowserSource::firefox);
    const auto* chromium = wizard->card(BrowserSource::chromium);
    ASSERT_TRUE(runUntil([&] { return text(firefox->bookmarks) == "Bookmarks (14)" && text(chromium->bookmarks) == "Bookmarks (9)"; }));
    EXPECT_EQ(text(firefox->tabs), "Tabs (5)");
    EXPECT_EQ(text(chromium->tabs), "Tabs (n/a)");
    EXPECT_FALSE(chromium->tabs->get_sensitive());
    EXPECT_TRUE(firefox->enabled->get_active());
    EXPECT_EQ(std::string(firefox->status->get_text()), "2 skipped");
    // What comes across is said as the wizard opens: bookmarks, and Firefox's open tabs.
    EXPECT_EQ(std::string(wizard->subtitle()->get_text()),
              "Bring your bookmarks, and Firefox's open tabs, into a map. History is not imported.");
    // The folder that may not be read: its card locked, the banner saying why.
    const auto* brave = wizard->card(BrowserSource::brave);
    EXPECT_NE(std::string(brave->status->get_text()).find("Can't be read"), std::string::npos);
    EXPECT_FALSE(brave->enabled->get_active());
    EXPECT_FALSE(brave->enabled->get_sensitive());
    EXPECT_TRUE(wizard->lockBanner()->is_drawable());
    ASSERT_TRUE(wizard->importButton()->get_sensitive());
    screenshot("import-wizard-sources");

    // The program's own pipeline reads the sources and shows the plan for the first
    // run's default map; Create Map fills it.
    clickOn(*wizard->importButton());
    ASSERT_TRUE(runUntil([&] { return wizard->reviewHeader() && drawn(*wizard->reviewHeader()); }));
    EXPECT_NE(std::string(wizard->reviewHeader()->get_text()).find(" will be added to \"Default Map\""), std::string::npos)
        << std::string(wizard->reviewHeader()->get_text());
    ASSERT_TRUE(runUntil([&] { return drawn(*wizard->createMapButton()); }));
    clickOn(*wizard->createMapButton());
    ASSERT_TRUE(runUntil([&] { return wizard->doneText() && drawn(*wizard->doneText()); }));
    EXPECT_NE(std::string(wizard->doneText()->get_text()).find("into \"Default Map\""), std::string::npos)
        << std::string(wizard->doneText()->get_text());
    ASSERT_TRUE(runUntil([&] { return drawn(*wizard->doneButton()); }));
    screenshot("import-wizard-done");
    clickOn(*wizard->doneButton());
    ASSERT_TRUE(runUntil([&] { return window->migrationWizard() == nullptr; }));
    EXPECT_FALSE(SettingsManager::shared().migrationResumeOnLaunch.get());
    EXPECT_EQ(SettingsManager::shared().migrationWizardState.get(), MigrationWizardState::completed);
    const auto& branches = test::topicsOf(*viewModel->mindmap());
    EXPECT_TRUE(std::any_of(branches.begin(), branches.end(),
                            [](const Branch& b) { return b.mapId == Map::kDefaultMapId && !b.deletedAt; }));
}

TEST_F(MigrationWizardWindowTest, WithNoBrowserFoundTheWizardStillOpensAndSaysSo) {
    openWindowPastSearchModal();
    window->importHomeForTesting = BrowserDetector::Home{dir / "empty-home", dir / "empty-home/.config"};
    chooseImportFromTheMenu();
    ASSERT_TRUE(runUntil([&] { return window->migrationWizard() != nullptr; }));
    auto* wizard = window->migrationWizard();
    ASSERT_TRUE(runUntil([&] { return drawn(*wizard->emptyNotice()); }));
    EXPECT_FALSE(wizard->importButton()->get_sensitive());
    wizard->skipButton()->activate();
    ASSERT_TRUE(runUntil([&] { return window->migrationWizard() == nullptr; }));
    EXPECT_EQ(SettingsManager::shared().migrationWizardState.get(), MigrationWizardState::completed);
}

TEST_F(MigrationWizardWindowTest, WithAPipelineImportShowsProgressThenTheReviewThenTheDoneScreen) {
    test::ScriptedImportPipeline pipeline;
    auto* wizard = openWizardWith(pipeline);
    ASSERT_NE(wizard, nullptr);
    // The user chooses to leave out links whose site can't be found.
    ASSERT_TRUE(wizard->leaveOutUnreachableCheck());
    ASSERT_TRUE(runUntil([&] { return drawn(*wizard->leaveOutUnreachableCheck()); }));
    clickOn(*wizard->leaveOutUnreachableCheck());
    ASSERT_TRUE(runUntil([&] { return wizard->leaveOutUnreachableCheck()->get_active(); }));
    screenshot("import-wizard-sources");
    clickOn(*wizard->importButton());
    ASSERT_TRUE(runUntil([&] { return wizard->stageTitle() && drawn(*wizard->stageTitle()) && pipeline.pendingPrepare; }));
    EXPECT_TRUE(pipeline.lastLeaveOutUnreachable);
    pipeline.progress().state.set({ImportProgress::Stage::fetching, 3, 4, 1, "docs.example.com", ""});
    ASSERT_TRUE(runUntil([&] { return std::string(wizard->stageTitle()->get_text()) == "Reading your pages\u2026"; }));
    EXPECT_EQ(pipeline.lastSelections.size(), 2u);
    ImportPreparation prepared{test::twoTopicPlan(), false};
    ImportedItem gone;
    gone.url = *Url::parse("https://closed-shop.example/offers");
    gone.title = "Closed shop";
    prepared.unreachable = {gone};
    prepared.unreachableLeftOut = true;
    pipeline.pendingPrepare(prepared);
    ASSERT_TRUE(runUntil([&] { return wizard->reviewHeader() && drawn(*wizard->reviewHeader()); }));
    // A first run (nothing in the default map yet) fills the default map.
    EXPECT_EQ(std::string(wizard->reviewHeader()->get_text()), "2 topics will be added to \"Default Map\"");
    // The review names the link it left out.
    ASSERT_TRUE(wizard->unreachableNote());
    ASSERT_TRUE(runUntil([&] { return drawn(*wizard->unreachableNote()); }));
    EXPECT_EQ(std::string(wizard->unreachableNote()->get_text()), "1 link whose site could not be found was left out:");
    ASSERT_EQ(wizard->unreachableRows().size(), 1u);
    EXPECT_EQ(std::string(wizard->unreachableRows()[0]->get_text()), "Closed shop \u2014 closed-shop.example");
    ASSERT_TRUE(runUntil([&] { return drawn(*wizard->createMapButton()); }));
    screenshot("import-wizard-review");
    clickOn(*wizard->createMapButton());
    ASSERT_TRUE(runUntil([&] { return wizard->doneText() && drawn(*wizard->doneText()); }));
    EXPECT_EQ(pipeline.mergedInto, std::optional<std::int64_t>(1));
    EXPECT_EQ(std::string(wizard->doneText()->get_text()), "Imported 2 topics into \"Imported Mar 5\".");
    EXPECT_EQ(SettingsManager::shared().migrationWizardState.get(), MigrationWizardState::completed);
    ASSERT_TRUE(runUntil([&] { return drawn(*wizard->doneButton()); }));
    clickOn(*wizard->doneButton());
    ASSERT_TRUE(runUntil([&] { return window->migrationWizard() == nullptr; }));
}

// On a slow display a frame takes longer to draw than the time between frames, so while
// anything animates (the progress screen's spinner) a frame is due at every turn of the
// main loop: here a source of the drawing's priority that is always ready. The wizard's
// screens still follow one another. (The buttons are pressed through their own signal:
// the pointer's helpers wait for the main loop to run dry, which it never does here.)
TEST_F(MigrationWizardWindowTest, TheScreensFollowOneAnotherWhileAFrameIsDueAtEveryTurn) {
    test::ScriptedImportPipeline pipeline;
    auto* wizard = openWizardWith(pipeline);
    ASSERT_NE(wizard, nullptr);
    test::FrameAlwaysDue frames;
    wizard->importButton()->activate();
    ASSERT_TRUE(runUntil(
            [&] { return wizard->stageTitle() && drawn(*wizard->stageTitle()) && pipeline.pendingPrepare; }));
    pipeline.pendingPrepare(ImportPreparation{test::twoTopicPlan(), false});
    ASSERT_TRUE(runUntil([&] { return wizard->createMapButton() && drawn(*wizard->createMapButton()); }));
    wizard->createMapButton()->activate();
    ASSERT_TRUE(runUntil([&] { return wizard->doneButton() && drawn(*wizard->doneButton()); }));
    wizard->doneButton()->activate();
    ASSERT_TRUE(runUntil([&] { return window->migrationWizard() == nullptr; }));
}
