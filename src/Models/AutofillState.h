#pragma once

#include "Models/AutofillCredentials.h"
#include "Models/AutofillFieldType.h"
#include "Platform/Uuid.h"

#include <optional>
#include <string>

namespace ombrel {

/// What the autofill views show: the popover of saved logins, the form banners and
/// the save prompts, with the values they carry. Set by `AutofillCoordinator`; the
/// views read it and answer through the coordinator's actions.
struct AutofillState {
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };
    bool showAutofillPrompt = false;
    Rect autofillFieldRect;
    AutofillFieldType autofillFieldType = AutofillFieldType::unknown;
    AutofillFormType autofillFormType = AutofillFormType::unknown;
    /// The host of the page that asked (its web view's own, never the page's word).
    std::string autofillDomain;

    bool showSaveCredentialPrompt = false;
    std::string pendingSaveUsername;
    std::string pendingSavePassword;
    std::string pendingSaveDomain;
    bool isUpdatingCredential = false;
    bool pendingSaveIsAdditional = false;
    std::optional<Uuid> pendingUpdateCredentialId;
    /// The text of the last failed save; the prompt stays open meanwhile.
    std::optional<std::string> saveError;

    bool showSaveAddressPrompt = false;
    std::optional<AddressCredential> pendingSaveAddress;
    /// The text of the last failed address save; the prompt stays open meanwhile.
    std::optional<std::string> addressSaveError;
    bool showAddressFormBanner = false;
    bool showCreditCardFormBanner = false;
    bool showSaveCreditCardPrompt = false;
    std::optional<CreditCardCredential> pendingSaveCreditCard;
    std::optional<AddressCredential> pendingSaveBillingAddress;
    /// The site the card prompt was raised for ("Never for this site" marks it).
    std::string pendingSaveCardDomain;
    /// The text of the last failed card save; the prompt stays open meanwhile.
    std::optional<std::string> cardSaveError;
};

}  // namespace ombrel
