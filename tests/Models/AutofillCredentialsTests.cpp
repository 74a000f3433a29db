#include "Models/AutofillCredentials.h"
#include "Models/JsonCoding.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using CardType = CreditCardCredential::CardType;

TEST(AutofillCredentials, CardTypeFollowsTheNumbersLeadingDigits) {
    struct Case {
        const char* number;
        CardType type;
    };
    const Case cases[] = {
        {"", CardType::unknown},           {"no digits", CardType::unknown},
        {"4", CardType::visa},             {"4111 1111 1111 1111", CardType::visa},
        {"4111-1111-1111-1111", CardType::visa},
        {"5", CardType::unknown},          {"6", CardType::unknown},
        {"50", CardType::unknown},         {"51", CardType::mastercard},
        {"55", CardType::mastercard},      {"56", CardType::unknown},
        {"2220", CardType::unknown},       {"2221", CardType::mastercard},
        {"2720", CardType::mastercard},    {"2721", CardType::unknown},
        {"34", CardType::amex},            {"3782 822463 10005", CardType::amex},
        {"6011", CardType::discover},      {"65", CardType::discover},
        {"643", CardType::unknown},        {"644", CardType::discover},
        {"649", CardType::discover},       {"622125", CardType::unknown},
        {"622126", CardType::discover},    {"622925", CardType::discover},
        {"622926", CardType::unknown},
        // Numerals of another script count as digits but match no range.
        {"\xD9\xA4\xD9\xA1", CardType::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(CreditCardCredential::detect(c.number), c.type) << c.number;
    EXPECT_STREQ(CreditCardCredential::rawValue(CardType::amex), "amex");
    EXPECT_STREQ(CreditCardCredential::displayName(CardType::amex), "American Express");
    EXPECT_STREQ(CreditCardCredential::displayName(CardType::unknown), "Card");
}

TEST(AutofillCredentials, DisplayNumberMasksAllButTheLastFourDigits) {
    struct Case {
        const char* number;
        const char* shown;
    };
    const Case cases[] = {
        {"4111 1111 1111 1234", "**** **** **** 1234"},
        {"4111-1111-1111-1234", "**** **** **** 1234"},
        {"378282246310005", "**** **** **** 0005"},
        {"42", "**** **** **** 42"},
        {"", "**** **** **** "},
    };
    for (const auto& c : cases) {
        CreditCardCredential card;
        card.cardNumber = c.number;
        EXPECT_EQ(card.displayNumber(), c.shown) << c.number;
    }
}

TEST(AutofillCredentials, ShortYearsAreTheCardYearsTheUserMeans) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> year;
    };
    const Case cases[] = {
        {"7", 2027},   {"6", 2026},     {"5", 2025},      {"4", 2034},          {"0", 2030},
        {"27", 2027},  {"07", 2007},    {"96", 1996},     {"95", 2095},         {"2031", 2031},
        {"+9", 2029},  {"", std::nullopt}, {"2x", std::nullopt}, {" 27", std::nullopt}, {"-5", -5},
    };
    for (const auto& c : cases) EXPECT_EQ(cardExpirationYear(c.text, 2026), c.year) << '"' << c.text << '"';
    EXPECT_EQ(cardExpirationMonth("07"), 7);
    EXPECT_EQ(cardExpirationMonth("13"), 13);  // no range test
    EXPECT_EQ(cardExpirationMonth(""), std::nullopt);
}

TEST(AutofillCredentials, RecordsRoundTripThroughTheirJsonForm) {
    CreditCardCredential card;
    card.cardholderName = "Ada Lovelace";
    card.cardNumber = "4111 1111 1111 1111";
    card.expirationMonth = 3;
    card.expirationYear = 2029;
    card.billingAddressId = Uuid::random();
    const auto json = card.toJson();
    EXPECT_FALSE(json.contains("cvv"));
    EXPECT_FALSE(json.contains("nickname"));
    EXPECT_EQ(json["id"], card.id.toString());
    const auto back = CreditCardCredential::fromJson(json);
    EXPECT_EQ(back.id, card.id);
    EXPECT_EQ(back.cardNumber, card.cardNumber);
    EXPECT_EQ(back.billingAddressId, card.billingAddressId);
    EXPECT_DOUBLE_EQ(back.createdAt.unixSeconds(), card.createdAt.unixSeconds());

    PasswordCredential login;
    login.domain = "example.com";
    login.username = "ada";
    auto loginJson = login.toJson();
    loginJson["id"] = [&] {  // a lower-case id is read, and written back upper case
        std::string text = login.id.toString();
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }();
    loginJson["notes"] = nullptr;
    loginJson["somethingElse"] = 1;
    const auto readLogin = PasswordCredential::fromJson(loginJson);
    EXPECT_EQ(readLogin.id, login.id);
    EXPECT_EQ(readLogin.notes, std::nullopt);
    EXPECT_EQ(readLogin.toJson()["id"], login.id.toString());

    auto withoutFlag = login.toJson();
    withoutFlag.erase("isAnonymous");
    EXPECT_THROW(PasswordCredential::fromJson(withoutFlag), RecordCodingError);
    auto badId = card.toJson();
    badId["billingAddressId"] = "not-a-uuid";
    EXPECT_THROW(CreditCardCredential::fromJson(badId), RecordCodingError);
    auto badType = card.toJson();
    badType["expirationMonth"] = "3";
    EXPECT_THROW(CreditCardCredential::fromJson(badType), RecordCodingError);
}

TEST(AutofillCredentials, AddressNamesAndLabels) {
    AddressCredential address;
    address.firstName = "Ada";
    address.lastName = "Lovelace";
    address.streetAddress = "12 St James's Square";
    address.city = "London";
    EXPECT_EQ(address.fullName(), "Ada Lovelace");
    address.middleName = "";
    EXPECT_EQ(address.fullName(), "Ada Lovelace");
    address.middleName = "King";
    EXPECT_EQ(address.fullName(), "Ada King Lovelace");
    address.middleName.reset();
    address.firstName.clear();
    EXPECT_EQ(address.fullName(), " Lovelace");
    EXPECT_EQ(address.shortDisplay(), "12 St James's Square, London");
    address.nickname = "";
    address.city.clear();
    EXPECT_EQ(address.shortDisplay(), "12 St James's Square");
    address.nickname = "Home";
    EXPECT_EQ(address.shortDisplay(), "Home");
    EXPECT_EQ(AddressCredential::fromJson(address.toJson()).nickname, "Home");
}
