// The import wizard offered at launch, in the real window: on a first start with other
// browsers' profiles at home it comes after the default-browser card and the AI set-up,
// one offer at a time; a wizard left open when the program died comes back at the next
// start, even once the import was done.

#include "../App/RootViewGuiFixture.h"

#include "Models/AIEndpoints.h"
#include "Support/ImportFixtures.h"
#include "App/Import/MigrationWizardModel.h"

#include <algorithm>

using namespace ombrel;

namespace {

class MigrationWizardLaunchTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        app::RootView::asksAISetupAtFirstShow() = true;
        // No AI service answers: the set-up is offered, and nothing is asked of a real one.
        const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
        for (const char* key : {AIEndpoints::kAnthropicBaseKey, AIEndpoints::kOpenAIBaseKey,
                                AIEndpoints::kLocalModelBaseKey})
            defaults.set(key, nowhere);
        home = test::homeWithRealProfiles(dir / "home");
    }

    /// A window of its own whose launch offer looks in `offerHome` (an empty home: none).
    void showWindow(std::optional<BrowserDetector::Home> offerHome, bool offersDefaultBrowser) {
        window.emplace(freshWindowModel(window), "", Glib::RefPtr<Gio::MenuModel>());
        counted = false;
        windowModel->countBrowsersForImportOffer = [this, offerHome](std::function<void(std::size_t)> done) {
            const auto answer = [this, done](std::size_t n) {
                counted = true;
                done(n);
            };
            if (!offerHome) return answer(0);
            MigrationWizardModel::countBrowsersInBackground(*offerHome, answer);
        };
        window->importHomeForTesting = home;
        if (offersDefaultBrowser) window->offerDefaultBrowser([] { return true; });
        window->present();
    }

    bool shows(app::OverlayLayer layer) const {
        const auto cards = window->shownCards();
        return std::find(cards.begin(), cards.end(), layer) != cards.end();
    }

    BrowserDetector::Home home;
    bool counted = false;
};

}  // namespace

TEST_F(MigrationWizardLaunchTest, AFirstStartOffersTheImportAfterTheDefaultBrowserCardAndTheAISetup) {
    SettingsManager::shared().anthropicAPIKeyOverride = "";
    launch();
    ASSERT_EQ(SettingsManager::shared().migrationWizardState.get(), MigrationWizardState::notSeen);
    showWindow(home, true);
    ASSERT_TRUE(runUntil([&] { return shows(app::OverlayLayer::defaultBrowserPrompt); }));
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(window->migrationWizard(), nullptr) << "one offer at a time";
    EXPECT_EQ(window->aiSetupWizard(), nullptr);

    ASSERT_NO_FATAL_FAILURE(focusWindow());
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() != nullptr; }));
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(window->migrationWizard(), nullptr) << "the AI set-up comes before the import";

    ASSERT_NO_FATAL_FAILURE(clickOn(window->aiSetupWizard()->laterButton()));
    ASSERT_TRUE(runUntil([&] { return window->migrationWizard() != nullptr; }));
    EXPECT_EQ(window->aiSetupWizard(), nullptr);
    EXPECT_FALSE(shows(app::OverlayLayer::defaultBrowserPrompt));
    auto* wizard = window->migrationWizard();
    ASSERT_TRUE(runUntil([&] { return drawn(*wizard); }));
    EXPECT_NE(wizard->card(BrowserSource::firefox), nullptr);
    EXPECT_TRUE(SettingsManager::shared().migrationResumeOnLaunch.get());
    screenshot("import-offered-at-launch");
}

// What a start offers, by what the last run left: an import the program died in comes
// back even when it was done before; a done or skipped import, or no other browser, is
// not offered.
TEST_F(MigrationWizardLaunchTest, AWizardLeftOpenWhenTheProgramDiedComesBackAtTheNextStart) {
    SettingsManager::shared().hasCompletedAISetup = true;  // no AI set-up wizard at these starts
    launch();
    struct Case {
        const char* name;
        MigrationWizardState state;
        bool resumeOnLaunch;
        bool browsersAtHome;
        bool offered;
    };
    const Case cases[] = {
        {"killed during an import, which was done before", MigrationWizardState::completed, true, false, true},
        {"done, and other browsers at home", MigrationWizardState::completed, false, true, false},
        {"never seen, no other browser", MigrationWizardState::notSeen, false, false, false},
        {"never seen, other browsers at home", MigrationWizardState::notSeen, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsManager::shared().migrationWizardState = c.state;
        SettingsManager::shared().migrationResumeOnLaunch = c.resumeOnLaunch;
        showWindow(c.browsersAtHome ? std::optional<BrowserDetector::Home>(home) : std::nullopt, false);
        ASSERT_TRUE(runUntil([&] { return counted; }));
        if (c.offered) {
            ASSERT_TRUE(runUntil([&] { return window->migrationWizard() != nullptr && drawn(*window->migrationWizard()); }));
        } else {
            ASSERT_TRUE(waitForFrames(3));
            EXPECT_EQ(window->migrationWizard(), nullptr);
        }
        window.reset();
        ASSERT_TRUE(waitForFrames());
    }
}
