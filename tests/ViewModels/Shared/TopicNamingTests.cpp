/*
 * Checks how a topic gets its name from a page, when the AI backend is asked, and how the page's
 * visible text is measured. namingWithoutRequest() runs first and returns a naming if the case can
 * be settled without a request; an empty result means that the backend is to be asked, and
 * namingFromAnalysis() then turns its reply, or the lack of one, into a naming. The visible text
 * decides whether a page has enough content, so the tests of PageContentHeuristic belong to the
 * same path.
 */
#include "ViewModels/Shared/TopicNaming.h"

#include "Services/AI/PageContentHeuristic.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::topic_naming;

namespace {

Url url(const char* text) { return *Url::parse(text); }

/// A page whose body shows exactly `count` letters, with hidden text around it.
std::string pageShowing(std::size_t count) {
    // Title, script, comment and style are each long enough to lift a page over the limit of 40
    // characters if they were counted, so the rows with 39 and 40 letters also prove that hidden
    // text is left out.
    return "<html><head><title>Not counted at all here</title></head><body><script>var hidden = "
           "'long enough to count if it were read';</script><!-- a comment long enough to count too -->"
           "<p>" +
           std::string(count, 'x') + "</p><style>p { color: red; }</style></body></html>";
}

/// `count` letters e, each with a combining acute accent.
std::string accented(int count) {
    // Each round adds three bytes and two code points that a reader sees as one character.
    // Thirty-nine of them are 117 bytes and 78 code points, so a count by either would wrongly
    // pass the limit.
    std::string s;
    for (int i = 0; i < count; ++i) s += "e\xCC\x81";
    return s;
}

}  // namespace

TEST(TopicNaming, EachEndingNamesAndQueuesAsItShould) {
    const std::string content = pageShowing(200);
    struct Case {
        const char* name;
        const char* address;
        std::string html;
        bool hasBackend;
        std::optional<PageAnalysis> reply;  // used when no ending is decided before the request
        Ending ending;
        const char* given;
        const char* title;
        std::optional<std::string> summary;
        bool stamp;
        bool queue;
    };
    // The fields used here are topic, title and summary, in that order.
    const PageAnalysis gear{"Climbing Gear", "Ropes", "S", std::nullopt};
    const PageAnalysis blankTitle{"Climbing Gear", "  ", "", std::nullopt};
    const PageAnalysis untitled{"Climbing Gear", "Untitled", "S", std::nullopt};
    const PageAnalysis blankTopic{"  ", "Ropes", "S", std::nullopt};
    // The rows fix which rule wins. A search query on a results page comes before everything else,
    // even with no backend and no content. An address that is no web page then counts as having no
    // backend, even when it is also contentless. For web pages, too little content is decided
    // before the missing backend.
    const Case cases[] = {
        {"search query", "https://www.google.com/search?q=rock+climbing", "", true, std::nullopt, Ending::searchQuery,
         "Rock climbing", "Page", std::nullopt, true, false},
        {"search query without a backend", "https://duckduckgo.com/?q=%C3%A9t%C3%A9", "", false, std::nullopt,
         Ending::searchQuery, "\xC3\x89t\xC3\xA9", "Page", std::nullopt, true, false},
        {"empty query falls through", "https://www.google.com/search?q=", content, true, gear, Ending::analysed,
         "Climbing Gear", "Page", "S", false, false},
        {"contentless page, term as it comes", "https://shop.example/list?q=red+shoes", pageShowing(39), true,
         std::nullopt, Ending::contentless, "red shoes", "Page", std::nullopt, false, true},
        {"contentless page without a term", "https://shop.example/", "", false, std::nullopt, Ending::contentless,
         "Topic", "Page", std::nullopt, false, true},
        {"no backend", "https://shop.example/list?q=red", pageShowing(40), false, std::nullopt, Ending::noBackend,
         "Topic", "Page", std::nullopt, false, false},
        {"analysis: the page keeps its own title", "https://shop.example/", content, true, gear, Ending::analysed,
         "Climbing Gear", "Page", "S", false, false},
        {"a local file is named as with no backend", "file:///home/me/notes.txt", content, true, gear,
         Ending::noBackend, "Topic", "Page", std::nullopt, false, false},
        {"so is a contentless one", "file:///home/me/empty.txt", "", true, gear, Ending::noBackend, "Topic", "Page",
         std::nullopt, false, false},
        {"analysis with blank title and summary", "https://shop.example/", content, true, blankTitle,
         Ending::analysed, "Climbing Gear", "Page", std::nullopt, false, false},
        {"reply without a title", "https://shop.example/", content, true, untitled, Ending::analysed,
         "Climbing Gear", "Page", "S", false, false},
        {"analysis failed", "https://shop.example/a?s=tents", content, true, std::nullopt, Ending::analysisFailed,
         "tents", "Page", std::nullopt, false, true},
        {"blank topic counts as failed", "https://shop.example/", content, true, blankTopic, Ending::analysisFailed,
         "Topic", "Page", std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto naming = namingWithoutRequest(url(c.address), c.html, "Page", c.hasBackend);
        // Reached only if the first step left the case open. The local file rows carry a reply
        // that would give "Climbing Gear", so their name "Topic" proves that it was not looked at.
        // After this line the naming has a value in both cases, which the checks below rely on.
        if (!naming) naming = namingFromAnalysis(url(c.address), c.reply, "Page");
        EXPECT_EQ(naming->ending, c.ending) << endingName(naming->ending);
        EXPECT_EQ(naming->name, c.given);
        EXPECT_EQ(naming->title, c.title);
        EXPECT_EQ(naming->summary, c.summary);
        EXPECT_EQ(naming->stampRefined, c.stamp);
        EXPECT_EQ(naming->queueRefinement, c.queue);
    }
}

TEST(TopicNaming, TheBackendIsAskedOnlyForAPageWithEnoughTextAndNoQuery) {
    struct Case {
        const char* address;
        std::string html;
        bool hasBackend;
        bool asks;
    };
    // An empty q does not count as a query, so that results page is judged by its text like an
    // ordinary one.
    const Case cases[] = {
        {"https://shop.example/", pageShowing(40), true, true},
        {"https://shop.example/", pageShowing(39), true, false},
        {"https://shop.example/", pageShowing(400), false, false},
        {"https://www.bing.com/search?q=tents", pageShowing(400), true, false},
        {"https://www.bing.com/search?q=", pageShowing(400), true, true},
        // Forty user-perceived characters of three bytes each: enough.
        {"https://shop.example/", "<p>" + accented(40) + "</p>", true, true},
        {"https://shop.example/", "<p>" + accented(39) + "</p>", true, false},
        // Only web pages go to a backend.
        {"file:///home/me/notes.txt", pageShowing(400), true, false},
        {"data:text/plain,notes", pageShowing(400), true, false},
        {"ombrel-doc://summary/1", pageShowing(400), true, false},
        {"http://shop.example/", pageShowing(400), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + std::string(" ") + std::to_string(c.html.size()));
        // An empty result is what sends the page to the backend, hence the negation.
        EXPECT_EQ(!namingWithoutRequest(url(c.address), c.html, "T", c.hasBackend).has_value(), c.asks);
    }
}

// A proposed name that is blank or consists of nothing but quotes is replaced by the address's
// search term, and if that is missing or blank too, by "Topic". For "%20%20" the decoded term is
// two spaces, so the last resort applies.
TEST(TopicNaming, TheStoredNameIsNeverEmpty) {
    struct Case {
        const char* proposed;
        const char* address;
        const char* stored;
    };
    const Case cases[] = {
        {"Climbing Gear", "https://a.example/", "Climbing Gear"},
        {"", "https://a.example/?q=tents", "tents"},
        {"   ", "https://a.example/", "Topic"},
        {"\"\"", "https://a.example/?q=%20%20", "Topic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed);
        EXPECT_EQ(storedName(c.proposed, url(c.address)), c.stored);
    }
}

// Live pages are counted across all the topic's live nodes: one page in each of two nodes is
// enough to end the new state, but deleted pages and pages in deleted nodes do not count. A topic
// still named "Loading..." is new even with five live pages.
TEST(TopicNaming, ATopicIsNewUntilItHoldsTwoLivePages) {
    auto nodeWith = [](int live, int deleted) {
        std::vector<Page> pages;
        for (int i = 0; i < live + deleted; ++i) {
            pages.emplace_back(*Url::parse("https://a.example/" + std::to_string(i)), "P");
            // The live pages come first, so with one live and one deleted page the page at index 1
            // gets the date.
            if (i >= live) pages.back().deletedAt = Date::now();
        }
        return SiteNode(pages);
    };
    struct Case {
        const char* name;
        const char* topicName;
        std::vector<std::pair<int, int>> nodes;  // live, deleted pages
        bool deleteSecondNode;
        bool isNew;
    };
    const Case cases[] = {
        {"one page", "Cars", {{1, 0}}, false, true},
        {"two live pages", "Cars", {{2, 3}}, false, false},
        {"other page deleted", "Cars", {{1, 1}}, false, true},
        {"other live page in a deleted node", "Cars", {{1, 0}, {1, 0}}, true, true},
        {"two pages in two nodes", "Cars", {{1, 0}, {1, 0}}, false, false},
        {"still loading", "Loading...", {{5, 0}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Branch topic(c.topicName, 1, 0, 0.0);
        for (const auto& [live, deleted] : c.nodes) topic.siteNodes.push_back(nodeWith(live, deleted));
        // Needs a row with at least two nodes, since it reaches for the second one directly.
        if (c.deleteSecondNode) topic.siteNodes[1].deletedAt = Date::now();
        const std::vector<Branch> branches{topic};
        EXPECT_EQ(isNewTopic(branches, topic.id), c.isNew);
    }
    // A topic that is not in the list counts as new.
    EXPECT_TRUE(isNewTopic({}, Uuid()));
}

TEST(TopicNaming, ThePrivacyTextHasExactlyThreeLines) {
    // The description line stays when the description is empty, so the text keeps its three lines,
    // and no line break follows the last one.
    EXPECT_EQ(privacyText("Red", "", url("https://cars.example/b")),
              "Title: Red\nDescription: \nURL: https://cars.example/b");
}

TEST(PageContentHeuristic, VisibleTextDropsHiddenElementsCommentsAndTags) {
    struct Case {
        const char* html;
        const char* text;
    };
    // A hidden element leaves a space behind, so "a" and "b" around a script stay two words, while
    // a comment leaves nothing and they join as "ab". The "<b" inside the script must not be read
    // as a tag. Element names match as a whole, which keeps the text of "scripts", and a script
    // that is never closed hides the rest of the page.
    const Case cases[] = {
        {"<p>Hello <b>there</b></p>", "Hello there"},
        {"<HEAD><Title>x</TITLE></head><body>\n\n  Body\t text </body>", "Body text"},
        {"a<SCRIPT type=x>if (a<b) {}</script >b", "a b"},
        {"a<style>\n p {}\n</style>b<noscript>n</noscript>c<template><p>t</p></template>d", "a b c d"},
        {"a<!-- <p>hidden</p> -->b", "ab"},
        {"<scripts>kept</scripts>", "kept"},
        {"<p>unclosed <script>never ends", "unclosed"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(PageContentHeuristic::visibleText(c.html), c.text);
    }
    // A huge page stops once enough text is gathered.
    const std::string huge = "<p>" + std::string(1 << 22, 'y') + "</p>";
    // The page holds 4,194,304 letters; the second argument is the limit, and the text must come
    // out at exactly that length.
    EXPECT_EQ(PageContentHeuristic::visibleText(huge, 100).size(), 100u);
}
