#include "Services/AutofillCoordinator.h"
#include "Services/AutofillService.h"
#include "Services/KeychainPasswordService.h"

#include "Models/SettingsManagerTestSupport.h"
#include "Platform/DefaultsStore.h"
#include "Support/AwaitTask.h"
#include "Support/FakeSecretStore.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/SavedLogins.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using ombrel::test::FakeWebView;
using ombrel::test::awaitTask;

namespace {

class AutofillCoordinatorTest : public ombrel::test::MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        AutofillService::Environment environment;
        environment.secretStore = [store = secrets] { return store; };
        environment.defaults = &defaults;
        service = std::make_unique<AutofillService>(std::move(environment));
        AutofillCoordinator::Environment c;
        c.service = service.get();
        c.settings = settings.get();
        c.currentYear = [] { return 2026; };
        c.currentMonth = [] { return 6; };
        coordinator = std::make_unique<AutofillCoordinator>(std::move(c));
    }
    void TearDown() override {
        settle();
        coordinator.reset();
        service.reset();
        MainSchedulerTest::TearDown();
    }

    /// Runs the handlers' tasks to their end.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            service->waitUntilIdle();
            scheduler.runUntilIdle();
        }
    }

    std::shared_ptr<FakeWebView> viewAt(const std::string& address) {
        auto view = std::make_shared<FakeWebView>();
        view->setUrl(Url::parse(address));
        return view;
    }

    void storeLogin(const std::string& domain, const std::string& username, const std::string& password) {
        ombrel::test::storeSavedLogin(secrets, defaults, domain, username, password);
    }

    static nlohmann::json focus(const std::string& claimedDomain) {
        return {{"fieldId", "id:user"}, {"fieldType", "username"}, {"formType", "login"},
                {"rect", {{"x", 10}, {"y", 20}, {"width", 200}, {"height", 30}}}, {"domain", claimedDomain},
                {"url", "https://" + claimedDomain + "/login"}};
    }

    ombrel::test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    ombrel::test::MemorySecretStore settingsSecrets;
    std::unique_ptr<SettingsManager> settings =
        std::make_unique<SettingsManager>(defaults, settingsSecrets, [] { return std::optional<std::string>(); });
    std::shared_ptr<ombrel::test::FakeSecretStore> secrets = std::make_shared<ombrel::test::FakeSecretStore>();
    std::unique_ptr<AutofillService> service;
    std::unique_ptr<AutofillCoordinator> coordinator;
};

}  // namespace

TEST_F(AutofillCoordinatorTest, AFocusedFieldIsAnsweredForTheViewsOwnSiteWhateverThePageClaims) {
    storeLogin("bank.example", "ada", "pw");
    // A page on another site that names the bank gets nothing.
    auto evil = viewAt("https://evil.example/login");
    coordinator->handleFieldFocused(focus("bank.example"), *evil);
    settle();
    EXPECT_FALSE(coordinator->state.get().showAutofillPrompt);

    // The bank's own page is answered for the bank, whatever it names.
    auto bank = viewAt("https://www.bank.example/login");
    coordinator->handleFieldFocused(focus("evil.example"), *bank);
    settle();
    const auto& s = coordinator->state.get();
    EXPECT_TRUE(s.showAutofillPrompt);
    EXPECT_EQ(s.autofillDomain, "www.bank.example");
    EXPECT_EQ(s.autofillFieldRect, (AutofillState::Rect{10, 20, 200, 30}));

    // The chosen login goes to the asking view while it shows that site, and only there.
    auto logins = awaitTask(scheduler, service->getPasswordCredentials("bank.example")).value.value();
    ASSERT_EQ(logins.size(), 1u);
    auto filled = awaitTask(scheduler, coordinator->fillChosenLogin(logins[0]));
    ASSERT_TRUE(filled.value.has_value());
    ASSERT_EQ(bank->evaluatedScripts.size(), 1u);
    EXPECT_NE(bank->evaluatedScripts[0].find("'www.bank.example'"), std::string::npos);
    EXPECT_NE(bank->evaluatedScripts[0].find("'pw'"), std::string::npos);
    EXPECT_TRUE(evil->evaluatedScripts.empty());

    bank->setUrl(Url::parse("https://evil.example/after-redirect"));
    auto moved = awaitTask(scheduler, coordinator->fillChosenLogin(logins[0]));
    EXPECT_EQ(moved.value, false);
    EXPECT_EQ(bank->evaluatedScripts.size(), 1u);  // nothing more was written
}

TEST_F(AutofillCoordinatorTest, ASubmittedLoginNeverRaisesAnUpdatePromptForAnotherSite) {
    storeLogin("bank.example", "ada", "old-password");
    auto evil = viewAt("https://evil.example/");
    coordinator->handleFormSubmitted(
        {{"formType", "login"}, {"username", "ada"}, {"password", "stolen"}, {"domain", "bank.example"}}, *evil);
    settle();
    auto s = coordinator->state.get();
    EXPECT_FALSE(s.isUpdatingCredential);
    EXPECT_EQ(s.pendingUpdateCredentialId, std::nullopt);
    EXPECT_EQ(s.pendingSaveDomain, "evil.example");

    coordinator->dismissSavePrompt();
    auto bank = viewAt("https://bank.example/");
    coordinator->handleFormSubmitted({{"username", " ada "}, {"password", "new-password"}, {"domain", "x"}}, *bank);
    settle();
    s = coordinator->state.get();
    EXPECT_TRUE(s.showSaveCredentialPrompt);
    EXPECT_TRUE(s.isUpdatingCredential);
    EXPECT_EQ(s.pendingSaveDomain, "bank.example");
    EXPECT_EQ(s.pendingSaveUsername, "ada");
}

TEST_F(AutofillCoordinatorTest, AFailedSaveKeepsThePromptOpenWithItsError) {
    auto site = viewAt("https://shop.example/");
    coordinator->handleFormSubmitted({{"username", "ada"}, {"password", "pw"}}, *site);
    settle();
    ASSERT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    secrets->refuseSet = true;
    EXPECT_EQ(awaitTask(scheduler, coordinator->savePendingLogin()).value, false);
    EXPECT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    EXPECT_TRUE(coordinator->state.get().saveError.has_value());
    EXPECT_EQ(coordinator->state.get().pendingSavePassword, "pw");
    secrets->refuseSet = false;
    EXPECT_EQ(awaitTask(scheduler, coordinator->savePendingLogin()).value, true);
    EXPECT_FALSE(coordinator->state.get().showSaveCredentialPrompt);
    EXPECT_EQ(awaitTask(scheduler, service->passwordCandidates("shop.example")).value->size(), 1u);
}

TEST_F(AutofillCoordinatorTest, ASavePromptLeftOverFromAnotherSiteCloses) {
    auto site = viewAt("https://accounts.shop.com/");
    coordinator->handleFormSubmitted({{"username", "ada"}, {"password", "pw"}}, *site);
    settle();
    ASSERT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    coordinator->siteShown("www.shop.com");  // the same site: stays
    EXPECT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    coordinator->siteShown("elsewhere.org");
    EXPECT_FALSE(coordinator->state.get().showSaveCredentialPrompt);
    EXPECT_EQ(coordinator->state.get().pendingSavePassword, "");
}

TEST_F(AutofillCoordinatorTest, ASubmittedCardsShortYearIsTheYearTheUserMeans) {
    struct Case {
        const char* year;
        std::int64_t read;
    };
    const Case cases[] = {{"7", 2027}, {"27", 2027}, {"2031", 2031}};
    auto shop = viewAt("https://shop.example/checkout");
    for (const auto& c : cases) {
        coordinator->state.modify([](AutofillState& s) { s = {}; });
        coordinator->handleCardSubmitted({{"cardNumber", "4111 1111 1111 1111"}, {"expirationMonth", "07"},
                                          {"expirationYear", c.year}, {"cvv", "123"}, {"domain", "bank.example"}},
                                         *shop);
        settle();
        const auto& s = coordinator->state.get();
        ASSERT_TRUE(s.pendingSaveCreditCard.has_value()) << c.year;
        EXPECT_EQ(s.pendingSaveCreditCard->expirationYear, c.read) << c.year;
        EXPECT_EQ(s.pendingSaveCreditCard->expirationMonth, 7);
        EXPECT_EQ(s.autofillDomain, "shop.example");
    }
}

TEST_F(AutofillCoordinatorTest, ATypedPasswordIsOfferedOnlyForTheSiteItWasTypedOn) {
    ombrel::test::LogCapture log;
    auto view = viewAt("https://login.example.com/");
    coordinator->handlePasswordTyped("ada", "typed-secret", *view);
    coordinator->offerPasswordSaveOnNavigation(*view, std::string("elsewhere.org"));
    settle();
    EXPECT_FALSE(coordinator->state.get().showSaveCredentialPrompt);

    coordinator->handlePasswordTyped("ada", "typed-secret", *view);
    coordinator->offerPasswordSaveOnNavigation(*view, std::string("example.com"));
    settle();
    EXPECT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    EXPECT_EQ(coordinator->state.get().pendingSaveDomain, "login.example.com");
    for (const auto& line : log.standardLines())
        for (const char* text : {"typed-secret", "ada", "example.com"}) EXPECT_EQ(line.find(text), std::string::npos) << line;
}
