#pragma once

#include <string_view>

namespace ombrel {

/// The kind of one form field, by the text the page scripts send; anything else
/// (the engine's "middle_name" included) is `unknown`.
enum class AutofillFieldType {
    username, email, password, passwordNew, passwordConfirm,
    creditCardNumber, creditCardName, creditCardExpiry, creditCardExpiryMonth, creditCardExpiryYear, creditCardCVV,
    addressLine1, addressLine2, addressCity, addressState, addressZip, addressCountry, phone, fullName, firstName,
    lastName, unknown,
};
AutofillFieldType autofillFieldTypeFrom(std::string_view raw);
const char* rawValue(AutofillFieldType type);
bool isCardField(AutofillFieldType type);
bool isAddressField(AutofillFieldType type);

enum class AutofillFormType { login, registration, payment, address, contact, unknown };
AutofillFormType autofillFormTypeFrom(std::string_view raw);
const char* rawValue(AutofillFormType type);

}  // namespace ombrel
