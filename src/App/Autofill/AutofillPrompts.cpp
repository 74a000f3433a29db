/*
 * Stands between the autofill views and the coordinator and service: it turns state and records
 * into rows and prompts, and passes the user's decisions back. For the popover, popoverRequest
 * names the list and the domain, choices loads the records and pairs each with a fill action, and
 * running that action calls the coordinator. Save prompts are built from the state's pending
 * fields at the time of the call, while saving and dismissing go straight to the coordinator. The
 * handle holds plain pointers, so both objects must outlive it, its lookups and the fill actions
 * it hands out.
 */
#include "App/Autofill/AutofillPrompts.h"

#include "App/BrowserWindowModel.h"
#include "Models/AutofillCredentials.h"
#include "Models/AutofillFieldType.h"
#include "Models/AutofillState.h"
#include "Services/AutofillCoordinator.h"
#include "Services/AutofillService.h"

namespace ombrel {

namespace {

namespace promptTexts = AutofillPromptTexts;

AutofillChoice loginChoice(AutofillCoordinator* coordinator, const PasswordCredential& login) {
    AutofillChoice choice;
    choice.title = promptTexts::credentialTitle(login);
    choice.detail = login.domain;
    choice.initial = promptTexts::credentialInitial(login);
    // Captures its own copy of the login, so the action still works once the loaded list is gone.
    // The coordinator is captured as a plain pointer and must still exist when the action runs.
    choice.fill = [coordinator, login] { return coordinator->fillChosenLogin(login); };
    return choice;
}

AutofillChoice cardChoice(AutofillCoordinator* coordinator, const CreditCardCredential& card) {
    AutofillChoice choice;
    choice.title = promptTexts::cardTitle(card);
    choice.detail = promptTexts::cardExpiry(card);
    choice.maskedNumber = card.displayNumber();
    choice.entry = promptTexts::cardEntry(card);
    // The row carries only display strings; the complete card travels inside the action, which
    // fills the whole form rather than the focused field.
    choice.fill = [coordinator, card] { return coordinator->fillEntireCreditCardForm(card); };
    return choice;
}

AutofillChoice addressChoice(AutofillCoordinator* coordinator, const AddressCredential& address) {
    AutofillChoice choice;
    choice.title = promptTexts::addressTitle(address);
    choice.detail = promptTexts::addressStreetAndCity(address);
    // Can differ from the title: an address with a nickname shows it in the popover, while the
    // banner entry has the full name and street.
    choice.entry = promptTexts::addressEntry(address);
    choice.fill = [coordinator, address] { return coordinator->fillEntireAddressForm(address); };
    return choice;
}

/// The lookup, over the coordinator and the service (which outlive it) rather than a
/// handle that may go while it runs.
platform::Task<std::vector<AutofillChoice>> loadAutofillChoices(AutofillCoordinator* coordinator,
                                                                AutofillService* service,
                                                                promptTexts::ListKind kind, std::string domain) {
    std::vector<AutofillChoice> choices;
    // Rows keep the order in which the records were loaded, and no records give an empty list. The
    // domain narrows only the passwords; cards and addresses are loaded without it.
    switch (kind) {
        case promptTexts::ListKind::passwords: {
            auto load = service->getPasswordCredentials(std::move(domain));
            const auto logins = co_await load;
            for (const auto& login : logins) choices.push_back(loginChoice(coordinator, login));
            break;
        }
        case promptTexts::ListKind::cards: {
            // Cards come from the coordinator's unexpiredCards, whereas the other two kinds are
            // read directly from the service.
            auto load = coordinator->unexpiredCards();
            const auto cards = co_await load;
            for (const auto& card : cards) choices.push_back(cardChoice(coordinator, card));
            break;
        }
        case promptTexts::ListKind::addresses: {
            auto load = service->getAddresses();
            const auto addresses = co_await load;
            for (const auto& address : addresses) choices.push_back(addressChoice(coordinator, address));
            break;
        }
    }
    co_return choices;
}

}  // namespace

std::optional<AutofillOverlayKind> autofillOverlayKind(app::OverlayLayer layer) {
    switch (layer) {
        case app::OverlayLayer::autofillPrompt: return AutofillOverlayKind::popover;
        case app::OverlayLayer::addressFormBanner: return AutofillOverlayKind::addressBanner;
        case app::OverlayLayer::cardFormBanner: return AutofillOverlayKind::cardBanner;
        case app::OverlayLayer::savePasswordBanner: return AutofillOverlayKind::savePassword;
        case app::OverlayLayer::saveCardBanner: return AutofillOverlayKind::saveCard;
        case app::OverlayLayer::saveAddressBanner: return AutofillOverlayKind::saveAddress;
        // Layers that have nothing to do with autofill give no kind, which lets a caller pass any
        // overlay layer and test the result.
        default: return std::nullopt;
    }
}

// Takes references, so neither object can be missing, and stores them as pointers without owning
// them.
AutofillPrompts::AutofillPrompts(AutofillCoordinator& coordinator, AutofillService& service)
    : coordinator_(&coordinator), service_(&service) {}

// Returns a new handle by value at each call; such handles work on the same shared coordinator and
// service, so they see the same state.
AutofillPrompts AutofillPrompts::shared() {
    return AutofillPrompts(AutofillCoordinator::shared(), AutofillService::shared());
}

const AutofillState& AutofillPrompts::state() const { return coordinator_->state.get(); }

AutofillListRequest AutofillPrompts::popoverRequest() const {
    const auto& s = state();
    // List kind and raw field type come from the same field, so they agree within one request; a
    // change of focus needs a new request.
    return {promptTexts::listKindFor(s.autofillFieldType), rawValue(s.autofillFieldType), s.autofillDomain};
}

Point AutofillPrompts::popoverPlacement(Point pageOrigin, Size pageSize, double promptHeight, Size area) const {
    const auto& r = state().autofillFieldRect;
    // The field's rectangle is passed unshifted beside the page's rectangle; relating the two, and
    // fitting the prompt into the area, is left to autofillPromptPlacement.
    const auto at = app::autofillPromptPlacement({r.x, r.y, r.width, r.height},
                                                 {pageOrigin.x, pageOrigin.y, pageSize.width, pageSize.height},
                                                 promptHeight, area.width, area.height);
    return {at.x, at.y};
}

platform::Task<std::vector<AutofillChoice>> AutofillPrompts::choices(promptTexts::ListKind kind,
                                                                     std::string domain) const {
    // This method is not a coroutine itself. A member coroutine would hold on to "this", which
    // dangles when the method is called on the temporary returned by shared(); here only the two
    // pointers, the kind and the domain go into the lookup.
    return loadAutofillChoices(coordinator_, service_, kind, std::move(domain));
}

void AutofillPrompts::dismissAutofillPrompt() const { coordinator_->dismissAutofillPrompt(); }
void AutofillPrompts::dismissAddressBanner() const { coordinator_->dismissAddressBanner(); }
void AutofillPrompts::dismissCardBanner() const { coordinator_->dismissCardBanner(); }

// Unlike the card and address versions this has no empty result, so the caller must know that a
// login is waiting to be saved.
AutofillSavePrompt AutofillPrompts::passwordSavePrompt() const {
    const auto& s = state();
    AutofillSavePrompt prompt;
    prompt.title =
        promptTexts::loginPromptTitle(s.pendingSaveDomain, s.isUpdatingCredential, s.pendingSaveIsAdditional);
    prompt.detail = promptTexts::loginPromptDetail(s.pendingSaveUsername);
    // Follows the same flag as the title. With isUpdatingCredential set, the title begins "Update
    // password for" and the button says "Update", even if pendingSaveIsAdditional is set too.
    prompt.saveLabel = s.isUpdatingCredential ? "Update" : "Save";
    return prompt;
}

std::optional<AutofillSavePrompt> AutofillPrompts::cardSavePrompt() const {
    const auto& s = state();
    // Without a pending card there is nothing to ask, and the dereference below relies on this
    // check.
    if (!s.pendingSaveCreditCard) return std::nullopt;
    AutofillSavePrompt prompt;
    prompt.title = promptTexts::cardPromptTitle(*s.pendingSaveCreditCard);
    prompt.detail = promptTexts::cardPromptDetail(s.pendingSaveBillingAddress, s.pendingSaveCardDomain);
    // Follows the choice made in cardPromptDetail: a billing address is held to one line, the
    // checkout sentence is not.
    prompt.detailOneLine = s.pendingSaveBillingAddress.has_value();
    return prompt;
}

std::optional<AutofillSavePrompt> AutofillPrompts::addressSavePrompt() const {
    const auto& s = state();
    // Also guards the dereference below; the prompt is empty when no address is pending.
    if (!s.pendingSaveAddress) return std::nullopt;
    AutofillSavePrompt prompt;
    prompt.title = "Save this address?";
    prompt.detail = promptTexts::addressStreetAndCity(*s.pendingSaveAddress);
    prompt.detailOneLine = true;
    return prompt;
}

// Each kind of record has its own error field, so a failed card save does not show up in the
// password or address prompt.
std::optional<std::string> AutofillPrompts::passwordSaveError() const { return state().saveError; }
std::optional<std::string> AutofillPrompts::cardSaveError() const { return state().cardSaveError; }
std::optional<std::string> AutofillPrompts::addressSaveError() const { return state().addressSaveError; }

// The save calls take no record, because the pending one is in the coordinator's state. The
// coordinator's task is handed back unchanged, so its result reaches the view as it is.
platform::Task<bool> AutofillPrompts::savePendingLogin() const { return coordinator_->savePendingLogin(); }
void AutofillPrompts::neverSavePendingLogin() const { coordinator_->neverSavePendingLogin(); }
void AutofillPrompts::dismissSavePrompt() const { coordinator_->dismissSavePrompt(); }
platform::Task<bool> AutofillPrompts::savePendingCard() const { return coordinator_->savePendingCard(); }
void AutofillPrompts::neverSavePendingCard() const { coordinator_->neverSavePendingCard(); }
void AutofillPrompts::dismissSaveCreditCardPrompt() const { coordinator_->dismissSaveCreditCardPrompt(); }
// Addresses can be saved or dismissed, but have no "never save" call as logins and cards do.
platform::Task<bool> AutofillPrompts::savePendingAddress() const { return coordinator_->savePendingAddress(); }
void AutofillPrompts::dismissSaveAddressPrompt() const { coordinator_->dismissSaveAddressPrompt(); }

}  // namespace ombrel
