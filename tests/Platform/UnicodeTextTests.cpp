/*
 * Checks the Unicode text helpers with literal tables and single assertions. Counting, cutting,
 * bounding and splitting run through tables whose rows pair an input with its exact result, while
 * trimming, case mapping and character classes are checked one call at a time. No state passes
 * between the tests. Expected strings are compared byte for byte, so a composed letter and its
 * decomposed form would not count as equal.
 */
#include <gtest/gtest.h>

#include "Platform/UnicodeText.h"

using namespace ombrel;

TEST(UnicodeText, CountsAndCutsByUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::size_t count;
        const char* firstTwo;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"abc", 3, "ab"},
        {"e\u0301te\u0301", 3, "e\u0301t"},        // combining accents stay with their letter
        {"🇫🇷🇩🇪x", 3, "🇫🇷🇩🇪"},                // flags are one character each
        {"👩‍👩‍👧👍🏽", 2, "👩‍👩‍👧👍🏽"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::characterCount(c.text), c.count) << c.text;
        EXPECT_EQ(unicode::prefixCharacters(c.text, 2), c.firstTwo) << c.text;
        // Prefix and rest must join back to the input byte for byte, also when the text has two
        // characters or fewer and the rest is empty.
        EXPECT_EQ(unicode::prefixCharacters(c.text, 2) + unicode::dropCharacters(c.text, 2), c.text) << c.text;
    }
}

TEST(UnicodeText, BoundedPrefixCutsOnACharacterBoundaryWithinBothLimits) {
    struct Case {
        std::string text;
        std::size_t maxCharacters;
        std::size_t maxBytes;
        std::string expected;
    };
    // One letter with 500 two-byte accents is a single character of 1001 bytes, so a limit on
    // characters alone would let it through.
    const std::string zalgo = "a" + [] { std::string m; for (int i = 0; i < 500; ++i) m += "\u0301"; return m; }();
    // Both limits hold together, and a character that does not fit whole ends the cut. With three
    // accented letters of 3 bytes each and 4 bytes allowed, the second would need 6, so one is
    // kept.
    const Case cases[] = {
        {"short", 10, 100, "short"},
        {"abcdef", 3, 100, "abc"},
        {"abcdef", 10, 4, "abcd"},
        {"e\u0301e\u0301e\u0301", 2, 100, "e\u0301e\u0301"},   // a letter keeps its accent
        {"e\u0301e\u0301e\u0301", 10, 4, "e\u0301"},          // never half a character
        {"🇫🇷🇩🇪🇮🇹", 2, 100, "🇫🇷🇩🇪"},                          // a flag is never split
        {"👩‍👩‍👧x", 1, 100, "👩‍👩‍👧"},
        {"👩‍👩‍👧x", 1, 5, ""},                                   // one character longer than the bytes allowed
        {zalgo + "b", 2, 100, ""},                                // a character a page piles marks on
        {"ab" + zalgo, 5, 100, "ab"},
        {std::string(2 * 1024 * 1024, 'x'), 300, 4096, std::string(300, 'x')},
    };
    for (const auto& c : cases) {
        const auto cut = unicode::boundedPrefix(c.text, c.maxCharacters, c.maxBytes);
        // Only the first 40 bytes go into a failure message, since one row is 2 MiB long.
        EXPECT_EQ(cut, c.expected) << c.text.substr(0, 40);
        EXPECT_TRUE(unicode::isValidUtf8(cut));
    }
}

TEST(UnicodeText, TrimsCasesAndClasses) {
    EXPECT_EQ(unicode::trimWhitespaceAndNewlines("\u00a0\t a b \n\u2003"), "a b");
    EXPECT_EQ(unicode::trimNonAlphanumerics("  #3399DB!"), "3399DB");
    EXPECT_EQ(unicode::lowercased("ÉCOLE Straße"), "école straße");
    // The sharp s becomes two letters, so upper-casing can change the number of characters.
    EXPECT_EQ(unicode::uppercased("straße"), "STRASSE");
    EXPECT_TRUE(unicode::isUppercaseCharacter("É"));
    EXPECT_TRUE(unicode::isLowercaseCharacter("ß"));
    EXPECT_FALSE(unicode::isUppercaseCharacter("1"));
    // Fractions and Roman numerals count as numbers, not just decimal digits.
    EXPECT_TRUE(unicode::isNumberCharacter("½"));
    EXPECT_TRUE(unicode::isNumberCharacter("Ⅻ"));
    EXPECT_FALSE(unicode::isNumberCharacter("x"));
}

TEST(UnicodeText, SplitsAtTabsAndSpaceSeparatorsOnly) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // Runs of separators give no empty pieces, at the ends or in between. An invalid byte stays in
    // its piece and does not stop the splitting.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"one", {"one"}},
        {"  two  words ", {"two", "words"}},
        {"a\tb", {"a", "b"}},
        {"no\u00A0break", {"no", "break"}},         // no-break space
        {"\u3000ideo\u3000graphic", {"ideo", "graphic"}},  // ideographic space
        {"line\nbreak", {"line\nbreak"}},             // not a space separator
        {"caf\xC3\xA9 cr\xC3\xA8me", {"caf\xC3\xA9", "cr\xC3\xA8me"}},
        {"bad\xFF byte", {"bad\xFF", "byte"}},
    };
    for (const auto& c : cases) {
        const auto pieces = unicode::splitAtSpaceSeparators(c.text);
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces) << c.text;
    }
}
