/*
 * Turns saved logins, cards and addresses into display strings and keeps no state of its own. The
 * popover and the form banners share monthAndShortYear for expiry dates and brandOf for card
 * brands, so the same card reads alike in both. Missing user names, nicknames and billing
 * addresses get their own fallback wording.
 */
#include "App/Autofill/AutofillPromptTexts.h"

#include "Models/AutofillCredentials.h"
#include "Models/AutofillFieldType.h"
#include "Platform/UnicodeText.h"

#include <cstdio>

namespace ombrel::AutofillPromptTexts {

namespace {

// Pads but never cuts: 7 gives "07" and 123 gives "123".
std::string twoDigits(std::int64_t value) {
    // A 64-bit value takes at most 20 characters with its sign, so 24 bytes also hold the
    // terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

std::string monthAndShortYear(const CreditCardCredential& card) {
    // The second modulo keeps the result within 0 to 99, because % keeps the sign in C++: 2027
    // gives 27, 2100 gives "00" and -1 gives 99.
    return twoDigits(card.expirationMonth) + "/" + twoDigits(((card.expirationYear % 100) + 100) % 100);
}

// The brand is worked out from the card number at each call, not read from a stored field.
const char* brandOf(const CreditCardCredential& card) {
    return CreditCardCredential::displayName(CreditCardCredential::detect(card.cardNumber));
}

}  // namespace

ListKind listKindFor(AutofillFieldType field) {
    if (isAddressField(field)) return ListKind::addresses;
    if (isCardField(field)) return ListKind::cards;
    // Fields that are neither address nor card fields end up here, so passwords are the default
    // list.
    return ListKind::passwords;
}

std::string emptyPasswords(const std::string& domain) { return "No saved passwords for " + domain; }

std::string credentialInitial(const PasswordCredential& credential) {
    if (credential.username.empty()) return "";
    return unicode::uppercased(unicode::prefixCharacters(credential.username, 1));
}

std::string credentialTitle(const PasswordCredential& credential) {
    if (!credential.username.empty()) return credential.username;
    // The date helps to tell apart several logins without a user name on one site.
    return credential.domain + " · saved " + credential.updatedAt.formatLocal("%b %e, %Y");
}

std::string cardTitle(const CreditCardCredential& card) { return card.nickname ? *card.nickname : brandOf(card); }

std::string cardExpiry(const CreditCardCredential& card) { return "Exp: " + monthAndShortYear(card); }

std::string addressTitle(const AddressCredential& address) {
    return address.nickname ? *address.nickname : address.fullName();
}

std::string addressStreetAndCity(const AddressCredential& address) {
    return address.streetAddress + ", " + address.city;
}

std::string addressEntry(const AddressCredential& address) {
    std::string text = address.fullName() + " - " + address.streetAddress;
    if (!address.city.empty()) text += ", " + address.city;
    return text;
}

std::string cardEntry(const CreditCardCredential& card) {
    return std::string(brandOf(card)) + " " + card.displayNumber() + " - " + monthAndShortYear(card);
}

std::string loginPromptTitle(const std::string& domain, bool isUpdate, bool isAdditional) {
    // An update wins when both flags are set.
    if (isUpdate) return "Update password for " + domain + "?";
    if (isAdditional) return "Save as a new account for " + domain + "?";
    return "Save password for " + domain + "?";
}

std::optional<std::string> loginPromptDetail(const std::string& username) {
    if (username.empty()) return std::nullopt;
    return "Username: " + username;
}

std::string cardPromptTitle(const CreditCardCredential& card) { return "Save card ending in " + card.lastFour() + "?"; }

std::string cardPromptDetail(const std::optional<AddressCredential>& billing, const std::string& domain) {
    if (!billing) return "For faster checkout on " + domain;
    std::string line = "With billing: " + billing->streetAddress;
    if (!billing->city.empty()) line += ", " + billing->city;
    return line;
}

}  // namespace ombrel::AutofillPromptTexts
