/*
 * Builds fill and page scripts and examines them as plain text: no JavaScript engine runs, so the
 * tests look for fragments and compare the positions at which they occur. Values bound for quoted
 * literals are decoded again by readLiteral, so one comparison shows both that nothing was lost
 * and that the quote was not closed early. The checks match exact spellings, so rewording a script
 * can break them even when its behaviour stays the same.
 */
#include "Services/AutofillFillScripts.h"
#include "Services/AutofillPageScripts.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

/// Reads the inside of a single-quoted JavaScript string literal back, as the engine
/// would; none when the text would end the literal early.
std::optional<std::string> readLiteral(const std::string& inside) {
    std::string out;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (c == '\'' || c == '\n' || c == '\r') return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash with nothing after it would escape the closing quote of the real literal, so
        // it counts as a failure. The value that ends in a backslash tests this: its last one has
        // to come out doubled.
        if (++i == inside.size()) return std::nullopt;
        switch (inside[i]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'u': {
                const unsigned code = std::stoul(inside.substr(i + 1, 4), nullptr, 16);
                i += 4;
                if (code < 0x80) out += static_cast<char>(code);
                else if (code == 0x2028) out += "\xE2\x80\xA8";
                else if (code == 0x2029) out += "\xE2\x80\xA9";
                else return std::nullopt;
                break;
            }
            default: out += inside[i];
        }
    }
    return out;
}

}  // namespace

TEST(AutofillFillScripts, EscapedValuesReadBackExactlyAndNeverEndTheLiteral) {
    // The length 8 keeps the bytes after the NUL, where a plain conversion would stop at "nul".
    // The separators are split into adjacent literals because a hex escape runs on over hex digits
    // that follow, such as the e of "end".
    const std::string values[] = {
        "plain",     "it's",         "say \"hi\"", "back\\slash\\", "two\nlines\r\n", "'); alert(1); ('",
        "tab\there", std::string("nul\0byte", 8), "line\xE2\x80\xA8" "sep\xE2\x80\xA9" "end", "</script><script>x()",
        "émoji 🔑",  "\\'",
    };
    for (const auto& value : values) {
        const std::string escaped = AutofillFillScripts::escapeJS(value);
        // Without the cast, bytes of the accented letter and the emoji would be negative where
        // char is signed and would count as control characters.
        for (const char c : escaped) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << escaped;
        EXPECT_EQ(escaped.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(readLiteral(escaped), value) << escaped;
    }
    EXPECT_EQ(AutofillFillScripts::escapeJS("a\\'\"\n\r"), "a\\\\\\'\\\"\\n\\r");
}

TEST(AutofillFillScripts, FillsCheckTheSiteFirstAndCarryTheirValues) {
    const std::string login = AutofillFillScripts::loginScript("o'neil", "p\"w", true, "Example.com");
    EXPECT_NE(login.find("'Example.com'.toLowerCase()"), std::string::npos);
    // A missing wrongSite gives npos, the largest position, so this also fails when the site check
    // is gone.
    EXPECT_LT(login.find("wrongSite"), login.find("set(user"));
    EXPECT_NE(login.find("'o\\'neil'"), std::string::npos);
    EXPECT_NE(login.find("HAS_PASSWORD = true"), std::string::npos);
    // With false as the third argument the password is left out of the script text itself, not
    // merely skipped when it runs.
    const std::string refused = AutofillFillScripts::loginScript("ada", "secret", false, "example.com");
    EXPECT_EQ(refused.find("secret"), std::string::npos);

    CreditCardCredential card;
    card.cardNumber = "4111";
    card.expirationMonth = 3;
    card.expirationYear = 2029;
    const std::string cardFill = AutofillFillScripts::cardScript(card, "shop.example");
    // Month 3 is padded to two digits, while the year keeps its four.
    EXPECT_NE(cardFill.find("'03'"), std::string::npos);
    EXPECT_NE(cardFill.find("'2029'"), std::string::npos);
    EXPECT_NE(cardFill.find("wrongSite"), std::string::npos);
}

TEST(AutofillFillScripts, ACardGoesOnlyToThePaymentFramesAtTheirOwnOrigin) {
    CreditCardCredential card;
    card.cardNumber = "4111 1111 1111 1111";
    card.cvv = "737";
    card.expirationMonth = 7;
    card.expirationYear = 2027;
    const std::string script = AutofillFillScripts::cardFramesScript(card, "tok", "shop.example");
    EXPECT_LT(script.find("wrongSite"), script.find("postMessage"));
    // Naming the origin makes the browser drop the message if the frame has meanwhile moved to
    // another one.
    EXPECT_NE(script.find("postMessage(card, origin)"), std::string::npos);
    EXPECT_EQ(script.find("'*'"), std::string::npos) << "never to whatever the frame shows now";
    EXPECT_NE(script.find("expCombined: '07/27'"), std::string::npos);
    EXPECT_NE(script.find("token: 'tok'"), std::string::npos);
}

TEST(AutofillPageScripts, KindsReadFromThePagesWordsAndTheFillListenerChecksItsSender) {
    EXPECT_EQ(autofillFieldTypeFrom("password_new"), AutofillFieldType::passwordNew);
    // A word without a kind of its own gives unknown rather than an error.
    EXPECT_EQ(autofillFieldTypeFrom("middle_name"), AutofillFieldType::unknown);
    EXPECT_EQ(autofillFieldTypeFrom("cc_cvv"), AutofillFieldType::creditCardCVV);
    EXPECT_TRUE(isCardField(AutofillFieldType::creditCardExpiryYear));
    EXPECT_TRUE(isAddressField(AutofillFieldType::lastName));
    EXPECT_FALSE(isAddressField(AutofillFieldType::password));
    EXPECT_EQ(autofillFormTypeFrom("contact"), AutofillFormType::contact);
    EXPECT_EQ(autofillFormTypeFrom("nonsense"), AutofillFormType::unknown);
    EXPECT_EQ(std::string(rawValue(AutofillFieldType::passwordNew)), "password_new");
    EXPECT_EQ(std::string(rawValue(AutofillFieldType::creditCardCVV)), "cc_cvv");
    EXPECT_EQ(std::string(rawValue(AutofillFormType::contact)), "contact");

    const std::string listener = AutofillPageScripts::fillListenerScript();
    EXPECT_NE(listener.find("event.source !== window.top"), std::string::npos);
    EXPECT_NE(listener.find("'" + AutofillPageScripts::fillToken() + "'"), std::string::npos);
    EXPECT_EQ(AutofillPageScripts::fillToken().size(), 32u);
    // A key that reads as both user and password is a password key only.
    const std::string watch = AutofillPageScripts::fetchWatchScript();
    EXPECT_LT(watch.find("if (PASS.test(key))"), watch.find("else if (USER.test(key))"));
}
