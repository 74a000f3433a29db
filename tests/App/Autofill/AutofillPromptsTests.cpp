#include "App/Autofill/AutofillPrompts.h"
#include "Services/AutofillCoordinator.h"
#include "Services/AutofillService.h"

#include "Models/SettingsManagerTestSupport.h"
#include "Platform/DefaultsStore.h"
#include "Support/AwaitTask.h"
#include "Support/FakeSecretStore.h"
#include "Support/AutofillPartsFixture.h"
#include "Support/SavedLogins.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;
using ombrel::test::awaitTask;

namespace {

class AutofillPromptsTest : public ombrel::test::AutofillPartsTest {
protected:
    /// Every prompt and banner showing, with the values the save prompts carry.
    AutofillState everythingShown() const {
        AutofillState s;
        s.showAutofillPrompt = s.showAddressFormBanner = s.showCreditCardFormBanner = true;
        s.showSaveCredentialPrompt = s.showSaveAddressPrompt = s.showSaveCreditCardPrompt = true;
        s.pendingSaveDomain = "login.example";
        s.pendingSaveUsername = "ada";
        s.pendingSaveCardDomain = "shop.example";
        s.pendingSaveCreditCard = CreditCardCredential();
        s.pendingSaveAddress = AddressCredential();
        return s;
    }
};

}  // namespace

TEST_F(AutofillPromptsTest, EachCloseAndNeverButtonTakesDownItsOwnPromptAndNoOther) {
    using Flag = bool AutofillState::*;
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
        coordinator->state.set(everythingShown());
        // A copy of the handle acts on the same coordinator.
        const AutofillPrompts copy = prompts;
        (copy.*c.action)();
        for (const Flag flag : all)
            EXPECT_EQ(prompts.state().*flag, flag != c.closes) << c.name;
    }
    // "Never" marked the prompts' own sites, each for its own kind only.
    EXPECT_TRUE(service->isExcluded("login.example", AutofillCredentialType::password));
    EXPECT_FALSE(service->isExcluded("login.example", AutofillCredentialType::creditCard));
    EXPECT_TRUE(service->isExcluded("shop.example", AutofillCredentialType::creditCard));
    EXPECT_FALSE(service->isExcluded("shop.example", AutofillCredentialType::password));
}

TEST_F(AutofillPromptsTest, ThePopoverListsTheLoginsOfTheDomainItAsksFor) {
    ombrel::test::storeSavedLogin(secrets, defaults, "bank.example", "ada", "secret-1");
    ombrel::test::storeSavedLogin(secrets, defaults, "shop.example", "bob", "secret-2");
    const AutofillPrompts prompts(*coordinator, *service);
    const auto logins = awaitTask(scheduler, prompts.passwords("bank.example")).value.value();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].username, "ada");
    EXPECT_TRUE(awaitTask(scheduler, prompts.addresses()).value.value().empty());
}
