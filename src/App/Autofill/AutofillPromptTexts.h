#pragma once

#include <optional>
#include <string>

namespace ombrel {
struct AddressCredential;
struct CreditCardCredential;
struct PasswordCredential;
enum class AutofillFieldType;
}  // namespace ombrel

/// The words the autofill views show: the popover's rows, the form banners' entries and
/// the save prompts' lines, worked out from the records alone.
namespace ombrel::AutofillPromptTexts {

/// Which saved records the popover lists for a focused field.
enum class ListKind { passwords, cards, addresses };
ListKind listKindFor(AutofillFieldType field);

// The popover.
std::string emptyPasswords(const std::string& domain);
/// The letter in a login's circle: its user name's first character, upper case.
std::string credentialInitial(const PasswordCredential& credential);
/// The user name; for a login without one, its site and the day it was last changed.
std::string credentialTitle(const PasswordCredential& credential);
/// The nickname when there is one, else the brand ("Card" for an unknown one).
std::string cardTitle(const CreditCardCredential& card);
/// "Exp: MM/YY".
std::string cardExpiry(const CreditCardCredential& card);
/// The nickname when there is one, else the full name.
std::string addressTitle(const AddressCredential& address);
/// "street, city" (the comma stays for an empty city).
std::string addressStreetAndCity(const AddressCredential& address);

// The form banners' entries.
/// "Full Name - street, city" (no comma without a city); never the nickname.
std::string addressEntry(const AddressCredential& address);
/// "Brand **** **** **** 1234 - MM/YY".
std::string cardEntry(const CreditCardCredential& card);

// The save prompts.
std::string loginPromptTitle(const std::string& domain, bool isUpdate, bool isAdditional);
/// "Username: …", none without a user name.
std::optional<std::string> loginPromptDetail(const std::string& username);
std::string cardPromptTitle(const CreditCardCredential& card);
/// "With billing: street[, city]", or "For faster checkout on <domain>" without billing.
std::string cardPromptDetail(const std::optional<AddressCredential>& billing, const std::string& domain);

}  // namespace ombrel::AutofillPromptTexts
