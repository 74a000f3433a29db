/*
 * Pins down how typed text becomes either an address to load or a search to run. The tables take
 * text through trimming, the address-like check, the loadable form and the final choice, and
 * compare the results with exact values. The last test swaps the function that builds results
 * addresses, which other callers in the process share, so it has to put the old one back.
 */
#include "Services/Search/SearchURLRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace ombrel;
using namespace ombrel::search;

namespace {

// An address case expects a submission without query text; a search case expects the trimmed text
// beside the results address.
struct SubmissionCase {
    const char* typed;
    // Empty: a search for the trimmed text.
    std::optional<std::string> address;
};

// Uses the program's own searchURL, so the table checks that a search was chosen and for which
// text, not how the address is escaped.
std::string googleResults(std::string_view query) { return ombrel::searchURL(SearchProvider::google, query); }

}  // namespace

TEST(SearchURLRules, TypedTextBecomesAnAddressOrASearch) {
    const SubmissionCase cases[] = {
        {"host.tld", "https://host.tld"},
        {"  host.tld/path?q=1  ", "https://host.tld/path?q=1"},
        {"Host.TLD/Docs", "https://Host.TLD/Docs"},
        {"localhost", "http://localhost"},
        {"LOCALHOST:8080/x", "http://LOCALHOST:8080/x"},
        {"127.0.0.1:8080/app", "http://127.0.0.1:8080/app"},
        {"192.168.1.20/admin", "http://192.168.1.20/admin"},
        {"172.20.0.3", "http://172.20.0.3"},
        {"172.32.0.1", "https://172.32.0.1"},
        {"8.8.8.8:53", "https://8.8.8.8:53"},
        {"[::1]:8080/x", "http://[::1]:8080/x"},
        {"printer.local", "http://printer.local"},
        {"nas.lan:5000", "http://nas.lan:5000"},
        {"devbox:8080/api", "https://devbox:8080/api"},
        {"bücher.de/katalog", "https://xn--bcher-kva.de/katalog"},
        {"例え.jp", "https://xn--r8jz45g.jp"},
        {"ftp://files.host.tld", "ftp://files.host.tld"},
        {"some words ://", "some words ://"},
        {"file:///tmp/page.html", "file:///tmp/page.html"},
        {"/tmp/my page.html", std::nullopt},  // the space makes it a query
        {"/tmp/page.html", "file:///tmp/page.html"},
        {"file:/tmp/page.html", "file:///tmp/page.html"},
        {"\thost.tld\u3000", "https://host.tld"},
        {"devbox", std::nullopt},
        {"a:b", std::nullopt},
        {"hello.world test", std::nullopt},
        {"what is node.js", std::nullopt},
        {"weather", std::nullopt},
        {"host.tld:port", std::nullopt},  // address-like, but the candidate does not parse
    };
    for (const auto& c : cases) {
        // Names the typed text in a failure of either branch below.
        SCOPED_TRACE(c.typed);
        const auto trimmed = trimmedSearchText(c.typed);
        const auto submission = submissionFor(trimmed, SearchProvider::google);
        if (c.address) {
            EXPECT_EQ(submission, (SearchSubmission{*c.address, std::nullopt}));
        } else {
            EXPECT_EQ(submission, (SearchSubmission{googleResults(trimmed), trimmed}));
        }
    }
}

// Looking like an address and having a loadable form are separate answers. Numeric characters
// after the colon are enough for the first, while host:8a and a bare host: already fail there.
TEST(SearchURLRules, AddressLikeTextAndTheLoadableForm) {
    struct Case {
        const char* text;
        bool urlLike;
        // Absent wherever urlLike is false, and also where address-like text does not parse.
        std::optional<std::string> navigable;
    };
    const Case cases[] = {
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
        {"a b.c", false, std::nullopt},
        {"host.tld", true, "https://host.tld"},
        {"LocalHost", true, "http://LocalHost"},
        {"host:٨٠", true, std::nullopt},           // Arabic-Indic digits are numeric; no parser takes them as a port
        {"host:½", true, std::nullopt},
        {"host:8a", false, std::nullopt},
        {"host:", false, std::nullopt},
        {"://host.tld", true, std::nullopt},      // "://" text that does not parse has no loadable form
        {"https://example.com", true, "https://example.com"},
        {"host\t.tld", true, std::nullopt},       // a tab is not a space: address-like, rejected by the parser
        {"line\nbreak.tld", true, std::nullopt},  // line breaks are not trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isURLLike(c.text), c.urlLike);
        EXPECT_EQ(navigableURLString(c.text), c.navigable);
    }
}

// Leading slashes and a leading colon are passed over, so /docs/x gives docs and :8080 gives 8080.
// Text of slashes alone comes back whole, and the colons inside the brackets of [::1] do not end
// the host.
TEST(SearchURLRules, HostOfSchemelessText) {
    const std::pair<const char*, const char*> cases[] = {
        {"localhost:3000/app", "localhost"}, {"10.0.0.5/admin", "10.0.0.5"}, {"/docs/x", "docs"},
        {":8080", "8080"},  {"", ""},    {"///", "///"}, {"Host.TLD", "Host.TLD"}, {"[::1]:80/x", "[::1]"},
    };
    for (const auto& [text, host] : cases) EXPECT_EQ(hostOfSchemelessInput(text), host) << text;
}

// U+00A0 and U+2003 are trimmed at the ends like plain spaces, but containsSpace is narrower: of
// the characters tried here it counts only the plain space.
TEST(SearchURLRules, TrimmingTakesSpaceSeparatorsAndTabsButNotLineBreaks) {
    EXPECT_EQ(trimmedSearchText("\t\u00A0 a b \u2003"), "a b");
    EXPECT_EQ(trimmedSearchText("\na\n"), "\na\n");
    EXPECT_EQ(trimmedSearchText(" \t "), "");
    EXPECT_TRUE(containsSpace("a b"));
    EXPECT_FALSE(containsSpace("a\tb"));
    EXPECT_FALSE(containsSpace("a\u00A0b"));
}

TEST(SearchURLRules, ResultsAddressesComeFromTheReplaceableEngine) {
    auto saved = resultsURLFunction();
    // The replacement ignores the provider and leaves the query unescaped, so the plain space in
    // the expected address shows that this function was the one called.
    resultsURLFunction() = [](SearchProvider, std::string_view query) {
        return "http://127.0.0.1:9/search?q=" + std::string(query);
    };
    EXPECT_EQ(submissionFor("two words", SearchProvider::bing),
              (SearchSubmission{"http://127.0.0.1:9/search?q=two words", "two words"}));
    // Without this, later tests in the same process would get the local address. A failed EXPECT
    // above does not end the test, so a mismatch still reaches this line. The check that follows
    // confirms that the Bing address is back, with the space escaped.
    resultsURLFunction() = saved;
    EXPECT_EQ(submissionFor("two words", SearchProvider::bing).url, "https://www.bing.com/search?q=two%20words");
}
