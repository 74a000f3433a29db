#include "App/Autofill/AutofillPrompts.h"

#include "Services/AutofillCoordinator.h"
#include "Services/AutofillService.h"

namespace ombrel {

AutofillPrompts::AutofillPrompts(AutofillCoordinator& coordinator, AutofillService& service)
    : coordinator_(&coordinator), service_(&service) {}

AutofillPrompts AutofillPrompts::shared() {
    return AutofillPrompts(AutofillCoordinator::shared(), AutofillService::shared());
}

const AutofillState& AutofillPrompts::state() const { return coordinator_->state.get(); }

platform::Task<std::vector<PasswordCredential>> AutofillPrompts::passwords(std::string domain) const {
    return service_->getPasswordCredentials(std::move(domain));
}

platform::Task<std::vector<AddressCredential>> AutofillPrompts::addresses() const { return service_->getAddresses(); }

platform::Task<std::vector<CreditCardCredential>> AutofillPrompts::unexpiredCards() const {
    return coordinator_->unexpiredCards();
}

platform::Task<bool> AutofillPrompts::fillChosenLogin(PasswordCredential credential) const {
    return coordinator_->fillChosenLogin(std::move(credential));
}

platform::Task<bool> AutofillPrompts::fillEntireAddressForm(AddressCredential address) const {
    return coordinator_->fillEntireAddressForm(std::move(address));
}

platform::Task<bool> AutofillPrompts::fillEntireCreditCardForm(CreditCardCredential card) const {
    return coordinator_->fillEntireCreditCardForm(std::move(card));
}

void AutofillPrompts::dismissAutofillPrompt() const { coordinator_->dismissAutofillPrompt(); }
void AutofillPrompts::dismissAddressBanner() const { coordinator_->dismissAddressBanner(); }
void AutofillPrompts::dismissCardBanner() const { coordinator_->dismissCardBanner(); }

platform::Task<bool> AutofillPrompts::savePendingLogin() const { return coordinator_->savePendingLogin(); }
void AutofillPrompts::neverSavePendingLogin() const { coordinator_->neverSavePendingLogin(); }
void AutofillPrompts::dismissSavePrompt() const { coordinator_->dismissSavePrompt(); }
platform::Task<bool> AutofillPrompts::savePendingCard() const { return coordinator_->savePendingCard(); }
void AutofillPrompts::neverSavePendingCard() const { coordinator_->neverSavePendingCard(); }
void AutofillPrompts::dismissSaveCreditCardPrompt() const { coordinator_->dismissSaveCreditCardPrompt(); }
platform::Task<bool> AutofillPrompts::savePendingAddress() const { return coordinator_->savePendingAddress(); }
void AutofillPrompts::dismissSaveAddressPrompt() const { coordinator_->dismissSaveAddressPrompt(); }

}  // namespace ombrel
