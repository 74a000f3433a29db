#include "Models/AutofillCredentials.h"

#include "Models/JsonCoding.h"
#include "Platform/UnicodeText.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

using json = nlohmann::json;

const json& requiredKey(const json& object, const char* key) {
    if (!object.is_object()) throw RecordCodingError(RecordCodingError::Kind::typeMismatch, "", "not an object");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) throw RecordCodingError(RecordCodingError::Kind::keyNotFound, key, "missing");
    return *it;
}

[[noreturn]] void mismatch(const char* key) {
    throw RecordCodingError(RecordCodingError::Kind::typeMismatch, key, "wrong type");
}

std::string textAt(const json& object, const char* key) {
    const auto& value = requiredKey(object, key);
    if (!value.is_string()) mismatch(key);
    return value.get<std::string>();
}

bool flagAt(const json& object, const char* key) {
    const auto& value = requiredKey(object, key);
    if (!value.is_boolean()) mismatch(key);
    return value.get<bool>();
}

std::int64_t integerAt(const json& object, const char* key) {
    const auto& value = requiredKey(object, key);
    if (!value.is_number_integer()) mismatch(key);
    return value.get<std::int64_t>();
}

Date dateOf(const json& value, const char* key) {
    if (!value.is_number()) mismatch(key);
    return Date::fromReferenceSeconds(value.get<double>());
}

Date dateAt(const json& object, const char* key) { return dateOf(requiredKey(object, key), key); }

Uuid uuidOf(const json& value, const char* key) {
    if (!value.is_string()) mismatch(key);
    auto id = Uuid::parse(value.get<std::string>());
    if (!id) mismatch(key);
    return *id;
}

Uuid uuidAt(const json& object, const char* key) { return uuidOf(requiredKey(object, key), key); }

const json* optionalKey(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> optionalText(const json& object, const char* key) {
    const json* value = optionalKey(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) mismatch(key);
    return value->get<std::string>();
}

std::optional<Date> optionalDate(const json& object, const char* key) {
    const json* value = optionalKey(object, key);
    return value ? std::optional<Date>(dateOf(*value, key)) : std::nullopt;
}

void putText(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

void putDate(json& object, const char* key, const std::optional<Date>& value) {
    if (value) object[key] = value->referenceSeconds();
}

/// The first `count` digits (all when fewer) as a number; none unless they are ASCII.
std::optional<int> leadingNumber(const std::string& digits, std::size_t count) {
    const std::string prefix = digits.substr(0, std::min(count, digits.size()));
    int value = 0;
    const auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value);
    if (error != std::errc() || end != prefix.data() + prefix.size()) return std::nullopt;
    return value;
}

bool leadingIn(const std::string& digits, std::size_t count, int low, int high) {
    const auto value = leadingNumber(digits, count);
    return value && *value >= low && *value <= high;
}

std::optional<std::int64_t> signedDigits(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// ---- PasswordCredential -------------------------------------------------------------------

json PasswordCredential::toJson() const {
    json out = {{"id", id.toString()},
                {"domain", domain},
                {"username", username},
                {"password", password},
                {"isAnonymous", isAnonymous},
                {"createdAt", createdAt.referenceSeconds()},
                {"updatedAt", updatedAt.referenceSeconds()}};
    putText(out, "notes", notes);
    putDate(out, "lastUsedAt", lastUsedAt);
    return out;
}

PasswordCredential PasswordCredential::fromJson(const json& in) {
    PasswordCredential out;
    out.id = uuidAt(in, "id");
    out.domain = textAt(in, "domain");
    out.username = textAt(in, "username");
    out.password = textAt(in, "password");
    out.notes = optionalText(in, "notes");
    out.isAnonymous = flagAt(in, "isAnonymous");
    out.createdAt = dateAt(in, "createdAt");
    out.updatedAt = dateAt(in, "updatedAt");
    out.lastUsedAt = optionalDate(in, "lastUsedAt");
    return out;
}

// ---- CreditCardCredential -----------------------------------------------------------------

std::string cardDigits(std::string_view cardNumber) {
    std::string digits;
    for (const auto& character : unicode::characters(cardNumber))
        if (unicode::isNumberCharacter(character)) digits += character;
    return digits;
}

CreditCardCredential::CardType CreditCardCredential::detect(std::string_view cardNumber) {
    const std::string digits = cardDigits(cardNumber);
    if (digits.empty()) return CardType::unknown;
    if (digits.starts_with('4')) return CardType::visa;
    if (leadingIn(digits, 2, 51, 55) || leadingIn(digits, 4, 2221, 2720)) return CardType::mastercard;
    if (digits.starts_with("34") || digits.starts_with("37")) return CardType::amex;
    if (digits.starts_with("6011") || digits.starts_with("65") || leadingIn(digits, 3, 644, 649) ||
        leadingIn(digits, 6, 622126, 622925))
        return CardType::discover;
    return CardType::unknown;
}

const char* CreditCardCredential::rawValue(CardType type) {
    switch (type) {
        case CardType::visa: return "visa";
        case CardType::mastercard: return "mastercard";
        case CardType::amex: return "amex";
        case CardType::discover: return "discover";
        case CardType::unknown: break;
    }
    return "unknown";
}

const char* CreditCardCredential::displayName(CardType type) {
    switch (type) {
        case CardType::visa: return "Visa";
        case CardType::mastercard: return "Mastercard";
        case CardType::amex: return "American Express";
        case CardType::discover: return "Discover";
        case CardType::unknown: break;
    }
    return "Card";
}

std::string CreditCardCredential::lastFour() const {
    const auto characters = unicode::characters(cardDigits(cardNumber));
    std::string out;
    for (std::size_t i = characters.size() > 4 ? characters.size() - 4 : 0; i < characters.size(); ++i)
        out += characters[i];
    return out;
}

std::string CreditCardCredential::displayNumber() const { return "**** **** **** " + lastFour(); }

std::optional<std::int64_t> cardExpirationMonth(std::string_view text) { return signedDigits(text); }

std::optional<std::int64_t> cardExpirationYear(std::string_view text, int currentYear) {
    const auto value = signedDigits(text);
    if (!value) return std::nullopt;
    const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    if (digits.size() > 2 || *value < 0) return value;
    // The year ending in those digits within a window from just before this year: one
    // digit names one of the ten years from last year on, two one of the century from
    // thirty years back (cards run years ahead, seldom decades).
    const int span = digits.size() == 1 ? 10 : 100;
    const int from = currentYear - (digits.size() == 1 ? 1 : 30);
    std::int64_t year = from - (from % span) + *value;
    if (year < from) year += span;
    return year;
}

json CreditCardCredential::toJson() const {
    json out = {{"id", id.toString()},
                {"cardholderName", cardholderName},
                {"cardNumber", cardNumber},
                {"expirationMonth", expirationMonth},
                {"expirationYear", expirationYear},
                {"createdAt", createdAt.referenceSeconds()},
                {"updatedAt", updatedAt.referenceSeconds()}};
    putText(out, "cvv", cvv);
    if (billingAddressId) out["billingAddressId"] = billingAddressId->toString();
    putText(out, "nickname", nickname);
    putDate(out, "lastUsedAt", lastUsedAt);
    return out;
}

CreditCardCredential CreditCardCredential::fromJson(const json& in) {
    CreditCardCredential out;
    out.id = uuidAt(in, "id");
    out.cardholderName = textAt(in, "cardholderName");
    out.cardNumber = textAt(in, "cardNumber");
    out.expirationMonth = integerAt(in, "expirationMonth");
    out.expirationYear = integerAt(in, "expirationYear");
    out.cvv = optionalText(in, "cvv");
    if (const json* billing = optionalKey(in, "billingAddressId")) out.billingAddressId = uuidOf(*billing, "billingAddressId");
    out.nickname = optionalText(in, "nickname");
    out.createdAt = dateAt(in, "createdAt");
    out.updatedAt = dateAt(in, "updatedAt");
    out.lastUsedAt = optionalDate(in, "lastUsedAt");
    return out;
}

// ---- AddressCredential --------------------------------------------------------------------

std::string AddressCredential::fullName() const {
    std::string out = firstName;
    if (middleName && !middleName->empty()) out += " " + *middleName;
    return out + " " + lastName;
}

std::string AddressCredential::shortDisplay() const {
    if (nickname && !nickname->empty()) return *nickname;
    if (!city.empty()) return streetAddress + ", " + city;
    return streetAddress;
}

json AddressCredential::toJson() const {
    json out = {{"id", id.toString()},           {"firstName", firstName},
                {"lastName", lastName},          {"streetAddress", streetAddress},
                {"city", city},                  {"state", state},
                {"postalCode", postalCode},      {"country", country},
                {"createdAt", createdAt.referenceSeconds()}, {"updatedAt", updatedAt.referenceSeconds()}};
    putText(out, "nickname", nickname);
    putText(out, "middleName", middleName);
    putText(out, "streetAddress2", streetAddress2);
    putText(out, "phone", phone);
    putText(out, "email", email);
    putDate(out, "lastUsedAt", lastUsedAt);
    return out;
}

AddressCredential AddressCredential::fromJson(const json& in) {
    AddressCredential out;
    out.id = uuidAt(in, "id");
    out.nickname = optionalText(in, "nickname");
    out.firstName = textAt(in, "firstName");
    out.middleName = optionalText(in, "middleName");
    out.lastName = textAt(in, "lastName");
    out.streetAddress = textAt(in, "streetAddress");
    out.streetAddress2 = optionalText(in, "streetAddress2");
    out.city = textAt(in, "city");
    out.state = textAt(in, "state");
    out.postalCode = textAt(in, "postalCode");
    out.country = textAt(in, "country");
    out.phone = optionalText(in, "phone");
    out.email = optionalText(in, "email");
    out.createdAt = dateAt(in, "createdAt");
    out.updatedAt = dateAt(in, "updatedAt");
    out.lastUsedAt = optionalDate(in, "lastUsedAt");
    return out;
}

// ---- AutofillExclusion --------------------------------------------------------------------

json AutofillExclusion::toJson() const {
    return {{"id", id.toString()},
            {"domain", domain},
            {"excludePasswords", excludePasswords},
            {"excludeCards", excludeCards},
            {"createdAt", createdAt.referenceSeconds()}};
}

AutofillExclusion AutofillExclusion::fromJson(const json& in) {
    AutofillExclusion out;
    out.id = uuidAt(in, "id");
    out.domain = textAt(in, "domain");
    out.excludePasswords = flagAt(in, "excludePasswords");
    out.excludeCards = flagAt(in, "excludeCards");
    out.createdAt = dateAt(in, "createdAt");
    return out;
}

}  // namespace ombrel
