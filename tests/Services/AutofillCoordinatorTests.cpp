/*
 * Drives the autofill coordinator from page messages to prompts, saves and fills, with fake views
 * and a fake secret store. A message comes with the view that sent it, and the site is taken from
 * that view's address, not from the domain the message claims. The coordinator publishes what it
 * decides in one shared state object, which the tests read after settle() has let the started work
 * finish. Saving uses the pending values in that state; filling goes back to the view that asked,
 * and only while it still shows the same site.
 */
#include "Services/AutofillCoordinator.h"
#include "Services/AutofillService.h"
#include "Services/KeychainPasswordService.h"

#include "Models/SettingsManagerTestSupport.h"
#include "Platform/DefaultsStore.h"
#include "Support/AwaitTask.h"
#include "Support/FakeSecretStore.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/AutofillPartsFixture.h"
#include "Support/SavedLogins.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using ombrel::test::FakeWebView;
using ombrel::test::awaitTask;

namespace {

// The inherited fixture supplies the coordinator, service, settings, stores and scheduler; the
// helpers here only add views, logins and messages.
class AutofillCoordinatorTest : public ombrel::test::AutofillPartsTest {
protected:
    std::shared_ptr<FakeWebView> viewAt(const std::string& address) {
        auto view = std::make_shared<FakeWebView>();
        view->setUrl(Url::parse(address));
        return view;
    }

    void storeLogin(const std::string& domain, const std::string& username, const std::string& password) {
        ombrel::test::storeSavedLogin(secrets, defaults, domain, username, password);
    }

    // Puts the claimed domain into both "domain" and "url", so a test can make the whole message
    // disagree with the view that sends it.
    static nlohmann::json focus(const std::string& claimedDomain) {
        return {{"fieldId", "id:user"}, {"fieldType", "username"}, {"formType", "login"},
                {"rect", {{"x", 10}, {"y", 20}, {"width", 200}, {"height", 30}}}, {"domain", claimedDomain},
                {"url", "https://" + claimedDomain + "/login"}};
    }
};

}  // namespace

TEST_F(AutofillCoordinatorTest, AFocusedFieldIsAnsweredForTheViewsOwnSiteWhateverThePageClaims) {
    storeLogin("bank.example", "ada", "pw");
    // A page on another site that names the bank gets nothing.
    auto evil = viewAt("https://evil.example/login");
    coordinator->handleFieldFocused(focus("bank.example"), *evil);
    // The answer is worked out asynchronously, so the state says nothing useful until this has
    // run.
    settle();
    EXPECT_FALSE(coordinator->state.get().showAutofillPrompt);

    // The bank's own page is answered for the bank, whatever it names.
    auto bank = viewAt("https://www.bank.example/login");
    coordinator->handleFieldFocused(focus("evil.example"), *bank);
    settle();
    const auto& s = coordinator->state.get();
    EXPECT_TRUE(s.showAutofillPrompt);
    // The state keeps the full host of the view, while the login was stored under bank.example.
    // The lookup therefore has to find a login saved for the parent domain.
    EXPECT_EQ(s.autofillDomain, "www.bank.example");
    EXPECT_EQ(s.autofillFieldRect, (AutofillState::Rect{10, 20, 200, 30}));

    // The chosen login goes to the asking view while it shows that site, and only there.
    auto logins = awaitTask(scheduler, service->getPasswordCredentials("bank.example")).value.value();
    // Ends the test on any other count, because the first login is used below.
    ASSERT_EQ(logins.size(), 1u);
    auto filled = awaitTask(scheduler, coordinator->fillChosenLogin(logins[0]));
    ASSERT_TRUE(filled.value.has_value());
    ASSERT_EQ(bank->evaluatedScripts.size(), 1u);
    // The script names the host it was made for beside the password, so both must appear in it as
    // quoted literals.
    EXPECT_NE(bank->evaluatedScripts[0].find("'www.bank.example'"), std::string::npos);
    EXPECT_NE(bank->evaluatedScripts[0].find("'pw'"), std::string::npos);
    EXPECT_TRUE(evil->evaluatedScripts.empty());

    bank->setUrl(Url::parse("https://evil.example/after-redirect"));
    // It is the same view object, now at another address. Having asked earlier is not enough; the
    // site is compared again at the time of the fill.
    auto moved = awaitTask(scheduler, coordinator->fillChosenLogin(logins[0]));
    // Compared with false and not merely tested, because an empty optional would mean that the
    // task never finished.
    EXPECT_EQ(moved.value, false);
    EXPECT_EQ(bank->evaluatedScripts.size(), 1u);  // nothing more was written
}

TEST_F(AutofillCoordinatorTest, ASubmittedLoginNeverRaisesAnUpdatePromptForAnotherSite) {
    storeLogin("bank.example", "ada", "old-password");
    auto evil = viewAt("https://evil.example/");
    // The user name exists at the bank and the message claims the bank. If the claim were
    // believed, this would become an update of the bank's login with a password from another site.
    coordinator->handleFormSubmitted(
        {{"formType", "login"}, {"username", "ada"}, {"password", "stolen"}, {"domain", "bank.example"}}, *evil);
    settle();
    auto s = coordinator->state.get();
    EXPECT_FALSE(s.isUpdatingCredential);
    EXPECT_EQ(s.pendingUpdateCredentialId, std::nullopt);
    EXPECT_EQ(s.pendingSaveDomain, "evil.example");

    // Clears the first prompt, so what is read next comes from the bank's own form.
    coordinator->dismissSavePrompt();
    auto bank = viewAt("https://bank.example/");
    // The spaces around the name have to be trimmed before the lookup, or " ada " would match no
    // stored login and be offered as a new one. The claimed domain "x" is ignored here too.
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
    // Makes the secret store turn down writes, so the save fails after the prompt has been
    // accepted.
    secrets->refuseSet = true;
    EXPECT_EQ(awaitTask(scheduler, coordinator->savePendingLogin()).value, false);
    EXPECT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    EXPECT_TRUE(coordinator->state.get().saveError.has_value());
    // The typed password has to survive the failure, since the second save below works from the
    // same pending values without another form submit.
    EXPECT_EQ(coordinator->state.get().pendingSavePassword, "pw");
    secrets->refuseSet = false;
    EXPECT_EQ(awaitTask(scheduler, coordinator->savePendingLogin()).value, true);
    EXPECT_FALSE(coordinator->state.get().showSaveCredentialPrompt);
    // Exactly one candidate: the refused attempt left no entry behind.
    EXPECT_EQ(awaitTask(scheduler, service->passwordCandidates("shop.example")).value->size(), 1u);
}

TEST_F(AutofillCoordinatorTest, ASavePromptLeftOverFromAnotherSiteCloses) {
    auto site = viewAt("https://accounts.shop.com/");
    coordinator->handleFormSubmitted({{"username", "ada"}, {"password", "pw"}}, *site);
    settle();
    ASSERT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    // The hosts differ but share shop.com, so sites are compared by their common domain and not by
    // full host name.
    coordinator->siteShown("www.shop.com");  // the same site: stays
    EXPECT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    coordinator->siteShown("elsewhere.org");
    EXPECT_FALSE(coordinator->state.get().showSaveCredentialPrompt);
    // Closing the prompt must also wipe the password it was holding, not just hide it.
    EXPECT_EQ(coordinator->state.get().pendingSavePassword, "");
}

TEST_F(AutofillCoordinatorTest, ASubmittedCardsShortYearIsTheYearTheUserMeans) {
    struct Case {
        const char* year;
        std::int64_t read;
    };
    // One digit and two digits both land in 2027. Simply adding 2000 would turn "7" into 2007, a
    // year long past for a card. Four digits are taken as they are.
    const Case cases[] = {{"7", 2027}, {"27", 2027}, {"2031", 2031}};
    auto shop = viewAt("https://shop.example/checkout");
    for (const auto& c : cases) {
        // Starts each round from an empty state, so a card left by the previous year cannot
        // satisfy the checks.
        coordinator->state.modify([](AutofillState& s) { s = {}; });
        coordinator->handleCardSubmitted({{"cardNumber", "4111 1111 1111 1111"}, {"expirationMonth", "07"},
                                          {"expirationYear", c.year}, {"cvv", "123"}, {"domain", "bank.example"}},
                                         *shop);
        settle();
        const auto& s = coordinator->state.get();
        ASSERT_TRUE(s.pendingSaveCreditCard.has_value()) << c.year;
        EXPECT_EQ(s.pendingSaveCreditCard->expirationYear, c.read) << c.year;
        EXPECT_EQ(s.pendingSaveCreditCard->expirationMonth, 7);
        // The message claimed bank.example, yet the card is filed under the site of the view.
        EXPECT_EQ(s.autofillDomain, "shop.example");
    }
}

TEST_F(AutofillCoordinatorTest, ATypedPasswordIsOfferedOnlyForTheSiteItWasTypedOn) {
    // Set up before the first password is typed, so the whole exchange is captured.
    ombrel::test::LogCapture log;
    auto view = viewAt("https://login.example.com/");
    coordinator->handlePasswordTyped("ada", "typed-secret", *view);
    // The second argument is where the view is heading. It belongs to another site, so the typed
    // password must not be offered.
    coordinator->offerPasswordSaveOnNavigation(*view, std::string("elsewhere.org"));
    settle();
    EXPECT_FALSE(coordinator->state.get().showSaveCredentialPrompt);

    // Typed again, so the second navigation is judged on an entry of its own.
    coordinator->handlePasswordTyped("ada", "typed-secret", *view);
    coordinator->offerPasswordSaveOnNavigation(*view, std::string("example.com"));
    settle();
    EXPECT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    // Moving from login.example.com to example.com stays on one site. The prompt names the host
    // where the password was typed, not the destination.
    EXPECT_EQ(coordinator->state.get().pendingSaveDomain, "login.example.com");
    // Searching for "example.com" also catches the longer login host, so the log may show neither
    // the secret, the user name nor the site.
    for (const auto& line : log.standardLines())
        for (const char* text : {"typed-secret", "ada", "example.com"}) EXPECT_EQ(line.find(text), std::string::npos) << line;
}

// Logins fill only while the password switch is on: a user-name field asks nothing
// with it off, and a login chosen before is not filled either.
TEST_F(AutofillCoordinatorTest, ThePasswordSwitchGovernsUserNameFieldsToo) {
    storeLogin("bank.example", "ada", "pw");
    auto bank = viewAt("https://bank.example/login");
    settings->autofillPasswords.set(false);
    // Each kind of login field is tried, because a switch checked for "password" alone would still
    // let the user-name and e-mail fields raise the prompt.
    for (const char* field : {"username", "email", "password"}) {
        auto body = focus("bank.example");
        body["fieldType"] = field;
        coordinator->handleFieldFocused(body, *bank);
        settle();
        EXPECT_FALSE(coordinator->state.get().showAutofillPrompt) << field;
    }
    // The same view, login and field do raise the prompt once the switch is on, which shows that
    // the silence above came from the switch.
    settings->autofillPasswords.set(true);
    coordinator->handleFieldFocused(focus("bank.example"), *bank);
    settle();
    ASSERT_TRUE(coordinator->state.get().showAutofillPrompt);
    // Turned off between the prompt and the choice. The fill has to read the setting again instead
    // of relying on the prompt that was already shown.
    settings->autofillPasswords.set(false);
    // The service still hands out the login with the switch off, so it is the coordinator that has
    // to refuse the fill.
    auto logins = awaitTask(scheduler, service->getPasswordCredentials("bank.example")).value.value();
    EXPECT_EQ(awaitTask(scheduler, coordinator->fillChosenLogin(logins.at(0))).value, false);
    EXPECT_TRUE(bank->evaluatedScripts.empty());
}

// A navigation in the view on screen takes down the popover and both form banners;
// the save prompts stay.
TEST_F(AutofillCoordinatorTest, ANavigationTakesThePopoverAndTheFormBannersDown) {
    // Sets all five flags directly, without forms or stored data, so each one that is down
    // afterwards was lowered by the call under test.
    coordinator->state.modify([](AutofillState& s) {
        s.showAutofillPrompt = s.showAddressFormBanner = s.showCreditCardFormBanner = true;
        s.showSaveCredentialPrompt = s.showSaveAddressPrompt = true;
    });
    coordinator->hidePromptOnNavigation();
    const auto& s = coordinator->state.get();
    EXPECT_FALSE(s.showAutofillPrompt);
    EXPECT_FALSE(s.showAddressFormBanner);
    EXPECT_FALSE(s.showCreditCardFormBanner);
    EXPECT_TRUE(s.showSaveCredentialPrompt);
    EXPECT_TRUE(s.showSaveAddressPrompt);
}

// Two Saves of one prompt (a double click) store one login, even one without a user
// name, which is filed under a new id each time it is stored.
TEST_F(AutofillCoordinatorTest, ADoubleSaveStoresOnce) {
    auto site = viewAt("https://shop.example/");
    coordinator->handleFormSubmitted({{"username", ""}, {"password", "pw"}}, *site);
    settle();
    ASSERT_TRUE(coordinator->state.get().showSaveCredentialPrompt);
    // Left empty at first, so a task that never finishes cannot pass for one that answered false.
    std::optional<bool> first, second;
    // Both saves are started before settle(), so the second can arrive while the first is still
    // under way. The lambdas write to the locals by reference, so both tasks must finish inside
    // this scope.
    platform::spawn([&]() -> platform::Task<void> { first = co_await coordinator->savePendingLogin(); });
    platform::spawn([&]() -> platform::Task<void> { second = co_await coordinator->savePendingLogin(); });
    settle();
    EXPECT_EQ(first, true);
    // The second save reports false because the first has already claimed the pending login.
    EXPECT_EQ(second, false);
    EXPECT_EQ(awaitTask(scheduler, service->passwordCandidates("shop.example")).value->size(), 1u);
}

// "Never for this site" on the card prompt marks the site it was raised for, though
// another site's field was focused since; a card links to a stored address of the
// same street (in any letter case) and postal code, and stores any other first.
TEST_F(AutofillCoordinatorTest, TheCardPromptSavesItsBillingAddressOnceAndNeverSavesItsOwnSite) {
    AddressCredential home;
    home.streetAddress = "12 Analytical Row";
    home.city = "London";
    home.postalCode = "W1";
    // A task that did not finish counts as a failure here, and the rest depends on this address
    // being stored.
    ASSERT_TRUE(awaitTask(scheduler, service->saveAddress(home)).value.value_or(false));
    struct Case {
        const char* number;
        const char* street;
        const char* postalCode;
        bool reusesHome;
    };
    // Each case differs from the stored address in letter case only. The first varies the street
    // and still matches; the second varies the postal code, and "w1" is not "W1", so a new address
    // is stored.
    const Case cases[] = {{"4111 1111 1111 1111", "12 ANALYTICAL ROW", "W1", true},
                          {"4012 8888 8888 1881", "12 Analytical Row", "w1", false}};
    auto shop = viewAt("https://shop.example/checkout");
    for (const auto& c : cases) {
        coordinator->handleCardSubmitted(
            {{"cardNumber", c.number}, {"expirationMonth", "07"}, {"expirationYear", "30"},
             {"cardholderName", "Ada Lovelace"},
             {"billingAddress", {{"streetAddress", c.street}, {"city", "London"}, {"postalCode", c.postalCode}}}},
            *shop);
        settle();
        ASSERT_TRUE(coordinator->state.get().showSaveCreditCardPrompt) << c.street;
        // Counted again in each round, after the prompt is up but before any save, so the
        // difference is what this save alone added.
        const auto before = awaitTask(scheduler, service->getAddresses()).value->size();
        std::optional<bool> first, second;
        platform::spawn([&]() -> platform::Task<void> { first = co_await coordinator->savePendingCard(); });
        platform::spawn([&]() -> platform::Task<void> { second = co_await coordinator->savePendingCard(); });
        settle();
        EXPECT_EQ(first, true);
        EXPECT_EQ(second, false);
        EXPECT_FALSE(coordinator->state.get().showSaveCreditCardPrompt);
        const auto addresses = awaitTask(scheduler, service->getAddresses()).value.value();
        // Grows by one at most, although two saves ran: the address must not be stored twice
        // either.
        EXPECT_EQ(addresses.size(), before + (c.reusesHome ? 0 : 1)) << c.street;
        const auto cards = awaitTask(scheduler, service->getCreditCards()).value.value();
        ASSERT_FALSE(cards.empty());
        // Picks the newest card by its creation time, since by the second round the list holds two
        // and its order is not relied on.
        const auto& saved = *std::max_element(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
            return a.createdAt < b.createdAt;
        });
        ASSERT_TRUE(saved.billingAddressId.has_value());
        // Checks both directions at once: linked to the stored address when it matches, and to a
        // different one when it does not.
        EXPECT_EQ(*saved.billingAddressId == home.id, c.reusesHome) << c.street;
        // The same card again: not offered twice.
        coordinator->handleCardSubmitted({{"cardNumber", c.number}, {"expirationMonth", "7"},
                                          {"expirationYear", "2030"}},
                                         *shop);
        // Month "7" and year "2030" are other spellings of "07" and "30", so the values must be
        // normalised before the card is compared with the stored one.
        settle();
        EXPECT_FALSE(coordinator->state.get().showSaveCreditCardPrompt);
    }

    // A number not stored so far, because a known card would raise no prompt.
    coordinator->handleCardSubmitted(
        {{"cardNumber", "5555 5555 5555 4444"}, {"expirationMonth", "01"}, {"expirationYear", "31"}}, *shop);
    settle();
    ASSERT_TRUE(coordinator->state.get().showSaveCreditCardPrompt);
    // Meanwhile an address form of another site asks for its banner.
    auto other = viewAt("https://other.example/address");
    coordinator->handleFieldFocused({{"fieldType", "address_line1"}, {"formType", "address"},
                                     {"rect", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}}},
                                    *other);
    settle();
    // Confirms that the shared domain field has really moved on. Without this, the check below
    // could pass even if the exclusion were taken from that field.
    ASSERT_EQ(coordinator->state.get().autofillDomain, "other.example");
    coordinator->neverSavePendingCard();
    EXPECT_FALSE(coordinator->state.get().showSaveCreditCardPrompt);
    EXPECT_TRUE(service->isExcluded("shop.example", AutofillCredentialType::creditCard));
    // The site whose field was focused last stays unmarked, and the mark on the shop covers cards
    // only, so its passwords can still be offered.
    EXPECT_FALSE(service->isExcluded("other.example", AutofillCredentialType::creditCard));
    EXPECT_FALSE(service->isExcluded("shop.example", AutofillCredentialType::password));
}

// A whole form fills only in the view that asked, while it shows the site it asked
// for; the card also goes to its payment frames, and no line of the default log
// carries its number.
TEST_F(AutofillCoordinatorTest, AWholeFormFillsTheAskingViewOnly) {
    CreditCardCredential card;
    card.cardholderName = "Ada Lovelace";
    card.cardNumber = "4111111111111111";
    card.cvv = "737";
    card.expirationMonth = 7;
    card.expirationYear = 2030;
    ASSERT_TRUE(awaitTask(scheduler, service->saveCreditCard(card)).value.value_or(false));
    auto shop = viewAt("https://shop.example/checkout");
    // Makes this view the asking one; the fill below is given only the card and has to remember
    // where it goes.
    coordinator->handleFieldFocused({{"fieldType", "cc_number"}, {"formType", "payment"},
                                     {"rect", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}}},
                                    *shop);
    settle();
    ASSERT_TRUE(coordinator->state.get().showCreditCardFormBanner);
    // Capture starts after the card is stored, so the lines searched below come from the fill.
    ombrel::test::LogCapture log;
    EXPECT_EQ(awaitTask(scheduler, coordinator->fillEntireCreditCardForm(card)).value, true);
    ASSERT_EQ(shop->evaluatedScripts.size(), 2u);  // the main frame, then the payment frames
    EXPECT_NE(shop->evaluatedScripts[1].find("__ombrelFillCard"), std::string::npos);
    // Identifiers are left out of the search, because three digits such as 737 can turn up inside
    // one by chance.
    for (const auto& line : log.standardLinesWithoutIds())
        for (const char* text : {"4111111111111111", "737", "Ada"}) EXPECT_EQ(line.find(text), std::string::npos) << line;

    // The view stays the same but its site has changed, so both whole-form fills must answer
    // false, and the script count stays at the two from before.
    shop->setUrl(Url::parse("https://elsewhere.example/"));
    EXPECT_EQ(awaitTask(scheduler, coordinator->fillEntireCreditCardForm(card)).value, false);
    EXPECT_EQ(awaitTask(scheduler, coordinator->fillEntireAddressForm(AddressCredential{})).value, false);
    EXPECT_EQ(shop->evaluatedScripts.size(), 2u);
}
