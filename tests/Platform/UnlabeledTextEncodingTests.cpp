/*
 * Checks when a page that declares no character set is read as Western text, and when a page
 * itself names a Western set. The first decision weighs the content type, any declaration in the
 * opening bytes and whether those bytes are valid UTF-8. The second looks for a declaration, not
 * for a set's name in running text.
 */
#include "Platform/UnlabeledTextEncoding.h"

#include <gtest/gtest.h>

#include <string>

using namespace ombrel::platform;

TEST(UnlabeledTextEncoding, OnlyATextPageNamingNoSetWhoseBytesAreNotUtf8IsReadAsWestern) {
    struct Case {
        const char* name;
        std::string type;
        std::string head;
        // Says whether the head is the entire page. A lone lead byte at the end, such as C3, may
        // be completed by later bytes when the head is partial, but is an error when nothing
        // follows.
        bool whole;
        bool western;
    };
    const std::string utf8 = "<p>G\xc3\xa4rten</p>", latin1 = "<p>G\xe4rten</p>";
    const Case cases[] = {
        {"UTF-8 page", "text/html", utf8, true, false},
        {"Western page", "text/html", latin1, true, true},
        {"Western text", "text/plain", "G\xe4rten", true, true},
        {"type in capitals", "TEXT/HTML", latin1, true, true},
        {"set in the type", "text/html; charset=utf-8", latin1, true, false},
        {"set in a meta element", "text/html", "<meta charset=utf-8>" + latin1, true, false},
        {"set in an XML declaration", "text/html", "<?xml version='1.0' encoding='utf-8'?>" + latin1, true, false},
        {"byte order mark", "text/html", "\xEF\xBB\xBF" + latin1, true, false},
        {"not a text page", "image/png", latin1, true, false},
        {"a character cut at the end of a partial head", "text/html", utf8 + "\xc3", false, false},
        {"a character cut at the end of the whole page", "text/html", utf8 + "\xc3", true, true},
        {"a bad byte before the end of a partial head", "text/html", latin1 + "more", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unlabeled_text::readsAsWestern(c.type, c.head, c.whole), c.western) << c.name;
}

TEST(UnlabeledTextEncoding, APageNamesAWesternSetInItsTypeOrItsFirstKilobyte) {
    EXPECT_TRUE(unlabeled_text::namesWesternSet("text/html; charset=ISO-8859-1", ""));
    EXPECT_TRUE(unlabeled_text::namesWesternSet("text/html", "<meta charset=windows-1252>"));
    // 2000 spaces push the declaration beyond the first 1024 bytes, where it is not looked for.
    EXPECT_FALSE(unlabeled_text::namesWesternSet("text/html", std::string(2000, ' ') + "<meta charset=latin1>"));
    EXPECT_FALSE(unlabeled_text::namesWesternSet("text/html; charset=utf-8", "<p>latin1</p>"
                                                                             + std::string(2000, ' ')));
    // The name of a set in the text itself declares nothing, whether the page is plain text or
    // HTML.
    EXPECT_FALSE(unlabeled_text::namesWesternSet("text/plain", "latin1"));
    EXPECT_FALSE(unlabeled_text::namesWesternSet("text/html", "<p>Text in latin1 and ascii</p>"));
}
