/*
 * Runs AutofillPrompts against the fixture's coordinator and service. The tests put a state into
 * the coordinator, either whole or through a focus event, and then read back titles, errors,
 * placement and list rows, or run the prompts' actions and look at the state again. Lists of
 * choices and fills are tasks, so their results are read through awaitTask. A row carries its
 * texts together with a fill action, which acts on the web view that asked. The last test needs
 * none of this and only maps overlay layers to widget kinds.
 */
#include "App/Autofill/AutofillPrompts.h"
#include "App/BrowserWindowModel.h"
#include "Models/AutofillState.h"
#include "Services/AutofillCoordinator.h"
#include "Services/AutofillService.h"

#include "Models/SettingsManagerTestSupport.h"
#include "Platform/DefaultsStore.h"
#include "Support/AwaitTask.h"
#include "Support/FakeWebView.h"
#include "Support/FakeSecretStore.h"
#include "Support/AutofillPartsFixture.h"
#include "Support/SavedLogins.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using ombrel::test::awaitTask;
using Kind = AutofillPromptTexts::ListKind;

namespace {

class AutofillPromptsTest : public ombrel::test::AutofillPartsTest {
protected:
    /// Every prompt and banner showing, with the values the save prompts carry.
    AutofillState everythingShown() const {
        // All six flags must be up here. The close test expects every flag but one to be still
        // true after an action, so a flag left down would fail the cases that do not close it.
        AutofillState s;
        s.showAutofillPrompt = s.showAddressFormBanner = s.showCreditCardFormBanner = true;
        s.showSaveCredentialPrompt = s.showSaveAddressPrompt = s.showSaveCreditCardPrompt = true;
        // The login and the card wait for different domains, so a "never" action that marks the
        // wrong one shows up in the exclusion checks.
        s.pendingSaveDomain = "login.example";
        s.pendingSaveUsername = "ada";
        s.pendingSaveCardDomain = "shop.example";
        // Default values are enough for the close cases, which look only at the flags; the wording
        // test puts its own values in place of these.
        s.pendingSaveCreditCard = CreditCardCredential();
        s.pendingSaveAddress = AddressCredential();
        return s;
    }
};

}  // namespace

TEST_F(AutofillPromptsTest, EachCloseAndNeverButtonTakesDownItsOwnPromptAndNoOther) {
    using Flag = bool AutofillState::*;
    // Member pointers let one loop run every action and know which flag it has to clear. Closing
    // and "never" share a flag, so the login prompt and the card prompt each appear twice.
    const struct {
        const char* name;
        void (AutofillPrompts::*action)() const;
        Flag closes;
    } cases[] = {
        {"popover", &AutofillPrompts::dismissAutofillPrompt, &AutofillState::showAutofillPrompt},
        {"address banner", &AutofillPrompts::dismissAddressBanner, &AutofillState::showAddressFormBanner},
        {"card banner", &AutofillPrompts::dismissCardBanner, &AutofillState::showCreditCardFormBanner},
        {"save login", &AutofillPrompts::dismissSavePrompt, &AutofillState::showSaveCredentialPrompt},
        {"never login", &AutofillPrompts::neverSavePendingLogin, &AutofillState::showSaveCredentialPrompt},
        {"save card", &AutofillPrompts::dismissSaveCreditCardPrompt, &AutofillState::showSaveCreditCardPrompt},
        {"never card", &AutofillPrompts::neverSavePendingCard, &AutofillState::showSaveCreditCardPrompt},
        {"save address", &AutofillPrompts::dismissSaveAddressPrompt, &AutofillState::showSaveAddressPrompt},
    };
    const Flag all[] = {&AutofillState::showAutofillPrompt,       &AutofillState::showAddressFormBanner,
                        &AutofillState::showCreditCardFormBanner, &AutofillState::showSaveCredentialPrompt,
                        &AutofillState::showSaveAddressPrompt,    &AutofillState::showSaveCreditCardPrompt};
    const AutofillPrompts prompts(*coordinator, *service);
    for (const auto& c : cases) {
        // The full state goes back in before each case, because the action before has cleared a
        // flag. The service is not reset, so the sites marked by the "never" cases are still there
        // for the checks after the loop.
        coordinator->state.set(everythingShown());
        // A copy of the handle acts on the same coordinator.
        const AutofillPrompts copy = prompts;
        (copy.*c.action)();
        // The comparison gives the expected value: false for the flag this case closes, true for
        // the other five.
        for (const Flag flag : all)
            EXPECT_EQ(prompts.state().*flag, flag != c.closes) << c.name;
    }
    // "Never" marked the prompts' own sites, each for its own kind only.
    EXPECT_TRUE(service->isExcluded("login.example", AutofillCredentialType::password));
    EXPECT_FALSE(service->isExcluded("login.example", AutofillCredentialType::creditCard));
    EXPECT_TRUE(service->isExcluded("shop.example", AutofillCredentialType::creditCard));
    EXPECT_FALSE(service->isExcluded("shop.example", AutofillCredentialType::password));
}

// The popover asks for the focused field's kind on the asking view's own site, lists
// that site's logins with the words of its rows, and a pick fills that view.
TEST_F(AutofillPromptsTest, ThePopoverListsTheLoginsOfTheDomainItAsksForAndAPickFillsThem) {
    // Two sites with one login each: the single row expected below then also shows that the other
    // site's login was left out.
    ombrel::test::storeSavedLogin(secrets, defaults, "bank.example", "ada", "secret-1");
    ombrel::test::storeSavedLogin(secrets, defaults, "shop.example", "bob", "secret-2");
    auto bank = std::make_shared<ombrel::test::FakeWebView>();
    bank->setUrl(Url::parse("https://www.bank.example/login"));
    const nlohmann::json focus = {{"fieldId", "id:user"}, {"fieldType", "username"}, {"formType", "login"},
                                  {"rect", {{"x", 10}, {"y", 20}, {"width", 200}, {"height", 30}}},
                                  {"domain", "bank.example"}, {"url", "https://www.bank.example/login"}};
    // The rectangle is in the page's own coordinates, and the view passed here is the one that a
    // pick later fills.
    coordinator->handleFieldFocused(focus, *bank);
    settle();
    const AutofillPrompts prompts(*coordinator, *service);
    ASSERT_TRUE(prompts.state().showAutofillPrompt);
    EXPECT_EQ(prompts.popoverRequest(), (AutofillListRequest{Kind::passwords, "username", "www.bank.example"}));

    // Beside the field (10, 20, 200 × 30 in its page): below it, or above when only that fits.
    EXPECT_EQ(prompts.popoverPlacement({100, 50}, {800, 600}, 120, {1000, 800}), (Point{110, 104}));
    // The field runs from 300 + 20 = 320 to 350. Below it the popover would reach from 354 to 354
    // + 120 = 474, past the height of 400, so it goes above, at 320 - 4 - 120 = 196. In the case
    // before, it starts at 50 + 20 + 30 + 4 = 104 and ends at 224, well within 800.
    EXPECT_EQ(prompts.popoverPlacement({100, 300}, {800, 600}, 120, {1000, 400}), (Point{110, 196}));

    const auto logins = awaitTask(scheduler, prompts.choices(Kind::passwords, "bank.example")).value.value();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].title, "ada");
    EXPECT_EQ(logins[0].initial, "A");
    EXPECT_EQ(logins[0].detail, "bank.example");
    ASSERT_TRUE(logins[0].fill);
    EXPECT_TRUE(awaitTask(scheduler, logins[0].fill()).value.has_value());
    ASSERT_EQ(bank->evaluatedScripts.size(), 1u);
    // None of the row's texts holds the password. It appears only once the row is picked, as a
    // quoted string in the one script run in the asking view.
    EXPECT_NE(bank->evaluatedScripts[0].find("'secret-1'"), std::string::npos);
    // With no address stored the task still succeeds, with an empty list.
    EXPECT_TRUE(awaitTask(scheduler, prompts.choices(Kind::addresses, {})).value.value().empty());
}

// The banners' and the popover's rows for the saved cards and addresses.
TEST_F(AutofillPromptsTest, CardsAndAddressesComeWithTheirRowsAndEntries) {
    AddressCredential home;
    home.firstName = "Ada";
    home.lastName = "Lovelace";
    home.streetAddress = "12 Analytical Row";
    home.city = "London";
    // value_or(false) treats a save that failed and one that answered false alike. ASSERT stops
    // the test there, since the rows below depend on the saved values.
    ASSERT_TRUE(awaitTask(scheduler, service->saveAddress(home)).value.value_or(false));
    CreditCardCredential card;
    card.cardholderName = "Ada Lovelace";
    card.cardNumber = "4111 1111 1111 1234";
    card.expirationMonth = 7;
    card.expirationYear = 2029;
    ASSERT_TRUE(awaitTask(scheduler, service->saveCreditCard(card)).value.value_or(false));
    // The copy brings the first card's id along, so it is given a fresh one to count as a card of
    // its own.
    CreditCardCredential expired = card;
    expired.id = Uuid::random();
    expired.cardNumber = "5500 0000 0000 0004";
    // The month stays 7, so only the year decides: 07/2020 has passed, and the 07/2029 card is the
    // one row expected.
    expired.expirationYear = 2020;
    ASSERT_TRUE(awaitTask(scheduler, service->saveCreditCard(expired)).value.value_or(false));
    const AutofillPrompts prompts(*coordinator, *service);

    const auto addresses = awaitTask(scheduler, prompts.choices(Kind::addresses, {})).value.value();
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].title, "Ada Lovelace");
    EXPECT_EQ(addresses[0].detail, "12 Analytical Row, London");
    EXPECT_EQ(addresses[0].entry, "Ada Lovelace - 12 Analytical Row, London");
    EXPECT_TRUE(addresses[0].fill);

    const auto cards = awaitTask(scheduler, prompts.choices(Kind::cards, {})).value.value();
    ASSERT_EQ(cards.size(), 1u) << "a card that has run out is not offered";
    EXPECT_EQ(cards[0].title, "Visa");
    EXPECT_EQ(cards[0].detail, "Exp: 07/29");
    EXPECT_EQ(cards[0].maskedNumber, "**** **** **** 1234");
    EXPECT_EQ(cards[0].entry, "Visa **** **** **** 1234 - 07/29");
    // No page asked: a pick fills nothing.
    EXPECT_EQ(awaitTask(scheduler, cards[0].fill()).value, false);
}

// The save prompts' words and errors come from the pending values; a card or address
// prompt has none while nothing waits to be saved.
TEST_F(AutofillPromptsTest, SavePromptsSayWhatTheyStore) {
    const AutofillPrompts prompts(*coordinator, *service);
    // The test edits its own copy of the state. The prompts see a change only after state.set
    // hands the copy over, so each group of edits has to end with that call.
    auto s = everythingShown();
    s.pendingSaveCreditCard.reset();
    s.pendingSaveAddress.reset();
    coordinator->state.set(s);
    EXPECT_EQ(prompts.passwordSavePrompt(),
              (AutofillSavePrompt{"Save password for login.example?", std::string("Username: ada"), false, "Save"}));
    EXPECT_FALSE(prompts.cardSavePrompt());
    EXPECT_FALSE(prompts.addressSavePrompt());

    s.isUpdatingCredential = true;
    // Without a username the detail is absent, not an empty text, while the update flag changes
    // both the title and the button's word.
    s.pendingSaveUsername.clear();
    CreditCardCredential card;
    card.cardNumber = "4111-1111-1111-1234";
    s.pendingSaveCreditCard = card;
    AddressCredential address;
    address.streetAddress = "1 New Street";
    s.pendingSaveAddress = address;
    s.saveError = "the keyring is locked";
    s.cardSaveError = "no room";
    coordinator->state.set(s);
    EXPECT_EQ(prompts.passwordSavePrompt(),
              (AutofillSavePrompt{"Update password for login.example?", std::nullopt, false, "Update"}));
    EXPECT_EQ(prompts.cardSavePrompt(),
              (AutofillSavePrompt{"Save card ending in 1234?", std::string("For faster checkout on shop.example"),
                                  false, "Save"}));
    EXPECT_EQ(prompts.addressSavePrompt(),
              (AutofillSavePrompt{"Save this address?", std::string("1 New Street, "), true, "Save"}));
    // Login, card and address each have an error of their own. Only the first two were set, so the
    // address prompt must not borrow either.
    EXPECT_EQ(prompts.passwordSaveError(), "the keyring is locked");
    EXPECT_EQ(prompts.cardSaveError(), "no room");
    EXPECT_FALSE(prompts.addressSaveError());

    // A billing address replaces the checkout line and turns the third value from false to true.
    // The city is empty, so the text ends after the street, without the comma that the address
    // prompt keeps for the same address.
    s.pendingSaveBillingAddress = address;
    coordinator->state.set(s);
    EXPECT_EQ(prompts.cardSavePrompt(),
              (AutofillSavePrompt{"Save card ending in 1234?", std::string("With billing: 1 New Street"), true,
                                  "Save"}));
}

TEST(AutofillOverlayKind, OnlyTheAutofillLayersHaveAWidget) {
    using app::OverlayLayer;
    // Layers that do not belong to autofill must give nullopt and not fall back to some widget;
    // the last two rows stand for them.
    const std::pair<OverlayLayer, std::optional<AutofillOverlayKind>> cases[] = {
        {OverlayLayer::autofillPrompt, AutofillOverlayKind::popover},
        {OverlayLayer::addressFormBanner, AutofillOverlayKind::addressBanner},
        {OverlayLayer::cardFormBanner, AutofillOverlayKind::cardBanner},
        {OverlayLayer::savePasswordBanner, AutofillOverlayKind::savePassword},
        {OverlayLayer::saveCardBanner, AutofillOverlayKind::saveCard},
        {OverlayLayer::saveAddressBanner, AutofillOverlayKind::saveAddress},
        {OverlayLayer::sitePermissionBanner, std::nullopt},
        {OverlayLayer::pagePicker, std::nullopt},
    };
    // The cast is there because a scoped enum does not print by itself; a failure names the layer
    // by its number.
    for (const auto& [layer, kind] : cases) EXPECT_EQ(autofillOverlayKind(layer), kind) << static_cast<int>(layer);
}
