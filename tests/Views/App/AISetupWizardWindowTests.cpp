// The AI setup wizard in the window: a fresh profile shows it at the first showing, a
// key the provider stand-in accepts closes it and the backend then answers through
// that provider; the real program shows it on a fresh profile and not with
// CLAUDE_API_KEY set at start.

#include "RootViewGuiFixture.h"

#include "Views/Search/ExpandingSearchField.h"
#include "Views/Search/SearchModalView.h"
#include "Views/Settings/SettingsPane.h"
#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "Support/AIProviderTestServer.h"
#include "Support/ProgramUnderTest.h"


#include <algorithm>
#include <csignal>
#include <sys/wait.h>

using namespace ombrel;
using WindowOption = AISetupWizardState::WizardOption;

namespace {

constexpr const char* kWindowWizardKey = "sk-ant-window-test-5e6f";

class AISetupWizardWindowTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        app::RootView::asksAISetupAtFirstShow() = true;
        // What an earlier test's model server answered is not this test's.
        OnDeviceModelStatus::shared().setForTesting(OnDeviceModelStatus::State::unknown);
        provider.setAnthropicKey(kWindowWizardKey);
        provider.setModels({"claude-haiku-4-5-20251001", "claude-opus-4-8", "claude-sonnet-5"});
        // The wizard's key check and the backend it leads to talk to the stand-in.
        defaults.set(AIEndpoints::kAnthropicBaseKey, provider.base());
        defaults.set(AIEndpoints::kOpenAIBaseKey, provider.base());
        defaults.set(AIEndpoints::kLocalModelBaseKey,
                     "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort()));
    }
    test::AIProviderTestServer provider;

    /// Return pressed on the keyboard in `widget` (an entry, or a button it presses).
    void pressReturnIn(Gtk::Widget& widget) {
        ASSERT_NO_FATAL_FAILURE(focusWindow());
        widget.grab_focus();
        ASSERT_TRUE(runUntil([&] { return focused(widget); }));
        xdotool("key Return");
    }
};

}  // namespace

TEST_F(AISetupWizardWindowTest, AFreshProfileShowsTheWizardAndAnAcceptedKeyClosesItAndPutsTheBackendToWork) {
    launch();
    presentWindow();
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() != nullptr; }));
    auto* wizard = window->aiSetupWizard();
    ASSERT_TRUE(runUntil([&] { return wizard->get_mapped() && wizard->get_width() > 0; }));
    // No key yet: the footer asks for a choice and "Done" is not offered.
    EXPECT_TRUE(wizard->footerHint().get_visible());
    EXPECT_FALSE(wizard->doneButton().get_visible());
    EXPECT_FALSE(wizard->card(WindowOption::claude).detail().get_mapped());

    wizard->card(WindowOption::claude).header().activate();
    ASSERT_TRUE(runUntil([&] { return wizard->keyEntry(WindowOption::claude).get_mapped(); }));
    // A key of blanks cannot be saved.
    wizard->keyEntry(WindowOption::claude).set_text("   ");
    EXPECT_FALSE(wizard->saveButton(WindowOption::claude).get_sensitive());

    // A rejected key shows the provider's text in the card and keeps the wizard open.
    wizard->keyEntry(WindowOption::claude).set_text("sk-ant-wrong");
    ASSERT_TRUE(wizard->saveButton(WindowOption::claude).get_sensitive());
    wizard->saveButton(WindowOption::claude).activate();
    ASSERT_TRUE(runUntil([&] { return wizard->keyError(WindowOption::claude).get_visible(); }, 30));
    EXPECT_NE(wizard->keyError(WindowOption::claude).get_text().raw().find("Your Anthropic API key was rejected"),
              std::string::npos);
    EXPECT_EQ(window->aiSetupWizard(), wizard);

    wizard->keyEntry(WindowOption::claude).set_text(std::string(" ") + kWindowWizardKey + " ");
    EXPECT_FALSE(wizard->keyError(WindowOption::claude).get_visible());  // editing clears the error
    wizard->saveButton(WindowOption::claude).activate();
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() == nullptr; }, 30));
    EXPECT_TRUE(SettingsManager::shared().hasCompletedAISetup.get());
    EXPECT_EQ(SettingsManager::shared().aiBackend.get(), AIBackendChoice::claude);
    ASSERT_TRUE(viewModel->aiBackendSelector().current());
    EXPECT_EQ(viewModel->aiBackendSelector().current()->name(), "Claude");

    // The backend in use answers a page analysis through the stand-in, with the key.
    provider.setReplyText(R"({"title":"Hello","summary":"S","topic":"Greetings"})");
    std::optional<std::optional<PageAnalysis>> analysis;
    platform::spawn([&]() -> platform::Task<void> {
        auto asking = viewModel->aiBackendSelector().requestPageAnalysis(*Url::parse("https://example.com/"),
                                                                         "<p>hello</p>", "", "");
        auto answer = co_await asking;
        analysis = answer;
    });
    ASSERT_TRUE(runUntil([&] { return analysis.has_value(); }, 30));
    ASSERT_TRUE(*analysis);
    EXPECT_EQ((*analysis)->topic, "Greetings");
    EXPECT_EQ(provider.requestsTo("/v1/messages").back().headers.at("x-api-key"), kWindowWizardKey);
}

TEST_F(AISetupWizardWindowTest, ASetupAlreadyUsableShowsNoWizard) {
    SettingsManager::shared().aiBackend = AIBackendChoice::claude;
    SettingsManager::shared().anthropicAPIKeyOverride = kWindowWizardKey;
    SettingsManager::shared().hasCompletedAISetup = true;
    launch();
    presentWindow();
    ASSERT_TRUE(runUntil([&] { return window->get_mapped(); }));
    // The decision is made on an idle turn after mapping, once the on-device model is looked at.
    ASSERT_TRUE(runUntil([&] { return window->model().hasDecidedAISetup(); }, 30));
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(window->aiSetupWizard(), nullptr);
}

TEST_F(AISetupWizardWindowTest, SettingsShowTheModelNoticeAndReopenTheWizard) {
    SettingsManager::shared().aiBackend = AIBackendChoice::claude;
    SettingsManager::shared().anthropicAPIKeyOverride = kWindowWizardKey;
    SettingsManager::shared().hasCompletedAISetup = true;
    provider.setModels({"claude-haiku-4-5-20251001", "claude-opus-4-7", "claude-sonnet-5"});
    launch();
    presentWindow();
    window->model().openSettings(std::nullopt);
    ASSERT_NE(window->pageColumn().settingsPane(), nullptr);
    auto& settings = *window->pageColumn().settingsPane();
    // The model check at the first showing finds the assist model retired.
    ASSERT_TRUE(runUntil([&] { return !settings.aiNotice().empty(); }, 30));
    EXPECT_EQ(settings.aiNotice(),
              "⚠️ 'claude-opus-4-8' is unavailable — temporarily using 'claude-opus-4-7'. Update Ombrel for the latest.");
    EXPECT_EQ(window->aiSetupWizard(), nullptr);
    ASSERT_TRUE(runUntil([&] { return settings.aiSetupButton().get_mapped(); }));
    settings.aiSetupButton().activate();
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() != nullptr; }));
    EXPECT_EQ(window->pageColumn().settingsPane(), nullptr) << "the wizard takes the place of the settings";
    EXPECT_FALSE(SettingsManager::shared().hasCompletedAISetup.get());
    // The backend stays usable: the wizard offers "Done", which closes it.
    auto* wizard = window->aiSetupWizard();
    ASSERT_TRUE(runUntil([&] { return wizard->doneButton().get_mapped(); }));
    wizard->doneButton().activate();
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() == nullptr; }));
    EXPECT_TRUE(SettingsManager::shared().hasCompletedAISetup.get());
}

// A user with no key and no model server is not held by the wizard: Escape, and
// "Set Up Later", leave the AI off and the browser in their hands; Settings offers the
// wizard again.
TEST_F(AISetupWizardWindowTest, EscapeOrSetUpLaterLeaveTheAIOffAndTheBrowserUsable) {
    SettingsManager::shared().anthropicAPIKeyOverride = "";  // an earlier test's key, kept by the keyring
    launch();
    presentWindow();
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    ASSERT_TRUE(runUntil([&] { return drawn(*window->aiSetupWizard()); }));
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() == nullptr; }));
    EXPECT_TRUE(SettingsManager::shared().hasCompletedAISetup.get()) << "the setup counts as put off";
    EXPECT_FALSE(viewModel->aiBackendSelector().current()) << "the AI stays off";

    // Settings offer it again; "Set Up Later", clicked, puts it off once more.
    window->model().openSettings(std::nullopt);
    ASSERT_NE(window->pageColumn().settingsPane(), nullptr);
    auto& settings = *window->pageColumn().settingsPane();
    ASSERT_TRUE(runUntil([&] { return settings.aiSetupButton().get_mapped(); }));
    settings.aiSetupButton().activate();
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    auto* wizard = window->aiSetupWizard();
    ASSERT_TRUE(runUntil([&] { return wizard->laterButton().get_mapped(); }));
    EXPECT_FALSE(wizard->doneButton().get_visible());
    screenshot("ai-setup-wizard-later");
    ASSERT_NO_FATAL_FAILURE(clickOn(wizard->laterButton()));
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() == nullptr; }));
    EXPECT_TRUE(SettingsManager::shared().hasCompletedAISetup.get());
    EXPECT_FALSE(window->isShowingAISetupNotice());
}

// A returning user whose chosen backend cannot work is offered the setup in a banner,
// not held by the modal wizard; the banner's button opens it.
TEST_F(AISetupWizardWindowTest, ACompletedSetupWhoseBackendCannotWorkGetsABannerNotTheWizard) {
    SettingsManager::shared().aiBackend = AIBackendChoice::claude;
    SettingsManager::shared().anthropicAPIKeyOverride = "";
    SettingsManager::shared().hasCompletedAISetup = true;
    launch();
    presentWindow();
    ASSERT_TRUE(runUntil([&] { return window->isShowingAISetupNotice(); }));
    EXPECT_EQ(window->aiSetupWizard(), nullptr);
    viewModel->showSearchModal = false;  // the first launch's search window, put away
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() == nullptr; }));
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    screenshot("ai-setup-banner");
    ASSERT_NO_FATAL_FAILURE(clickOn(window->aiSetupNoticeButton()));
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() != nullptr; }));
    EXPECT_TRUE(runUntil([&] { return !window->isShowingAISetupNotice(); }));
}

// The banners that say the AI is off follow the backend as it reloads, and so does the
// Settings' status line, without the pane being opened again: the on-device model
// server starting (looked at again from Settings' address), then a key the provider
// refused replaced by a working one.
TEST_F(AISetupWizardWindowTest, TheAIBannersAndTheStatusLineFollowTheBackend) {
    test::AIProviderTestServer local;  // no key: a model server on this machine
    local.setModels({"local-model"});
    local.stop();
    defaults.set(AIEndpoints::kLocalModelBaseKey, local.base());
    SettingsManager::shared().aiBackend = AIBackendChoice::onDevice;
    SettingsManager::shared().hasCompletedAISetup = true;
    launch();
    presentWindow();
    ASSERT_TRUE(runUntil([&] { return window->isShowingAISetupNotice(); }));
    EXPECT_EQ(window->aiSetupNoticeText().rfind("AI naming is off", 0), 0u) << window->aiSetupNoticeText();
    viewModel->showSearchModal = false;
    window->model().openSettings(std::nullopt);
    ASSERT_NE(window->pageColumn().settingsPane(), nullptr);
    auto& settings = *window->pageColumn().settingsPane();
    ASSERT_TRUE(runUntil([&] { return settings.backendStatus().find("not running") != std::string::npos; }))
        << settings.backendStatus();

    // The server starts; Enter in Settings' address field looks at it again.
    local.restart();
    settings.localModelServerEntry().set_text(local.base());
    ASSERT_NO_FATAL_FAILURE(pressReturnIn(settings.localModelServerEntry()));
    ASSERT_TRUE(runUntil([&] { return viewModel->aiBackendSelector().current() != nullptr; }));
    EXPECT_TRUE(runUntil([&] { return !window->isShowingAISetupNotice(); })) << "the banner goes once the AI works";
    EXPECT_FALSE(window->model().state().aiSetupNotice);
    EXPECT_TRUE(runUntil([&] { return settings.backendStatus() == "✓ The on-device model is ready on this computer."; }))
        << settings.backendStatus();

    // A key the provider refuses is told; a working one ends the banner.
    SettingsManager::shared().anthropicAPIKeyOverride = "sk-ant-refused-key";
    SettingsManager::shared().aiBackend = AIBackendChoice::claude;
    ASSERT_TRUE(runUntil([&] {
        return window->isShowingAISetupNotice() && window->aiSetupNoticeText().find("was rejected") != std::string::npos;
    })) << window->aiSetupNoticeText();
    SettingsManager::shared().anthropicAPIKeyOverride = kWindowWizardKey;
    ASSERT_TRUE(runUntil([&] { return viewModel->aiBackendSelector().current() != nullptr; }));
    EXPECT_TRUE(runUntil([&] { return !window->isShowingAISetupNotice(); }));
}

// Settings' address of the model server is checked as the wizard checks it: text typed
// is not kept, another machine is named as such, and a new address is used only once
// the user confirms it, which is offered when a server there answers.
TEST_F(AISetupWizardWindowTest, SettingsKeepANewServerAddressOnlyOnceConfirmed) {
    test::AIProviderTestServer local;
    local.setModels({"local-model"});
    defaults.set(AIEndpoints::kLocalModelBaseKey, local.base());
    SettingsManager::shared().aiBackend = AIBackendChoice::onDevice;
    SettingsManager::shared().hasCompletedAISetup = true;
    launch();
    presentWindow();
    ASSERT_TRUE(runUntil([&] { return viewModel->aiBackendSelector().current() != nullptr; }));
    viewModel->showSearchModal = false;
    window->model().openSettings(std::nullopt);
    ASSERT_NE(window->pageColumn().settingsPane(), nullptr);
    auto& settings = *window->pageColumn().settingsPane();
    auto& entry = settings.localModelServerEntry();
    ASSERT_TRUE(runUntil([&] { return entry.get_mapped(); }));

    entry.set_text("http://192.0.2.10:8080");
    EXPECT_EQ(defaults.stringValue(AIEndpoints::kLocalModelBaseKey), local.base()) << "typing keeps nothing";
    ASSERT_NO_FATAL_FAILURE(pressReturnIn(entry));
    ASSERT_TRUE(runUntil([&] {
        return settings.serverChangeMessage().get_text().raw().find("The address in use stays") != std::string::npos;
    })) << settings.serverChangeMessage().get_text();
    EXPECT_NE(settings.serverChangeMessage().get_text().raw().find(
                  "192.0.2.10 is another machine, not this computer: the pages Ombrel names topics from would be "
                  "sent to it."),
              std::string::npos);
    EXPECT_FALSE(settings.serverChangeConfirm().get_visible()) << "nothing answered there";
    EXPECT_EQ(defaults.stringValue(AIEndpoints::kLocalModelBaseKey), local.base());
    ASSERT_TRUE(viewModel->aiBackendSelector().current()) << "the working backend stays";

    test::AIProviderTestServer other;
    other.setModels({"other-model"});
    entry.set_text(other.base());
    ASSERT_NO_FATAL_FAILURE(pressReturnIn(entry));
    ASSERT_TRUE(runUntil([&] { return settings.serverChangeConfirm().get_mapped(); }));
    EXPECT_EQ(settings.serverChangeConfirm().get_label(), "Use This Server");
    EXPECT_EQ(defaults.stringValue(AIEndpoints::kLocalModelBaseKey), local.base());
    screenshot("settings-model-server-confirm");
    // The words and the button are scrolled into view: the user clicks it.
    ASSERT_NO_FATAL_FAILURE(clickOn(settings.serverChangeConfirm()));
    EXPECT_TRUE(runUntil([&] { return defaults.stringValue(AIEndpoints::kLocalModelBaseKey) == other.base(); }));
    EXPECT_TRUE(runUntil([&] { return OnDeviceModelStatus::shared().model() == "other-model"; }));
    EXPECT_TRUE(viewModel->aiBackendSelector().current());
}

// The first start shows its offers one after another: the default-browser card, then
// the AI setup; no tutorial hint over either.
TEST_F(AISetupWizardWindowTest, TheFirstLaunchOffersComeOneAfterAnotherWithNoHintOverThem) {
    SettingsManager::shared().hasSeenPinTutorial = false;
    SettingsManager::shared().anthropicAPIKeyOverride = "";  // an earlier test's key, kept by the keyring
    presentFirstStart();
    ASSERT_TRUE(runUntil([&] { return showsCard(app::OverlayLayer::defaultBrowserPrompt); }));
    // The setup has been decided (the wizard waits for its turn).
    ASSERT_TRUE(runUntil([&] { return OnDeviceModelStatus::shared().state() != OnDeviceModelStatus::State::unknown; }));
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(window->aiSetupWizard(), nullptr) << "one offer at a time";
    window->pinTutorial().maybeShow();
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(window->pinCircle(), nullptr) << "no hint while a card is up";
    EXPECT_EQ(window->pinCallout(), nullptr);

    ASSERT_NO_FATAL_FAILURE(focusWindow());
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() != nullptr; }));
    EXPECT_FALSE(showsCard(app::OverlayLayer::defaultBrowserPrompt));
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(window->pinCircle(), nullptr) << "no hint over the wizard";

    ASSERT_NO_FATAL_FAILURE(clickOn(window->aiSetupWizard()->laterButton()));
    ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() == nullptr; }));
    viewModel->showSearchModal = false;  // the first launch's search window, put away
    EXPECT_TRUE(runUntil([&] { return window->pinCircle() != nullptr; })) << "the hint comes once nothing is over the window";
}

namespace {

/// How a first-launch offer is left in `TheSearchWindowComesBackWithTheKeyboardWhenTheOffersEnd`.
enum class LeaveOffer { clickBesideThenAnswer, escape };

class AISetupOffersTest : public AISetupWizardWindowTest {
protected:
    /// A fresh profile's first start: the search window of the empty map with the
    /// default-browser card and then the AI setup over it, each left as `leave` says;
    /// then the search window is on show with the keyboard and takes what is typed.
    void leaveTheOffersAndType(LeaveOffer leave) {
        SettingsManager::shared().anthropicAPIKeyOverride = "";  // an earlier test's key, kept by the keyring
        skipPinHints();
        presentFirstStart();
        ASSERT_TRUE(runUntil([&] {
            return window->searchOverlay().searchModal() && showsCard(app::OverlayLayer::defaultBrowserPrompt);
        }));
        ASSERT_NO_FATAL_FAILURE(focusWindow());
        // Beside the cards: the map's side of the window, halfway down.
        const auto clickBeside = [&] {
            ASSERT_NO_FATAL_FAILURE(pointAt(*window, "click 1", 40.0, window->get_height() / 2.0));
            ASSERT_TRUE(waitForFrames());
        };
        if (leave == LeaveOffer::clickBesideThenAnswer) {
            ASSERT_NO_FATAL_FAILURE(clickBeside());  // puts the default-browser card away
        } else {
            xdotool("key Escape");
        }
        ASSERT_TRUE(runUntil([&] { return window->aiSetupWizard() != nullptr; }));
        ASSERT_TRUE(runUntil([&] { return drawn(window->aiSetupWizard()->laterButton()); }));
        if (leave == LeaveOffer::clickBesideThenAnswer) {
            ASSERT_NO_FATAL_FAILURE(clickBeside());
            EXPECT_NE(window->aiSetupWizard(), nullptr) << "a click beside the wizard leaves it up";
            ASSERT_NO_FATAL_FAILURE(clickOn(window->aiSetupWizard()->laterButton()));
        } else {
            xdotool("key Escape");
        }
        ASSERT_TRUE(runUntil([&] { return window->shownCards().empty(); }));
        ASSERT_NE(window->searchOverlay().searchModal(), nullptr) << "the search window is still there";
        auto& field = window->searchOverlay().searchModal()->field();
        EXPECT_TRUE(runUntil([&] { return focused(field.textView()); })) << "it has the keyboard";
        type("kites");
        EXPECT_TRUE(runUntil([&] { return field.text() == "kites"; })) << "what is typed goes into it";
        screenshot(leave == LeaveOffer::escape ? "offers-left-with-escape" : "offers-left-with-clicks");
    }
};

}  // namespace

// Clicks beside the cards (the search window lies under them) and the wizard's "Set Up
// Later": the search window waits under the cards and comes back.
TEST_F(AISetupOffersTest, TheSearchWindowComesBackWithTheKeyboardWhenTheOffersEndAfterClicksBeside) {
    leaveTheOffersAndType(LeaveOffer::clickBesideThenAnswer);
}

TEST_F(AISetupOffersTest, TheSearchWindowComesBackWithTheKeyboardWhenTheOffersEndAfterEscape) {
    leaveTheOffersAndType(LeaveOffer::escape);
}

namespace {

/// Starts the real program on a fresh profile with `environment` and reads its log
/// until the setup decision and the backend's build are in it.
std::string programLogUntilAISetupDecided(const std::vector<std::string>& environment, const std::string& expected) {
    test::TempDir home;
    const auto log = home / "program.log";
    const pid_t pid = test::startProgram(home.path(), {}, log, environment);
    const bool seen = test::waitFor([&] { return test::readProgramLog(log).find(expected) != std::string::npos; }, 60);
    // Give the first showing's decision its turn before reading the whole log.
    test::waitFor([&] { return test::readProgramLog(log).find("🖼️ Window painted its first frame") != std::string::npos; },
                  60);
    std::string text = test::readProgramLog(log);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(seen) << text;
    return text;
}

}  // namespace

TEST(AISetupProgram, AFreshProfileShowsTheWizardButAKeyInTheEnvironmentSkipsIt) {
    ASSERT_TRUE(std::filesystem::exists(test::programPath())) << test::programPath();
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    test::AIProviderTestServer provider;
    provider.setAnthropicKey("sk-ant-program-key-8d9e");
    const std::string unused = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());

    // The first start offers the default browser first: the wizard waits for its turn.
    const std::string fresh = programLogUntilAISetupDecided(
        {"CLAUDE_API_KEY=", "ANTHROPIC_BASE_URL=" + provider.base(), "OPENAI_BASE_URL=" + unused},
        "🧠 AI setup wizard waits for the default-browser offer");
    EXPECT_NE(fresh.find("🧠 AI setup wizard waits for the default-browser offer"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("🧠 AI setup wizard shown"), std::string::npos) << "not over the default-browser card";

    const std::string keyed = programLogUntilAISetupDecided(
        {"CLAUDE_API_KEY=sk-ant-program-key-8d9e", "ANTHROPIC_BASE_URL=" + provider.base(),
         "OPENAI_BASE_URL=" + unused},
        "🧠 AI backend reloaded: Claude");
    EXPECT_EQ(keyed.find("🧠 AI setup wizard"), std::string::npos) << keyed;
    EXPECT_EQ(keyed.find("program-key"), std::string::npos) << "the key never reaches the log";
}
