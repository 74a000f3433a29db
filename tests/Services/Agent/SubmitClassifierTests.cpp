/*
 * Checks how a page element is judged to submit something, and the whole-word search that such a
 * judgement needs. The first table feeds element facts to the classifier, starting with type and
 * form membership and going on to the words of the name. The second table tests the Unicode word
 * search directly, so a wrong boundary can be told from a wrong rule.
 */
#include "Services/Agent/SubmitClassifier.h"
#include "Platform/UnicodeText.h"

#include <gtest/gtest.h>

using namespace ombrel;
using SubmitClassifier::ElementFacts;

namespace {

// The facts are filled in by position: tag, type, whether the element is inside a form, and its
// name. A type of nullopt means none was given, which differs from an empty one. The first member
// is printed when a case fails.
struct SubmitCase {
    const char* why;
    ElementFacts facts;
    bool submitLike;
};

}  // namespace

TEST(SubmitClassifier, JudgesTypeFormAndWholeWordsOfTheName) {
    // Type "submit" is enough by itself, but only in that exact letter case. A button inside a
    // form counts even with no name or with a harmless one such as "Toggle". Outside a form the
    // name decides and must hold a listed word as a whole: "Order history" matches, "Buyer guide"
    // does not.
    const std::vector<SubmitCase> cases = {
        {"type submit outside a form", {"input", "submit", false, ""}, true},
        {"type submit on a div", {"div", "submit", false, "Go"}, true},
        {"type is compared as given", {"input", "Submit", false, ""}, false},
        {"input button inside a form", {"input", "button", true, ""}, true},
        {"input image inside a form", {"input", "image", true, ""}, true},
        {"input button outside a form", {"input", "button", false, ""}, false},
        {"button type button inside a form", {"button", "button", true, "Toggle"}, true},
        {"button without type inside a form", {"button", std::nullopt, true, ""}, true},
        {"button outside a form, plain name", {"button", "button", false, "Show more"}, false},
        {"button outside a form, submit word", {"button", "button", false, "Place order"}, true},
        {"empty name", {"a", std::nullopt, false, ""}, false},
        {"Buy now", {"a", std::nullopt, false, "Buy now"}, true},
        {"Add to cart", {"button", std::nullopt, false, "Add to cart"}, true},
        {"Check out", {"a", std::nullopt, false, "Check out"}, true},
        {"Sign up", {"a", std::nullopt, false, "Sign up"}, true},
        {"upper-case Delete", {"a", std::nullopt, false, "DELETE"}, true},
        {"Order history: a whole word", {"a", std::nullopt, false, "Order history"}, true},
        {"punctuation is a boundary", {"a", std::nullopt, false, "pay!"}, true},
        {"Buyer guide", {"a", std::nullopt, false, "Buyer guide"}, false},
        {"Payment methods", {"a", std::nullopt, false, "Payment methods"}, false},
        {"Postcode", {"input", "text", false, "Postcode"}, false},
        {"Applying", {"a", std::nullopt, false, "Applying"}, false},
        {"digits join a word", {"a", std::nullopt, false, "order2go"}, false},
        {"underscore joins a word", {"a", std::nullopt, false, "my_order"}, false},
        // Letters beyond ASCII are word characters: no boundary between "pay" and "é".
        {"Payé (French: paid)", {"a", std::nullopt, false, "Payé"}, false},
        {"Bookś", {"a", std::nullopt, false, "Bookś"}, false},
        {"Ñsend", {"a", std::nullopt, false, "Ñsend"}, false},
        {"a combining mark continues the word", {"a", std::nullopt, false, "Pay\xCC\x81"}, false},
        {"Cyrillic letters around the word", {"a", std::nullopt, false, "жbuyж"}, false},
        {"non-breaking space is a boundary", {"a", std::nullopt, false, "Buy\xC2\xA0now"}, true},
        {"ideographic text beside the word", {"a", std::nullopt, false, "購入 buy"}, true},
        {"upper-case beyond ASCII is lowered", {"a", std::nullopt, false, "ÉCRIRE · SUBMIT"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(SubmitClassifier::isSubmitClass(c.facts), c.submitLike) << c.why;
}

TEST(UnicodeWholeWord, FindsAWordOnlyBetweenBoundaries) {
    struct WordCase {
        const char* text;
        const char* word;
        bool found;
    };
    // A failed boundary must not end the search: in "repay pay" the match at offset 2 follows a
    // letter and is skipped, and the one at offset 6 counts. An empty text or an empty word finds
    // nothing. A phrase is held to the same boundaries at its two ends, so "check outside" does
    // not contain "check out".
    const std::vector<WordCase> cases = {
        {"", "pay", false},
        {"pay", "", false},
        {"pay", "pay", true},
        {"repay pay", "pay", true},
        {"repay", "pay", false},
        {"payé pay", "pay", true},
        {"payé", "pay", false},
        {"pay\xE2\x80\x8D", "pay", false},  // a zero-width joiner joins
        {"check out", "check out", true},
        {"check outside", "check out", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unicode::containsWholeWord(c.text, c.word), c.found) << c.text << " / " << c.word;
}
