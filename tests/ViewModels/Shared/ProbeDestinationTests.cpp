/*
 * Checks the rules that judge where a probed link ended up: the name to show for it, its search
 * term, whether it is a redirect, a blank page or a page that is not to be filed, and which
 * promotion case applies. The tests are tables of inputs and expected answers, and no state passes
 * from one row to the next. Answers that come back from a page are modelled as optional JSON,
 * where an empty optional stands for a failed call.
 */
#include "ViewModels/Shared/ProbeDestination.h"

#include "Services/Webviews/WebViewEntry.h"
#include "Support/TestUrl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using namespace ombrel;

namespace {

using ombrel::test::url;

}  // namespace

TEST(ProbeDestination, DisplayNameIsFileNameHostOrWholeAddress) {
    // The file name is shown with its percent escapes decoded, so %20 becomes a space, while the
    // host keeps the capitals of the address.
    EXPECT_EQ(probe::displayName(url("file:///home/user/My%20notes.html")), "My notes.html");
    EXPECT_EQ(probe::displayName(url("https://Docs.Example.com/a/b")), "Docs.Example.com");
    EXPECT_EQ(probe::displayName(url("about:blank")), "about:blank");
}

// The two questions are separate: a find page on an ordinary site yields a term without being a
// results page. An empty q is passed over for the next known parameter, so "?q=&query=c%2B%2B"
// gives "c++". Parameter names are case-sensitive, which is why "Q=upper" gives no term, and
// without one the search engine's page does not count as results.
TEST(ProbeDestination, SearchTermsAndResultsPages) {
    const struct {
        const char* address;
        std::optional<std::string> term;
        bool resultsPage;
    } cases[] = {
        {"https://www.google.com/search?q=red+fox", "red fox", true},
        {"https://duckduckgo.com/?q=&query=c%2B%2B", "c++", true},
        {"https://www.bing.com/search?Q=upper", std::nullopt, false},
        {"https://www.google.com/maps", std::nullopt, false},
        {"https://example.com/find?q=term", "term", false},
        {"https://mygoogle.example/?s=x", "x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe::extractSearchTerm(url(c.address)), c.term) << c.address;
        EXPECT_EQ(probe::isSearchResultsPage(url(c.address)), c.resultsPage) << c.address;
    }
}

// A redirect can show in the address, whatever the title says, or in the title alone. An empty or
// two-letter title marks one, but a title that merely starts with "Loading" does not. For the
// search engine, the /l/ path is a redirect, and its results page counts as one while its title is
// still "Loading...".
TEST(ProbeDestination, RedirectPagesAreStopsOnTheWay) {
    const struct {
        const char* address;
        const char* title;
        bool redirect;
    } cases[] = {
        {"https://example.com/redirect?to=x", "A real title", true},
        {"https://example.com/article", "Ok", true},
        {"https://example.com/article", "", true},
        {"https://example.com/article", "Loading the article", false},
        {"https://duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com", "Anything here", true},
        {"https://duckduckgo.com/?q=fox", "fox at DuckDuckGo", false},
        {"https://duckduckgo.com/?q=fox", "Loading...", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe::isRedirectPage(url(c.address), c.title), c.redirect) << c.address << " / " << c.title;
}

// The decision needs both the scheme and the host: "download" is held back under ombrel-doc, with
// or without an id after it, but is an ordinary host under https.
TEST(ProbeDestination, TheProgramsOwnPagesAreNeverFiledButItsDocumentsAre) {
    const struct {
        const char* address;
        bool neverFiled;
    } cases[] = {
        {"about:blank", true},
        {"about:srcdoc", true},
        {"ombrel-doc://download/5A1C4E2B-7B0D-4C6E-9F3A-2B8D1E0C4F77", true},
        {"ombrel-doc://download/", true},
        {"ombrel-doc://topic-summary/5A1C4E2B-7B0D-4C6E-9F3A-2B8D1E0C4F77", false},
        {"ombrel-doc://agent-page/5A1C4E2B-7B0D-4C6E-9F3A-2B8D1E0C4F77", false},
        {"https://download/", false},
        {"https://example.org/download", false},
    };
    for (const auto& c : cases) EXPECT_EQ(probe::isNeverFiled(*Url::parse(c.address)), c.neverFiled) << c.address;
}

// The answer has the form "title length:text length". A missing or unreadable text length counts
// as zero, so "0" and "0:x" are blank, whereas an unreadable title length, as in "x:0", makes the
// page not blank. An answer that is no string, or no answer, is not taken as blank either.
TEST(ProbeDestination, BlankAnswerNeedsNoTitleAndAtMostFourCharactersOfText) {
    const struct {
        std::optional<nlohmann::json> answer;
        bool blank;
    } cases[] = {
        {nlohmann::json("0:0"), true},
        {nlohmann::json("0:4"), true},
        {nlohmann::json("0:5"), false},
        {nlohmann::json("1:0"), false},
        {nlohmann::json("0"), true},
        {nlohmann::json("0:x"), true},
        {nlohmann::json("x:0"), false},
        {nlohmann::json(""), false},
        {nlohmann::json(3), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe::isBlankRenderAnswer(c.answer), c.blank) << (c.answer ? c.answer->dump() : "failed");
}

// Fractions are cut off, so 7.9 gives 7. Infinity and 1e300 do not fit a long long, and converting
// them would be undefined behaviour in C++, so the last count, 4 here, is kept. The string "12" is
// not parsed.
TEST(ProbeDestination, ResourceCountReadsNumbersAndKeepsTheLastCountOtherwise) {
    const struct {
        std::optional<nlohmann::json> answer;
        long long expected;
    } cases[] = {
        {nlohmann::json(12), 12},
        {nlohmann::json(7.9), 7},
        {nlohmann::json(std::numeric_limits<double>::infinity()), 4},
        {nlohmann::json(1e300), 4},
        {nlohmann::json("12"), 4},
        {std::nullopt, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(probe::resourceCountFrom(c.answer, 4), c.expected);
}

// A new search is decided first, even when both domains match: a target topic keeps it in that
// topic, and without one it gets a new topic. Otherwise the same domain counts only if the probe
// has an origin node; equal domains without an origin give resolvedDestination.
TEST(ProbeDestination, PromotionCaseByProbeAndDomains) {
    const Uuid origin = Uuid::random();
    const struct {
        bool newSearch;
        bool target;
        bool hasOrigin;
        const char* finalBase;
        const char* clickBase;
        probe::PromotionCase expected;
    } cases[] = {
        {true, false, false, "a.com", "", probe::PromotionCase::newSearchNewTopic},
        {true, true, true, "a.com", "a.com", probe::PromotionCase::newSearchInTopic},
        {true, false, true, "a.com", "a.com", probe::PromotionCase::newSearchNewTopic},
        {false, true, true, "a.com", "a.com", probe::PromotionCase::sameDomain},
        {false, false, false, "a.com", "a.com", probe::PromotionCase::resolvedDestination},
        {false, false, true, "b.com", "a.com", probe::PromotionCase::resolvedDestination},
    };
    for (const auto& c : cases) {
        ProbeNavigationInfo info;
        info.isNewSearch = c.newSearch;
        if (c.target) info.targetBranchId = Uuid::random();
        if (c.hasOrigin) info.originSiteNodeId = origin;
        EXPECT_EQ(probe::choosePromotionCase(info, c.finalBase, c.clickBase), c.expected);
    }
}
