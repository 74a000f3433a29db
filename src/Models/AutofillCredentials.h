#pragma once

#include "Platform/Date.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

/// The saved autofill records: a web login, a payment card, a postal address and one
/// entry of the never-save list. Plain values identified by `id` alone; their JSON form
/// has the field names as keys, UUIDs upper case, dates as seconds since 2001-01-01 UTC,
/// optional fields left out when absent. `fromJson` throws `RecordCodingError` when a
/// required key is missing, null or of the wrong type, or an id is not a UUID.

struct PasswordCredential {
    Uuid id = Uuid::random();
    std::string domain;
    /// Empty for an anonymous login.
    std::string username;
    std::string password;
    std::optional<std::string> notes;
    bool isAnonymous = false;
    Date createdAt = Date::now();
    Date updatedAt = createdAt;
    std::optional<Date> lastUsedAt;

    /// The account the secret store files the login under: the user name, or the
    /// upper-case id of an anonymous login.
    std::string storeAccount() const { return isAnonymous ? id.toString() : username; }

    nlohmann::json toJson() const;
    static PasswordCredential fromJson(const nlohmann::json& json);
};

struct CreditCardCredential {
    enum class CardType { visa, mastercard, amex, discover, unknown };

    Uuid id = Uuid::random();
    std::string cardholderName;
    /// As captured: may hold spaces or dashes; derived values use its digits only.
    std::string cardNumber;
    std::int64_t expirationMonth = 0;
    std::int64_t expirationYear = 0;
    std::optional<std::string> cvv;
    std::optional<Uuid> billingAddressId;
    std::optional<std::string> nickname;
    Date createdAt = Date::now();
    Date updatedAt = createdAt;
    std::optional<Date> lastUsedAt;

    /// The brand a card number's digits name (no length or check-digit test).
    static CardType detect(std::string_view cardNumber);
    static const char* rawValue(CardType type);
    static const char* displayName(CardType type);

    /// "**** **** **** " and the last four digits (all of them when fewer).
    std::string displayNumber() const;
    /// The last four digits (all of them when fewer): what a log line may carry.
    std::string lastFour() const;

    nlohmann::json toJson() const;
    static CreditCardCredential fromJson(const nlohmann::json& json);
};

/// The digits of a card number: its characters with a numeric type, in order.
std::string cardDigits(std::string_view cardNumber);

/// The card year a user means by what a form holds: one digit names the year ending in
/// it from last year on ("7" → 2027 in 2026, "5" → 2025, "4" → 2034), two digits the
/// year ending in them from thirty years back ("27" → 2027, "96" → 1996, "95" → 2095), more digits the year as
/// written. An optional "+" and then digits only; none for anything else.
std::optional<std::int64_t> cardExpirationYear(std::string_view text, int currentYear);
/// A month as a form holds it ("07", "7"); none unless digits (no range test).
std::optional<std::int64_t> cardExpirationMonth(std::string_view text);

struct AddressCredential {
    Uuid id = Uuid::random();
    std::optional<std::string> nickname;
    std::string firstName;
    std::optional<std::string> middleName;
    std::string lastName;
    std::string streetAddress;
    std::optional<std::string> streetAddress2;
    std::string city;
    std::string state;
    std::string postalCode;
    std::string country;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    Date createdAt = Date::now();
    Date updatedAt = createdAt;
    std::optional<Date> lastUsedAt;

    /// First, middle (when not empty) and last name joined by spaces.
    std::string fullName() const;
    /// The nickname, else "street, city", else the street.
    std::string shortDisplay() const;

    nlohmann::json toJson() const;
    static AddressCredential fromJson(const nlohmann::json& json);
};

struct AutofillExclusion {
    Uuid id = Uuid::random();
    std::string domain;
    bool excludePasswords = false;
    bool excludeCards = false;
    Date createdAt = Date::now();

    nlohmann::json toJson() const;
    static AutofillExclusion fromJson(const nlohmann::json& json);
};

/// The recency of a record: its last use, else its last change.
template <typename Record>
Date recencyOf(const Record& record) {
    return record.lastUsedAt.value_or(record.updatedAt);
}

}  // namespace ombrel
