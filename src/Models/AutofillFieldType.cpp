/*
 * Translates form field and form kinds between their enum values and the text the page scripts
 * use, and sorts field kinds into card and address groups. Two constant tables hold the pairs, and
 * both directions of each translation read the same table, so a changed text changes reading and
 * writing together. Text that matches no row becomes `unknown` instead of an error.
 */
#include "Models/AutofillFieldType.h"

#include "Platform/RawValueEnum.h"

namespace ombrel {

namespace {

// The 22 counts the rows, so it changes together with them. A new enumerator needs a row here, or
// `rawValue` falls back to "unknown" for it.
constexpr RawValueTable<AutofillFieldType, 22> kFieldTypes{{{
    {AutofillFieldType::username, "username"},
    {AutofillFieldType::email, "email"},
    {AutofillFieldType::password, "password"},
    {AutofillFieldType::passwordNew, "password_new"},
    {AutofillFieldType::passwordConfirm, "password_confirm"},
    {AutofillFieldType::creditCardNumber, "cc_number"},
    {AutofillFieldType::creditCardName, "cc_name"},
    {AutofillFieldType::creditCardExpiry, "cc_expiry"},
    {AutofillFieldType::creditCardExpiryMonth, "cc_exp_month"},
    {AutofillFieldType::creditCardExpiryYear, "cc_exp_year"},
    {AutofillFieldType::creditCardCVV, "cc_cvv"},
    {AutofillFieldType::addressLine1, "address_line1"},
    {AutofillFieldType::addressLine2, "address_line2"},
    {AutofillFieldType::addressCity, "city"},
    {AutofillFieldType::addressState, "state"},
    {AutofillFieldType::addressZip, "postal_code"},
    {AutofillFieldType::addressCountry, "country"},
    {AutofillFieldType::phone, "phone"},
    {AutofillFieldType::fullName, "full_name"},
    {AutofillFieldType::firstName, "first_name"},
    {AutofillFieldType::lastName, "last_name"},
    {AutofillFieldType::unknown, "unknown"},
}}};

constexpr RawValueTable<AutofillFormType, 6> kFormTypes{{{
    {AutofillFormType::login, "login"},
    {AutofillFormType::registration, "registration"},
    {AutofillFormType::payment, "payment"},
    {AutofillFormType::address, "address"},
    {AutofillFormType::contact, "contact"},
    {AutofillFormType::unknown, "unknown"},
}}};

}  // namespace

// The tables' raw values are literals, so each view ends where its literal does.
AutofillFieldType autofillFieldTypeFrom(std::string_view raw) {
    return kFieldTypes.fromRaw(raw).value_or(AutofillFieldType::unknown);
}

const char* rawValue(AutofillFieldType type) {
    const auto text = kFieldTypes.raw(type);
    return text.empty() ? "unknown" : text.data();
}

// Tests a range of the enum's declaration order, so the card kinds must stay next to each other,
// from `creditCardNumber` to `creditCardCVV`.
bool isCardField(AutofillFieldType type) {
    return type >= AutofillFieldType::creditCardNumber && type <= AutofillFieldType::creditCardCVV;
}

// The range also takes in `phone`, `fullName`, `firstName` and `lastName`, which are declared
// after `addressCountry`. `email` is declared before `password`, so it gives false.
bool isAddressField(AutofillFieldType type) {
    return type >= AutofillFieldType::addressLine1 && type <= AutofillFieldType::lastName;
}

AutofillFormType autofillFormTypeFrom(std::string_view raw) {
    return kFormTypes.fromRaw(raw).value_or(AutofillFormType::unknown);
}

const char* rawValue(AutofillFormType type) {
    const auto text = kFormTypes.raw(type);
    return text.empty() ? "unknown" : text.data();
}

}  // namespace ombrel
