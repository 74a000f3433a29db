#pragma once

#include "Models/AutofillCredentials.h"
#include "Models/AutofillState.h"
#include "Platform/Task.h"

#include <string>
#include <vector>

namespace ombrel {

class AutofillCoordinator;
class AutofillService;

/// What the autofill popover, form banners and save prompts show and answer: the
/// coordinator's state, the saved records they list, and the coordinator's actions for
/// each of their buttons. A small handle over the coordinator and the autofill service,
/// which outlive it; copies act on the same ones. Main thread only (the lookups run on
/// the service's worker).
class AutofillPrompts {
public:
    AutofillPrompts(AutofillCoordinator& coordinator, AutofillService& service);
    /// Over the program's coordinator and autofill service.
    static AutofillPrompts shared();

    const AutofillState& state() const;

    // The saved records the popover and the banners list.
    platform::Task<std::vector<PasswordCredential>> passwords(std::string domain) const;
    platform::Task<std::vector<AddressCredential>> addresses() const;
    /// The saved cards that have not run out.
    platform::Task<std::vector<CreditCardCredential>> unexpiredCards() const;

    // The popover and the banners.
    platform::Task<bool> fillChosenLogin(PasswordCredential credential) const;
    platform::Task<bool> fillEntireAddressForm(AddressCredential address) const;
    platform::Task<bool> fillEntireCreditCardForm(CreditCardCredential card) const;
    void dismissAutofillPrompt() const;
    void dismissAddressBanner() const;
    void dismissCardBanner() const;

    // The save prompts.
    platform::Task<bool> savePendingLogin() const;
    void neverSavePendingLogin() const;
    void dismissSavePrompt() const;
    platform::Task<bool> savePendingCard() const;
    void neverSavePendingCard() const;
    void dismissSaveCreditCardPrompt() const;
    platform::Task<bool> savePendingAddress() const;
    void dismissSaveAddressPrompt() const;

private:
    AutofillCoordinator* coordinator_;
    AutofillService* service_;
};

}  // namespace ombrel
