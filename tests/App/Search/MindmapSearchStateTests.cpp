/*
 * Checks how page matches become result rows and how the state behind the search field starts,
 * answers and drops its lookups. The first tests hand made-up topics and matches straight to
 * resolveMatches and relativeTimeText, with no scheduler involved. The fixture tests build a
 * MindmapSearchState whose page lookup parks its completion in `searches`. Such a test types,
 * advances the fake scheduler past the typing pause, completes the lookup by hand and runs the
 * scheduler until idle before it looks at the rows. Picked rows and close requests arrive in the
 * fixture's `chosen` and `closed`.
 */
#include "App/Search/MindmapSearchState.h"

#include "Platform/ColorPalette.h"
#include "Models/MindmapGraph.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::search;

namespace {

// The address must parse, because the result is dereferenced unchecked. The same instant goes to
// the constructor and to lastVisitedAt, so the page's dates agree.
Page page(const std::string& url, const std::string& title, double visitedAt) {
    Page p(*Url::parse(url), title, std::nullopt, Date::fromUnixSeconds(visitedAt));
    p.lastVisitedAt = Date::fromUnixSeconds(visitedAt);
    return p;
}

SiteNode node(std::vector<Page> pages) {
    SiteNode s;
    s.id = Uuid::random();
    s.topic = "site";
    s.pages = std::move(pages);
    return s;
}

// resolveMatches compares mapId with the map it is asked to search, so a topic meant to be found
// there needs the same number.
Branch topic(const std::string& name, std::int64_t mapId, std::int64_t colorIndex, std::vector<SiteNode> nodes) {
    Branch b(name, mapId, colorIndex, 0.0);
    b.siteNodes = std::move(nodes);
    return b;
}

// Reads the ids from the topic itself, so the match points at exactly this page, site and topic,
// also in a copy of the topic. A wrong index throws from at() instead of reading past the end.
PageMatch matchOf(const Branch& b, std::size_t nodeIndex, std::size_t pageIndex, double score) {
    const auto& n = b.siteNodes.at(nodeIndex);
    return {n.pages.at(pageIndex).id, n.id, b.id, score, false};
}

std::vector<std::string> titles(const std::vector<MindmapSearchResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.pageTitle);
    return out;
}

}  // namespace

TEST(MindmapSearchResolve, OneRowPerAddressLiveBeforeClosedThenTheLaterVisit) {
    // Two live copies of one address (the later visit wins), a closed copy that loses
    // to a live one found after it, and a tie where the first found stays.
    auto a = topic("Otters", 1, 1,
                   {node({page("https://a.test/", "A early", 100), page("https://b.test/", "B closed", 500),
                          page("https://c.test/", "C first", 300)})});
    // The page must be closed before `branches` copies the topic below, or the copy would still
    // hold it as live.
    a.siteNodes[0].pages[1].deletedAt = Date::fromUnixSeconds(600);
    auto b = topic("Rivers", 1, 2,
                   {node({page("https://a.test/", "A late", 200), page("https://b.test/", "B live", 50),
                          page("https://c.test/", "C second", 300)})});
    const std::vector<Branch> branches{a, b};
    // For a.test the later visit (200 over 100) wins although it scores 0.1 against 1.0. For
    // b.test the live copy wins although the closed one was visited later. For c.test both visits
    // are at 300, so the first stays with 0.8. The kept scores 0.95, 0.8 and 0.1 give the order
    // expected below.
    const auto results = mindmap_search::resolveMatches(
        {matchOf(a, 0, 0, 1.0), matchOf(a, 0, 1, 0.9), matchOf(a, 0, 2, 0.8), matchOf(b, 0, 0, 0.1),
         matchOf(b, 0, 1, 0.95), matchOf(b, 0, 2, 0.7)},
        branches, 1, colors(ColorPalette::defaultPalette), false, 6);
    // Replacements keep the first one's place; then the sort by score (of the row kept).
    EXPECT_EQ(titles(results), (std::vector<std::string>{"B live", "C first", "A late"}));
    EXPECT_FALSE(results[0].isDeleted);
    // The row takes its topic name and colour from the copy that was kept, not from the topic in
    // which the address was first found.
    EXPECT_EQ(results[2].branchName, "Rivers");
    EXPECT_EQ(results[2].branchColor, b.color(colors(ColorPalette::defaultPalette)));
}

TEST(MindmapSearchResolve, MatchesOutsideTheSearchableTopicsAreSkippedAndLogged) {
    // `closed` sets the topic's deletedAt, not the page's. A null logLine means that the log is
    // not checked for that case.
    struct Case {
        const char* name;
        bool hidden;
        bool closed;
        std::int64_t mapId;
        bool includeDeleted;
        bool kept;
        const char* logLine;
    };
    // Searching deleted topics lets in hidden ones as well as closed ones, but not a topic of
    // another map. The 1 in the log text is not the topic's map number: the last case has mapId 2
    // and still expects 1, while an unknown topic id further down gives 0.
    const Case cases[] = {
        {"live", false, false, 1, false, true, nullptr},
        {"hidden", true, false, 1, false, false, "(in mindmap=1)"},
        {"closed", false, true, 1, false, false, "(in mindmap=1)"},
        {"hidden, deleted searched", true, false, 1, true, true, nullptr},
        {"closed, deleted searched", false, true, 1, true, true, nullptr},
        {"other map", false, false, 2, true, false, "(in mindmap=1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so every case looks at a capture of its own.
        test::LogCapture log;
        auto t = topic("T", c.mapId, 0, {node({page("https://x.test/", "X", 1)})});
        t.isHidden = c.hidden;
        if (c.closed) t.deletedAt = Date::fromUnixSeconds(2);
        const auto results = mindmap_search::resolveMatches({matchOf(t, 0, 0, 1.0)}, {t}, 1, {}, c.includeDeleted, 6);
        EXPECT_EQ(results.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // A hidden topic that is let in does not count as deleted; a closed one does.
            EXPECT_EQ(results[0].isDeleted, c.closed);
        }
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine));
        }
    }
    test::LogCapture log;
    auto t = topic("T", 1, 0, {node({page("https://x.test/", "X", 1)})});
    auto stray = matchOf(t, 0, 0, 1.0);
    // Just the topic id is changed here; the page and site ids still exist. A match whose topic is
    // not among the given ones is dropped and logged with 0.
    stray.branchId = Uuid::random();
    EXPECT_TRUE(mindmap_search::resolveMatches({stray}, {t}, 1, {}, false, 6).empty());
    EXPECT_TRUE(log.contains("(in mindmap=0)"));
    // Now the topic is found but the page is not, which must also give no row instead of an
    // incomplete one.
    auto lostPage = matchOf(t, 0, 0, 1.0);
    lostPage.pageId = Uuid::random();
    EXPECT_TRUE(mindmap_search::resolveMatches({lostPage}, {t}, 1, {}, false, 6).empty());
}

TEST(MindmapSearchResolve, KeepsTheBestSixByScoreInAStableOrder) {
    std::vector<Page> pages;
    for (int i = 0; i < 9; ++i) pages.push_back(page("https://p" + std::to_string(i) + ".test/", std::to_string(i), 1));
    const auto t = topic("T", 1, 0, {node(pages)});
    std::vector<PageMatch> matches;
    // Each title is the index of its score. Sorted, 0.9 (3) and 0.8 (7) lead, the three equal 0.5
    // keep their input order (1, 2, 5), and 0.3 (6) takes the last place. The scores 0.2, 0.1 and
    // 0.05 fall out. The addresses all differ, so no rows merge.
    const double scores[] = {0.1, 0.5, 0.5, 0.9, 0.2, 0.5, 0.3, 0.8, 0.05};
    for (std::size_t i = 0; i < 9; ++i) matches.push_back(matchOf(t, 0, i, scores[i]));
    EXPECT_EQ(titles(mindmap_search::resolveMatches(matches, {t}, 1, {}, false, 6)),
              (std::vector<std::string>{"3", "7", "1", "2", "5", "6"}));
}

TEST(MindmapSearchResolve, VisitTimesReadInAbbreviatedUnits) {
    const auto now = Date::fromUnixSeconds(1'000'000'000);
    // Times are cut down to whole units, so 3599 seconds read as 59 minutes, not 60. Days have a
    // singular and a plural form. A negative value is a moment in the future and reads as "in 5
    // min.".
    const std::pair<double, const char*> cases[] = {
        {0, "0 sec. ago"},          {59, "59 sec. ago"},      {60, "1 min. ago"},     {3599, "59 min. ago"},
        {7200, "2 hr. ago"},        {86400, "1 day ago"},     {3 * 86400, "3 days ago"}, {14 * 86400, "2 wk. ago"},
        {65 * 86400, "2 mo. ago"},  {400 * 86400, "1 yr. ago"}, {-300, "in 5 min."},
    };
    for (const auto& [ago, text] : cases)
        EXPECT_EQ(mindmap_search::relativeTimeText(now.addingSeconds(-ago), now), text) << ago;
}

namespace {

class MindmapSearchStateTest : public test::MainSchedulerTest {
protected:
    struct Search {
        std::string query;
        std::function<void(std::vector<PageMatch>)> complete;
    };

    // The query and the fixture pointer are coroutine parameters, so they live in its frame for as
    // long as it is suspended. It stays suspended until a test calls the stored `complete`, which
    // lets tests answer late, out of order or after the state is gone.
    static platform::Task<std::vector<PageMatch>> pending(MindmapSearchStateTest* self, std::string query) {
        auto wait = platform::awaitCallback<std::vector<PageMatch>>(
            [self, query](std::function<void(std::vector<PageMatch>)> complete) {
                self->searches.push_back({query, std::move(complete)});
            });
        auto matches = co_await wait;
        co_return matches;
    }

    void SetUp() override {
        MainSchedulerTest::SetUp();
        otters = topic("Otters", 1, 3, {node({page("http://127.0.0.1/otters", "River otters at play", 10)})});
        // The graph receives a copy. `otters` stays in the fixture with the same ids, so tests can
        // build matches from it that the graph can resolve.
        graph.setBranches({otters});
    }

    // Returned by pointer so that a test can destroy the state while a lookup is still out. The
    // callbacks capture the fixture, which therefore has to outlive the state. The expectations on
    // limit and map run again for every lookup.
    std::unique_ptr<MindmapSearchState> makeState() {
        MindmapSearchState::Environment environment;
        environment.findPageMatches = [this](std::string query, int limit, bool, std::int64_t mapId) {
            EXPECT_EQ(limit, 18);
            EXPECT_EQ(mapId, 1);
            return pending(this, std::move(query));
        };
        environment.includeDeleted = [] { return false; };
        return std::make_unique<MindmapSearchState>(
            graph, environment, [this](const MindmapSearchResult& r) { chosen.push_back(r); }, [this] { ++closed; });
    }

    MindmapGraph graph;
    Branch otters;
    std::vector<Search> searches;
    std::vector<MindmapSearchResult> chosen;
    int closed = 0;
};

}  // namespace

TEST_F(MindmapSearchStateTest, OneSearchForTheTextAfterThePauseAndReturnTakesTheBestRow) {
    auto state = makeState();
    state->setSearchText("o");
    scheduler.advance(0.1);
    state->setSearchText("ot");
    // The pause already counts as searching, before any lookup has started.
    EXPECT_TRUE(state->isSearchingAsync());
    EXPECT_EQ(state->statusText(), "Searching...");
    // This is 0.25 s after "o" but 0.15 s after "ot". No lookup yet shows that the second
    // keystroke restarted the pause.
    scheduler.advance(0.15);
    EXPECT_TRUE(searches.empty());
    scheduler.advance(0.1);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].query, "ot");

    searches[0].complete({matchOf(otters, 0, 0, 2.0)});
    // Completing the lookup is not enough: its continuation has to run on the scheduler before the
    // rows appear.
    scheduler.runUntilIdle();
    ASSERT_EQ(titles(state->searchResults()), std::vector<std::string>{"River otters at play"});
    EXPECT_FALSE(state->isSearchingAsync());
    EXPECT_EQ(state->searchResults()[0].branchColor, otters.color(colors(ColorPalette::defaultPalette)));

    // Return hands the first row to the choose callback, asks to close, and empties both the text
    // and the rows.
    state->submit();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].siteNodeId, otters.siteNodes[0].id);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(state->searchText().empty());
    EXPECT_TRUE(state->searchResults().empty());
}

TEST_F(MindmapSearchStateTest, ANewerTextOrClosingDropsTheSearchInFlight) {
    auto state = makeState();
    state->setSearchText("river");
    scheduler.advance(0.2);
    state->setSearchText("rivers");
    scheduler.advance(0.2);
    ASSERT_EQ(searches.size(), 2u);
    // Answers the older lookup while the newer one is still out. Its row must not show, and the
    // state must go on searching.
    searches[0].complete({matchOf(otters, 0, 0, 2.0)});
    scheduler.runUntilIdle();
    EXPECT_TRUE(state->searchResults().empty()) << "an overtaken search changes nothing";
    EXPECT_TRUE(state->isSearchingAsync());
    searches[1].complete({});
    scheduler.runUntilIdle();
    EXPECT_EQ(state->statusText(), "No results");

    state->submit();  // Return without rows: nothing happens
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(closed, 0);

    state->setSearchText("otters");
    scheduler.advance(0.2);
    ASSERT_EQ(searches.size(), 3u);
    state->closeSearch();
    // The state is destroyed with its lookup still suspended, so the late answer below must not
    // reach into it.
    state.reset();
    searches[2].complete({matchOf(otters, 0, 0, 2.0)});
    scheduler.runUntilIdle();
    EXPECT_TRUE(chosen.empty());
}

TEST_F(MindmapSearchStateTest, EmptyingTheFieldClearsAtOnceAndASpaceIsSearched) {
    auto state = makeState();
    // The text is not trimmed here: a lone space counts as a query, and only an empty field means
    // no search.
    state->setSearchText(" ");
    scheduler.advance(0.2);
    ASSERT_EQ(searches.size(), 1u);
    searches[0].complete({matchOf(otters, 0, 0, 1.0)});
    scheduler.runUntilIdle();
    ASSERT_EQ(state->searchResults().size(), 1u);
    state->setSearchText("x");
    // Clearing during the pause for "x" also cancels that pause. The full second that passes below
    // would otherwise bring a second lookup.
    state->clear();
    EXPECT_TRUE(state->searchResults().empty());
    EXPECT_FALSE(state->isSearchingAsync());
    EXPECT_EQ(state->statusText(), std::nullopt);
    scheduler.advance(1.0);
    EXPECT_EQ(searches.size(), 1u);
}
