#include "Models/AIEndpoints.h"
#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Platform/HttpClient.h"
#include "Platform/NotificationCenter.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "Services/AI/ModelResolver.h"
#include "Support/AwaitTask.h"
#include "Support/AIProviderTestServer.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"
#include "App/Setup/AISetupCoordinator.h"
#include "App/Setup/AISetupWizardState.h"

#include <fstream>
#include <sstream>

using namespace ombrel;
using SetupOption = AISetupWizardState::WizardOption;
using WizardBehaviour = test::AIProviderTestServer::Behaviour;

namespace {

constexpr const char* kWizardClaudeKey = "sk-ant-wizard-key-7f3a9c";
constexpr const char* kWizardOpenAIKey = "sk-wizard-openai-key-1b2c";

std::string wizardFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Settings over a real defaults file and the owner-only encrypted secret file, a
/// provider stand-in, and a wizard whose key checks go to it.
class AISetupWizardTest : public test::MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        platform::DefaultsStore::setStandardForTesting(&defaults);
        SettingsManager::setSharedForTesting(&settings);
        server.setAnthropicKey(kWizardClaudeKey);
        server.setOpenAIKey(kWizardOpenAIKey);
    }
    void TearDown() override {
        wizard.reset();
        while (client.activeCount() > 0 && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
        SettingsManager::setSharedForTesting(nullptr);
        platform::DefaultsStore::setStandardForTesting(nullptr);
        MainSchedulerTest::TearDown();
    }
    AISetupWizardState& open() {
        AISetupWizardState::Environment environment;
        environment.endpoints = [this] {
            AIEndpoints e;
            e.anthropicBase = e.openaiBase = e.localModelBase = server.base();
            e.timeoutScale = 0.1;
            return e;
        };
        environment.client = &client;
        environment.onDevice = &onDevice;
        environment.openURL = [this](const std::string& url) { opened.push_back(url); };
        wizard = std::make_unique<AISetupWizardState>(settings, [this] { ++completions; }, environment);
        wizard->refreshOnDeviceStatus();
        return *wizard;
    }
    template <typename Predicate>
    void runUntil(Predicate done) {
        test::runMainUntil(scheduler, done);
    }

    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    PlatformSettingsSecretStore secrets{std::make_shared<platform::EncryptedFileSecretStore>(dir.path() / "secrets",
                                                                                            dir.path() / "secrets.key")};
    SettingsManager settings{defaults, secrets, [this] { return developerKey; }};
    std::optional<std::string> developerKey;
    test::AIProviderTestServer server;
    platform::HttpClient client{"OmbrelTests/1"};
    OnDeviceModelStatus onDevice;
    std::unique_ptr<AISetupWizardState> wizard;
    int completions = 0;
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(AISetupWizardTest, WithNoKeyTheFooterAsksForAChoiceAndBlankKeysCannotBeSaved) {
    auto& w = open();
    EXPECT_FALSE(w.currentBackendUsable());
    EXPECT_EQ(w.onDeviceStatus.kind, AISetupWizardState::OnDeviceStatus::Kind::unavailable);
    EXPECT_FALSE(w.showOSUpgradeGate());
    w.tap(SetupOption::claude);
    for (const char* draft : {"", "   ", " \n\t"}) {
        w.editDraft(SetupOption::claude, draft);
        EXPECT_FALSE(w.canSave(SetupOption::claude)) << '"' << draft << '"';
        w.validateAndSaveClaude();
        EXPECT_FALSE(w.claudeValidating);
    }
    EXPECT_TRUE(server.requestsTo("/v1/messages").empty());
    // The cards name the models the roles use now.
    EXPECT_NE(w.description(SetupOption::claude).find("claude-haiku-4-5-20251001"), std::string::npos);
    ModelResolver::shared().recordSubstitute(ModelRoles::openaiLightTask(), "gpt-5.4-mini-2026");
    EXPECT_NE(w.description(SetupOption::openai).find("gpt-5.4-mini-2026 for everyday work"), std::string::npos);
    w.openKeyPage(SetupOption::openai);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://platform.openai.com/api-keys"}));
}

TEST_F(AISetupWizardTest, FailedKeyChecksShowTheirTextAndChangeNoSetting) {
    auto& w = open();
    struct Case {
        const char* name;
        SetupOption option;
        std::string key;
        WizardBehaviour behaviour;
        bool offline;
        std::string error;
    };
    const Case cases[] = {
        {"anthropic 401", SetupOption::claude, "sk-ant-wrong", WizardBehaviour::answer, false,
         "Your Anthropic API key was rejected. Check it in Settings — it should start with “sk-ant-” and have no "
         "extra spaces."},
        {"anthropic 429", SetupOption::claude, kWizardClaudeKey, WizardBehaviour::rateLimited, false,
         "Anthropic rate limit reached — wait a moment and try again."},
        {"openai quota", SetupOption::openai, kWizardOpenAIKey, WizardBehaviour::quotaExceeded, false,
         "Your OpenAI account needs billing set up before the API works. Add a payment method at "
         "https://platform.openai.com/settings/organization → Billing, then try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setBehaviour(c.behaviour);
        if (w.selectedOption != c.option) w.tap(c.option);
        w.editDraft(c.option, c.key);
        ASSERT_TRUE(w.canSave(c.option));
        if (c.option == SetupOption::claude) w.validateAndSaveClaude();
        else w.validateAndSaveOpenAI();
        EXPECT_FALSE(w.canSave(c.option));  // while the check runs
        auto& error = c.option == SetupOption::claude ? w.claudeKeyError : w.openaiKeyError;
        runUntil([&] { return error.has_value(); });
        EXPECT_EQ(*error, c.error);
        EXPECT_TRUE(w.canSave(c.option));
        w.editDraft(c.option, c.key + "x");
        EXPECT_FALSE(error);  // editing clears it
    }
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(settings.hasCompletedAISetup.get());
    EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), "");
    EXPECT_EQ(settings.openaiAPIKey.get(), "");
    EXPECT_EQ(settings.aiBackend.get(), AIBackendChoice::onDevice);

    // Nothing answers: the offline text.
    server.setBehaviour(WizardBehaviour::answer);
    AISetupWizardState::Environment nowhere;
    nowhere.endpoints = [] {
        AIEndpoints e;
        e.anthropicBase = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
        return e;
    };
    nowhere.client = &client;
    nowhere.onDevice = &onDevice;
    AISetupWizardState offline(settings, [] {}, nowhere);
    offline.tap(SetupOption::claude);
    offline.editDraft(SetupOption::claude, kWizardClaudeKey);
    offline.validateAndSaveClaude();
    runUntil([&] { return offline.claudeKeyError.has_value(); });
    EXPECT_EQ(*offline.claudeKeyError, "Couldn't reach Anthropic — check your internet connection and try again.");
}

TEST_F(AISetupWizardTest, AnAcceptedKeyGoesToTheSecretStoreOnlyAndCompletesTheSetup) {
    std::vector<std::string> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(notifications::anthropicAPIKeyChanged, [&](const auto&) { posted.push_back("key"); });
    auto t2 = center.addObserver(notifications::aiBackendChanged, [&](const auto&) { posted.push_back("backend"); });
    test::LogCapture log;
    auto& w = open();
    w.tap(SetupOption::claude);
    w.editDraft(SetupOption::claude, std::string("  ") + kWizardClaudeKey + "\n");
    w.validateAndSaveClaude();
    runUntil([&] { return completions > 0; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), kWizardClaudeKey);  // trimmed
    EXPECT_EQ(settings.aiBackend.get(), AIBackendChoice::claude);
    EXPECT_TRUE(settings.hasCompletedAISetup.get());
    EXPECT_EQ(posted, (std::vector<std::string>{"key", "backend"}));
    EXPECT_EQ(server.requestsTo("/v1/messages").back().headers.at("x-api-key"), kWizardClaudeKey);

    EXPECT_EQ(secrets.read(SettingsManager::kAnthropicKeyAccount), kWizardClaudeKey);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(wizardFileText(entry.path()).find("wizard-key"), std::string::npos) << entry.path();
        }
    }
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("wizard-key"), std::string::npos) << line;
}

TEST_F(AISetupWizardTest, ACheckStillRunningWhenTheUserPressesDoneDoesNotOverrideTheChoice) {
    settings.aiBackend = AIBackendChoice::openai;
    settings.openaiAPIKey = kWizardOpenAIKey;
    auto& w = open();
    EXPECT_TRUE(w.currentBackendUsable());  // "Done" is offered from the start
    w.tap(SetupOption::claude);
    w.editDraft(SetupOption::claude, kWizardClaudeKey);
    w.validateAndSaveClaude();
    ASSERT_TRUE(w.claudeValidating);
    w.done();
    EXPECT_EQ(completions, 1);
    runUntil([&] { return !server.requestsTo("/v1/messages").empty(); });
    while (client.activeCount() > 0 && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
    scheduler.runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(settings.aiBackend.get(), AIBackendChoice::openai);
    EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), "");
}

TEST_F(AISetupWizardTest, TheOnDeviceModelIsUsedOnceItsServerAnswers) {
    server.setOpenAIKey("");  // the stand-in is a local model server: no key
    auto& w = open();
    w.tap(SetupOption::onDevice);
    w.recheckOnDevice();  // the stand-in lists no model: not ready
    runUntil([&] { return !w.checkingOnDevice; });
    EXPECT_EQ(w.onDeviceStatus.kind, AISetupWizardState::OnDeviceStatus::Kind::unavailable);
    EXPECT_NE(w.onDeviceStatus.reason.find("not ready"), std::string::npos);
    EXPECT_EQ(completions, 0);
    server.setModels({"local"});
    w.recheckOnDevice();
    runUntil([&] { return completions > 0; });
    EXPECT_EQ(settings.aiBackend.get(), AIBackendChoice::onDevice);
    EXPECT_TRUE(settings.hasCompletedAISetup.get());
}

TEST_F(AISetupWizardTest, CoordinatorDecidesWhenTheWizardShows) {
    struct Case {
        const char* name;
        bool completed;
        AIBackendChoice choice;
        std::string anthropicKey;
        std::optional<std::string> environmentKey;
        std::string openaiKey;
        bool onDeviceAvailable;
        AISetupCoordinator::Decision decision;
        AIBackendChoice after;
    };
    using C = AIBackendChoice;
    constexpr auto wizard = AISetupCoordinator::Decision::wizard;
    constexpr auto nothing = AISetupCoordinator::Decision::nothing;
    // A setup completed (or put off) whose backend cannot work: a banner, never the wizard.
    constexpr auto banner = AISetupCoordinator::Decision::banner;
    const Case cases[] = {
        {"fresh profile", false, C::onDevice, "", std::nullopt, "", false, wizard, C::onDevice},
        {"on-device available", false, C::claude, "", std::nullopt, "", true, nothing, C::onDevice},
        {"key in the environment", false, C::onDevice, "", std::string("sk-ant-env"), "", false, nothing,
         C::claude},
        {"on-device wins over a key", false, C::openai, "sk-ant-1", std::nullopt, "", true, nothing,
         C::onDevice},
        {"only an OpenAI key", false, C::openai, "", std::nullopt, "sk-1", false, wizard, C::openai},
        {"blank environment key", false, C::onDevice, "", std::string("   "), "", false, wizard,
         C::onDevice},
        {"completed, still usable", true, C::openai, "", std::nullopt, "sk-1", false, nothing, C::openai},
        {"completed, key cleared", true, C::openai, "", std::nullopt, "", false, banner, C::openai},
        {"completed, key made blank", true, C::claude, "  ", std::nullopt, "", false, banner, C::claude},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.hasCompletedAISetup = c.completed;
        settings.aiBackend = c.choice;
        settings.anthropicAPIKeyOverride = c.anthropicKey;
        settings.openaiAPIKey = c.openaiKey;
        developerKey = c.environmentKey;
        EXPECT_EQ(AISetupCoordinator::decide(settings, c.onDeviceAvailable), c.decision);
        EXPECT_EQ(settings.aiBackend.get(), c.after);
        EXPECT_EQ(settings.hasCompletedAISetup.get(), c.completed || c.decision == nothing);
    }
}

// A new address for the model server is checked the way Settings checks it, and
// nothing changes (the setting, the server in use, the setup) until the user confirms
// it, which is offered only once a server there answers.
TEST_F(AISetupWizardTest, ANewServerAddressChangesNothingUntilTheUserConfirmsIt) {
    server.setOpenAIKey("");
    server.setModels({"local"});
    settings.aiBackend = AIBackendChoice::onDevice;
    ASSERT_EQ(test::awaitTask(scheduler, onDevice.refresh(server.base(), client, 0.1)).value,
              OnDeviceModelStatus::State::available);
    auto& w = open();
    const std::string inUse = w.localServerAddress();
    using Stage = LocalModelServerChange::Stage;
    struct Case {
        const char* what;
        std::string typed;
        Stage stage;
        std::string words;
    } cases[] = {
        {"not an address", "ftp://127.0.0.1", Stage::invalid, "Enter the model server's address"},
        {"nothing answers", "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort()), Stage::noAnswer,
         "The address in use stays " + inUse},
        {"another machine", "http://192.0.2.10:8080", Stage::noAnswer,
         "192.0.2.10 is another machine, not this computer: the pages Ombrel names topics from would be sent to it."},
    };
    for (const auto& c : cases) {
        w.checkServerAddress(c.typed);
        runUntil([&] { return w.serverChange.stage() != Stage::checking; });
        EXPECT_EQ(w.serverChange.stage(), c.stage) << c.what;
        EXPECT_NE(w.serverChange.message().find(c.words), std::string::npos) << c.what << ": " << w.serverChange.message();
        EXPECT_FALSE(w.serverChange.confirmLabel()) << c.what;
        w.confirmServerChange();
        EXPECT_FALSE(defaults.stringValue(AIEndpoints::kLocalModelBaseKey)) << c.what;
        EXPECT_EQ(w.localServerAddress(), inUse) << c.what;
        EXPECT_TRUE(onDevice.isAvailable()) << c.what << ": the server in use is not looked at anew";
        EXPECT_EQ(completions, 0) << c.what;
    }

    // A server that answers is offered; confirmed, it is kept and used.
    test::AIProviderTestServer other;
    other.setModels({"other-model"});
    w.checkServerAddress(other.base() + "/");
    runUntil([&] { return w.serverChange.stage() != Stage::checking; });
    ASSERT_EQ(w.serverChange.stage(), Stage::answers);
    EXPECT_EQ(w.serverChange.message(), "A model server answers at " + other.base() + " (other-model).");
    EXPECT_EQ(w.serverChange.confirmLabel(), std::optional<std::string>("Use This Server"));
    EXPECT_FALSE(defaults.stringValue(AIEndpoints::kLocalModelBaseKey));
    w.confirmServerChange();
    runUntil([&] { return completions > 0; });
    EXPECT_EQ(defaults.stringValue(AIEndpoints::kLocalModelBaseKey), other.base());
    EXPECT_EQ(w.localServerAddress(), other.base());
    EXPECT_EQ(onDevice.model(), "other-model");
}

// The on-device card says where pages go: nowhere for this computer's server, to that
// machine for another one the user agreed to.
TEST_F(AISetupWizardTest, TheOnDeviceCardSaysWherePagesGo) {
    struct Case {
        const char* address;
        bool local;
    } cases[] = {{"http://127.0.0.1:8080", true}, {"http://192.0.2.10:8080", false}};
    for (const auto& c : cases) {
        AIEndpoints::keepLocalModelAddress(defaults, LocalModelAddress::check(c.address));
        AISetupWizardState::Environment environment;
        environment.client = &client;
        environment.onDevice = &onDevice;
        AISetupWizardState w(settings, [] {}, environment);
        const auto text = w.description(SetupOption::onDevice);
        EXPECT_EQ(text.find("Everything runs locally") != std::string::npos, c.local) << c.address << ": " << text;
        EXPECT_EQ(text.find("192.0.2.10 is another machine: the pages Ombrel names topics from are sent to it") !=
                      std::string::npos,
                  !c.local)
            << c.address;
        EXPECT_EQ(LocalModelServerChange::readyWords(c.address),
                  c.local ? "✓ The on-device model is ready on this computer."
                          : "✓ The model server at 192.0.2.10 is ready; pages are sent to it.")
            << c.address;
    }
}
