/*
 * Checks the wording of the autofill prompts and lists by calling text functions on hand-built
 * credentials, with no service, store or web view involved. Within a test the same card or address
 * is changed step by step, so each expectation depends on the assignments above it.
 */
#include "App/Autofill/AutofillPromptTexts.h"

#include "Models/AutofillCredentials.h"
#include "Models/AutofillFieldType.h"

#include <gtest/gtest.h>

using namespace ombrel;
namespace texts = ombrel::AutofillPromptTexts;

TEST(AutofillPromptTexts, TheLoginPromptSaysWhatItStores) {
    struct Case {
        bool isUpdate, isAdditional;
        const char* title;
    };
    // An update outranks an additional account: both rows with isUpdate set expect the same title,
    // whatever isAdditional says.
    const Case cases[] = {{false, false, "Save password for bank.example?"},
                          {false, true, "Save as a new account for bank.example?"},
                          {true, false, "Update password for bank.example?"},
                          {true, true, "Update password for bank.example?"}};
    for (const auto& c : cases) EXPECT_EQ(texts::loginPromptTitle("bank.example", c.isUpdate, c.isAdditional), c.title);
    EXPECT_EQ(texts::loginPromptDetail("ada"), "Username: ada");
    EXPECT_EQ(texts::loginPromptDetail(""), std::nullopt);
}

TEST(AutofillPromptTexts, CardsAndAddressesReadAsTheirLinesSay) {
    CreditCardCredential card;
    card.cardNumber = "4111-1111-1111-1111";
    card.expirationMonth = 3;
    card.expirationYear = 2007;
    EXPECT_EQ(texts::cardPromptTitle(card), "Save card ending in 1111?");
    // Month and year are each padded to two digits, so 3 and 2007 give 03/07.
    EXPECT_EQ(texts::cardEntry(card), "Visa **** **** **** 1111 - 03/07");
    EXPECT_EQ(texts::cardExpiry(card), "Exp: 03/07");
    EXPECT_EQ(texts::cardTitle(card), "Visa");
    // A number with fewer than four digits is shown whole, and the brand falls back to "Card".
    card.cardNumber = "12";
    EXPECT_EQ(texts::cardPromptTitle(card), "Save card ending in 12?");
    EXPECT_EQ(texts::cardTitle(card), "Card");
    // A nickname that is set but empty still replaces the brand, so the title is empty and not
    // "Card".
    card.nickname = "";
    EXPECT_EQ(texts::cardTitle(card), "");

    AddressCredential address;
    address.firstName = "Ada";
    address.lastName = "Lovelace";
    address.streetAddress = "12 Analytical Row";
    address.nickname = "Home";
    EXPECT_EQ(texts::addressEntry(address), "Ada Lovelace - 12 Analytical Row") << "no nickname, no trailing comma";
    // Without a city this line keeps its comma and space, while the entry and the billing text
    // drop them.
    EXPECT_EQ(texts::addressStreetAndCity(address), "12 Analytical Row, ");
    EXPECT_EQ(texts::addressTitle(address), "Home");
    EXPECT_EQ(texts::cardPromptDetail(address, "shop.example"), "With billing: 12 Analytical Row");
    address.city = "London";
    EXPECT_EQ(texts::addressEntry(address), "Ada Lovelace - 12 Analytical Row, London");
    EXPECT_EQ(texts::cardPromptDetail(address, "shop.example"), "With billing: 12 Analytical Row, London");
    EXPECT_EQ(texts::cardPromptDetail(std::nullopt, "shop.example"), "For faster checkout on shop.example");
}

TEST(AutofillPromptTexts, TheFieldKindChoosesTheList) {
    using Kind = texts::ListKind;
    const std::pair<AutofillFieldType, Kind> cases[] = {
        {AutofillFieldType::unknown, Kind::passwords},     {AutofillFieldType::passwordNew, Kind::passwords},
        {AutofillFieldType::phone, Kind::addresses},       {AutofillFieldType::lastName, Kind::addresses},
        {AutofillFieldType::creditCardCVV, Kind::cards},   {AutofillFieldType::email, Kind::passwords}};
    for (const auto& [field, kind] : cases) EXPECT_EQ(texts::listKindFor(field), kind) << rawValue(field);

    PasswordCredential anonymous;
    anonymous.domain = "bank.example";
    EXPECT_EQ(texts::credentialInitial(anonymous), "");
    // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
    // text after "saved" open.
    EXPECT_EQ(texts::credentialTitle(anonymous).rfind("bank.example · saved ", 0), 0u);
    PasswordCredential named;
    named.username = "élodie";
    // The initial is a whole character, upper-cased beyond ASCII; taking the first byte would cut
    // the é in two.
    EXPECT_EQ(texts::credentialInitial(named), "É");
    EXPECT_EQ(texts::credentialTitle(named), "élodie");
    EXPECT_EQ(texts::emptyPasswords(""), "No saved passwords for ");
}
