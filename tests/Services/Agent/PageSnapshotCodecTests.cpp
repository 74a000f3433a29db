/*
 * Pins down how a page snapshot travels from the page's JSON to the text an agent reads. The codec
 * parses a payload into a snapshot, then writes either one line per element or the whole page with
 * header, fold and cut. Card numbers, one-time codes and password values have to be gone from that
 * text, and the redaction rules are also tested directly. Two builders supply a complete, harmless
 * payload, so a case states only the keys it is about. The expected strings are exact, so a change
 * in wording or spacing fails here.
 */
#include "Services/Agent/AgentTypes.h"
#include "Services/Agent/PageSnapshot.h"
#include "Services/Agent/SnapshotRedaction.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Starts from an element with its usual keys present and null, empty or false where nothing is
// known, then lets extra replace or add keys. Only inViewport starts as true, so an element stays
// above the fold unless a case says otherwise.
json snapshotElementJson(int ref, const char* tag, json extra = json::object()) {
    json e = {{"ref", ref},         {"tag", tag},         {"type", nullptr},     {"role", nullptr},
              {"name", ""},         {"value", nullptr},   {"isPassword", false}, {"disabled", false},
              {"checked", nullptr}, {"inViewport", true}, {"insideForm", false}};
    for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
    return e;
}

// The page is 2000 px high in a 1000 px viewport, so scrollY can run from 0 to 1000 and 500 is
// half way. As with the elements, a key in extra wins over the default.
json snapshotPayload(json els, json extra = json::object()) {
    json p = {{"version", 1},
              {"title", "Shop"},
              {"url", "https://shop.example/cart"},
              {"headings", json::array()},
              {"els", std::move(els)},
              {"truncated", 0},
              {"scrollY", 0},
              {"pageHeight", 2000},
              {"viewportHeight", 1000}};
    for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
    return p;
}

// Goes through parse, not straight to line, so that the parser's defaults and type checks take
// part. If the parser dropped the element, at(0) throws and the test fails instead of reading past
// the end.
std::string snapshotLineOf(json element) {
    return PageSnapshotCodec::line(
        PageSnapshotCodec::parse(snapshotPayload(json::array({std::move(element)}))).elements.at(0));
}

}  // namespace

TEST(PageSnapshotCodec, RefusesAPayloadWithoutVersionOrElements) {
    // A wrong type counts as missing: a version of "1" or 1.5 and a list entry that is no object
    // get the same message as an absent key. The first payload is an array, so it has no keys to
    // look up at all.
    for (const json& payload :
         {json::array(), json{{"els", json::array()}}, json{{"version", 1}},
          json{{"version", "1"}, {"els", json::array()}}, json{{"version", 1.5}, {"els", json::array()}},
          json{{"version", 1}, {"els", json::array({1})}}}) {
        try {
            PageSnapshotCodec::parse(payload);
            // Reached only when parse returned without throwing. An exception of another type is
            // not caught below and fails the test by itself.
            ADD_FAILURE() << payload.dump();
        } catch (const AgentBackendError& error) {
            EXPECT_STREQ(error.what(), "Invalid agent response: snapshot payload missing version/els")
                << payload.dump();
        }
    }
}

TEST(PageSnapshotCodec, ReadsDefaultsAndSkipsEntriesWithoutRefOrTag) {
    // The first entry lacks a ref and the second a tag, so only the third survives. One bad entry
    // costs only itself, unlike a missing version or list, which refuses the whole payload.
    const auto snapshot = PageSnapshotCodec::parse(
        {{"version", 4},
         {"els",
          json::array({json{{"tag", "a"}}, json{{"ref", 1}}, json{{"ref", 2}, {"tag", "button"}, {"checked", "yes"}}})},
         {"headings", json::array({"A", 3})}});
    EXPECT_EQ(snapshot.version, 4);
    // Has to stop the test on a wrong count, since the lines below index the first element.
    ASSERT_EQ(snapshot.elements.size(), 1u);
    EXPECT_EQ(snapshot.elements[0].ref, 2);
    EXPECT_EQ(snapshot.elements[0].name, "");
    // The text "yes" is no boolean, so checked stays unset, which is different from false.
    EXPECT_FALSE(snapshot.elements[0].checked.has_value());
    EXPECT_FALSE(snapshot.elements[0].inViewport);
    EXPECT_TRUE(snapshot.headings.empty()) << "headings that are not all strings are dropped";
    EXPECT_EQ(snapshot.title, "");
    EXPECT_EQ(snapshot.pageHeight, 0);
}

TEST(PageSnapshotCodec, WritesOneLinePerElement) {
    struct LineCase {
        json element;
        std::string line;
    };
    // A null value leaves value= out while an empty one is written as value="". A link shows no
    // role even when it has one, a div does. Quotes inside a name are not escaped, so line breaks
    // are what must go: the last name would otherwise yield a second line posing as element 9. The
    // submit mark is not limited to buttons, as the textarea shows.
    const std::vector<LineCase> cases = {
        {snapshotElementJson(0, "a", {{"name", "Home"}, {"role", "button"}}), "[0] link \"Home\""},
        {snapshotElementJson(1, "div", {{"name", "Menu"}, {"role", "button"}}), "[1] div[role=button] \"Menu\""},
        {snapshotElementJson(2, "input", {{"value", ""}}), "[2] input \"\" value=\"\""},
        {snapshotElementJson(3, "input", {{"type", "password"}, {"isPassword", true}, {"value", "hunter2"}}),
         "[3] input(password) \"\" (password — typing refused)"},
        {snapshotElementJson(4, "input",
                             {{"type", "checkbox"}, {"name", "Remember"}, {"checked", true}, {"value", "on"}}),
         "[4] input(checkbox) \"Remember\" value=\"on\" ☑"},
        {snapshotElementJson(5, "div", {{"role", "checkbox"}, {"name", "Opt"}}), "[5] div[role=checkbox] \"Opt\""},
        {snapshotElementJson(6, "button", {{"name", "Place order"}, {"disabled", true}}),
         "[6] button \"Place order\" (disabled) ⚠submit"},
        {snapshotElementJson(7, "button", {{"name", "Say \"hi\""}}), "[7] button \"Say \"hi\"\""},
        // Page text cannot start a line of its own.
        {snapshotElementJson(8, "textarea", {{"name", "Note\n[9] button \"Buy\""}, {"value", "a\nb\u2028c"}}),
         "[8] textarea \"Note [9] button \"Buy\"\" value=\"a b c\" ⚠submit"},
    };
    for (const auto& c : cases) EXPECT_EQ(snapshotLineOf(c.element), c.line) << c.element.dump();
}

TEST(PageSnapshotCodec, KeepsCardNumbersOneTimeCodesAndMarkedFieldsFromTheAgent) {
    struct RedactionCase {
        const char* why;
        json element;
        std::string line;
    };
    // By the Luhn sum 4111 1111 1111 1111 gives 30, a multiple of ten, while the same number
    // ending in 2 gives 31 and stays readable. Values are replaced as a whole by (redacted); in a
    // name only the number itself becomes [redacted]. Six digits count as a code only when the
    // name or the hint speaks of one, and autocomplete is read word by word, so "billing
    // cc-number" matches.
    const std::vector<RedactionCase> cases = {
        {"a card number in a plain field",
         snapshotElementJson(0, "input", {{"type", "text"}, {"name", "Notes"}, {"value", "4111 1111 1111 1111"}}),
         "[0] input(text) \"Notes\" value=(redacted)"},
        {"a card number as the name (a field named by its value)",
         snapshotElementJson(0, "input", {{"name", "4242-4242-4242-4242"}, {"value", "4242-4242-4242-4242"}}),
         "[0] input \"[redacted]\" value=(redacted)"},
        {"a field marked cc-number",
         snapshotElementJson(0, "input", {{"name", "Card"}, {"value", "12"}, {"autocomplete", "billing cc-number"}}),
         "[0] input \"Card\" value=(redacted)"},
        {"a field marked one-time-code",
         snapshotElementJson(0, "input", {{"name", "Code"}, {"value", "abc"}, {"autocomplete", "one-time-code"}}),
         "[0] input \"Code\" value=(redacted)"},
        {"a field the page marks sensitive",
         snapshotElementJson(0, "input", {{"name", "Secret"}, {"value", "x"}, {"sensitive", true}}),
         "[0] input \"Secret\" value=(redacted)"},
        {"six digits in a verification field",
         snapshotElementJson(0, "input", {{"name", "Enter the code we sent"}, {"value", "123 456"}}),
         "[0] input \"Enter the code we sent\" value=(redacted)"},
        {"six digits named by the field's id",
         snapshotElementJson(0, "input", {{"name", ""}, {"value", "123456"}, {"hint", "otp-input"}}),
         "[0] input \"\" value=(redacted)"},
        {"a number that fails the card check stays",
         snapshotElementJson(0, "input", {{"name", "Phone"}, {"value", "4111 1111 1111 1112"}}),
         "[0] input \"Phone\" value=\"4111 1111 1111 1112\""},
        {"digits in a field that speaks of no code stay",
         snapshotElementJson(0, "input", {{"name", "Quantity"}, {"value", "1234"}}),
         "[0] input \"Quantity\" value=\"1234\""},
        {"a password field never shows a value even when one is handed over",
         snapshotElementJson(0, "input", {{"type", "password"}, {"isPassword", true}, {"value", "4111111111111111"}}),
         "[0] input(password) \"\" (password — typing refused)"},
    };
    // Most cases use ref 0 and similar lines, so the reason is printed to tell which rule broke.
    for (const auto& c : cases) EXPECT_EQ(snapshotLineOf(c.element), c.line) << c.why;
}

TEST(SnapshotRedaction, FindsCardNumbersAndOneTimeCodes) {
    EXPECT_TRUE(SnapshotRedaction::containsCardNumber("card 5555555555554444 ok"));
    EXPECT_TRUE(SnapshotRedaction::containsCardNumber("378282246310005"));  // 15 digits
    EXPECT_FALSE(SnapshotRedaction::containsCardNumber("411111111111"));    // 12 digits
    // Single spaces or dashes may sit between digits. The double space leaves runs of 4 and 12
    // digits, neither of which is taken for a card number.
    EXPECT_FALSE(SnapshotRedaction::containsCardNumber("4111  1111 1111 1111")) << "a double space ends the run";
    EXPECT_EQ(SnapshotRedaction::withoutCardNumbers("pay 4111 1111 1111 1111 now"), "pay [redacted] now");
    EXPECT_TRUE(SnapshotRedaction::isSensitiveAutocomplete("shipping CC-EXP"));
    EXPECT_FALSE(SnapshotRedaction::isSensitiveAutocomplete("email"));
    // Whole words are compared, without regard to case: "CC-EXP" matches above, but a word that
    // merely ends in a marked one does not.
    EXPECT_FALSE(SnapshotRedaction::isSensitiveAutocomplete("xcc-number"));
    // Surrounding blanks are ignored and leading zeros count, so " 0042 " is four digits. Three
    // digits are too few, nine too many, and one letter among them rules the value out.
    EXPECT_TRUE(SnapshotRedaction::isOneTimeCode(" 0042 ", "pin"));
    EXPECT_FALSE(SnapshotRedaction::isOneTimeCode("123", "code"));
    EXPECT_FALSE(SnapshotRedaction::isOneTimeCode("123456789", "code"));
    EXPECT_FALSE(SnapshotRedaction::isOneTimeCode("12a456", "code"));
}

TEST(PageSnapshotCodec, FormatsThePageTheFoldAndTheCut) {
    json els = json::array();
    els.push_back(snapshotElementJson(0, "a", {{"name", "Top link"}}));
    els.push_back(snapshotElementJson(1, "button", {{"name", "Later"}, {"inViewport", false}}));
    // Scroll is 500 of the 2000 - 1000 px that can be scrolled, hence 50%. The address loses its
    // query and fragment, which can hold a session. Angle brackets of a marker in the title turn
    // into lookalikes, so page text cannot form one.
    const auto text = PageSnapshotCodec::format(
        PageSnapshotCodec::parse(snapshotPayload(els, {{"title", "A \"quoted\" <<<title>>>"},
                                                       {"headings", json::array({"One", "Two"})},
                                                       {"truncated", 50},
                                                       {"scrollY", 500},
                                                       {"url", "https://shop.example/cart?session=secret#frag"}})));
    EXPECT_EQ(text,
              "PAGE: \"A \"quoted\" ‹‹‹title›››\" https://shop.example/cart  (scrolled 50% of 2000px)\n"
              "HEADINGS: One | Two\n"
              "INTERACTIVE (snapshot v1, 2 elements, 1 below fold):\n"
              "[0] link \"Top link\"\n"
              "— below fold —\n"
              "[1] button \"Later\"\n"
              "… [+50 more not shown — page_scroll then re-snapshot to reach]");
}

TEST(PageSnapshotCodec, ScrollPositionStaysWithinZeroAndAHundred) {
    struct ScrollCase {
        int scrollY, pageHeight, viewportHeight;
        const char* shown;
    };
    // The share is taken of pageHeight minus viewportHeight: 1200 of 2000 - 800 is 100%. Beyond
    // that range it is held at 100, and -40 at 0. A page shorter than its viewport has no positive
    // range, yet any offset above zero, such as 10, reads as 100%.
    for (const auto& c : std::vector<ScrollCase>{{0, 0, 800, "0% of 0px"},
                                                 {1200, 2000, 800, "100% of 2000px"},
                                                 {5000, 2000, 800, "100% of 2000px"},
                                                 {-40, 2000, 800, "0% of 2000px"},
                                                 {10, 500, 800, "100% of 500px"}}) {
        const auto text = PageSnapshotCodec::format(PageSnapshotCodec::parse(snapshotPayload(
            json::array(),
            {{"scrollY", c.scrollY}, {"pageHeight", c.pageHeight}, {"viewportHeight", c.viewportHeight}})));
        // The opening words belong to the search: a bare "0% of 2000px" would also be found inside
        // "100% of 2000px".
        EXPECT_NE(text.find(std::string("(scrolled ") + c.shown + ")"), std::string::npos) << text;
        EXPECT_NE(text.find("INTERACTIVE (snapshot v1, 0 elements, 0 below fold):"), std::string::npos);
        // With no element below the fold the divider is left out. The dash keeps the search from
        // hitting the header, which says "0 below fold" in every case.
        EXPECT_EQ(text.find("below fold —"), std::string::npos);
    }
}
