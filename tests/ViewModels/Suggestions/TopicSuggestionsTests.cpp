// The suggested next sites of a topic on their own: the rows served to the search
// window, the refreshes they ask for and the inputs a refresh is asked with.

#include "TopicSuggestionsFixture.h"

#include "Support/ScriptedAIBackend.h"

#include <chrono>

using namespace ombrel;

namespace {

// Unix time in whole seconds, counted back from the system clock at the moment of the call. Stored
// ages are therefore relative to the real time of the run, not to the fixture's scheduler.
std::int64_t secondsAgo(std::int64_t seconds) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() -
           seconds;
}

/// Suggested next sites stored for a real map's topics.
class StoredSuggestions : public test::TopicSuggestionsTest {
protected:
    // Inserts straight through the database, without going through the suggestions. consumed_at is
    // not among the columns, so each row starts out open, and the title is built from the id so
    // that a test can tell which row was served.
    void store(const Uuid& branchId, const std::string& id, const std::string& url, const std::string& domain,
               std::int64_t addedAt, std::optional<Uuid> subtopicId = std::nullopt) {
        auto st = db.prepare(
            "INSERT INTO topic_suggestions (id, branch_id, subtopic_id, kind, url, registrable_domain, title, added_at) "
            "VALUES (?, ?, ?, 'site', ?, ?, ?, ?)");
        st.bind(id).bind(branchId);
        // Values bind by position, so an absent subtopic must still bind a null: skipping it would
        // shift the url into subtopic_id and every later value with it.
        if (subtopicId)
            st.bind(*subtopicId);
        else
            st.bindNull();
        st.bind(url).bind(domain).bind("Title " + id).bind(static_cast<long long>(addedAt));
        st.stepWrite();
    }
    // Runs the asynchronous request to its end on the test's scheduler and returns the titles in
    // the order served. An outcome without a value comes back as an empty list, just like one with
    // no sites.
    std::vector<std::string> served(const Uuid& branchId, std::optional<Uuid> subtopicId = std::nullopt,
                                    bool force = false) {
        auto suggesting = suggestions->suggestNextSites(branchId, subtopicId, force);
        const auto outcome = test::awaitTask(scheduler, std::move(suggesting));
        std::vector<std::string> titles;
        for (const auto& site : outcome.value.value_or(std::vector<search::SuggestedSite>{}))
            titles.push_back(site.title);
        return titles;
    }
    // Consumption is written on the worker, so the count waits for it to go idle first; otherwise
    // a pending write could be missed. It covers the rows of all topics.
    std::int64_t consumedCount() {
        SuggestionRefreshCoordinator::worker().waitUntilIdle();
        auto st = db.prepare("SELECT COUNT(*) FROM topic_suggestions WHERE consumed_at IS NOT NULL");
        EXPECT_TRUE(st.step().isRow());
        return st.int64(0).value_or(-1);
    }
};

}  // namespace

TEST(SuggestionServing, OpenRowsOfOtherSitesComeScopeFirstThenNewest) {
    const Uuid scope = Uuid::random();
    auto row = [](std::string id, std::string domain, std::int64_t added, std::optional<Uuid> subtopic = {}) {
        StoredSuggestion r;
        r.id = id;
        r.url = "https://" + domain + "/";
        r.registrableDomain = domain;
        r.title = id;
        r.addedAt = added;
        r.subtopicId = subtopic;
        return r;
    };
    auto consumed = row("consumed", "c.test", 50);
    consumed.consumedAt = 60;
    // Two rows drop out: "consumed" has a consumedAt, and "held" is on an excluded domain. Of the
    // rest, "scoped" leads despite being the oldest (5) because its subtopic matches, then come 35
    // and 30; the limit of 3 cuts off "old" (10).
    const std::vector rows{row("old", "a.test", 10), row("new", "b.test", 30), consumed, row("held", "held.test", 40),
                           row("scoped", "d.test", 5, scope), row("newest", "e.test", 35)};
    std::vector<std::string> titles;
    for (const auto& site : TopicSuggestions::servePrioritised(rows, scope, {"held.test"}, 3)) titles.push_back(site.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"scoped", "newest", "new"}));
}

TEST(SuggestionServing, TheProfileHasALineForEachOfTheFirstFourteenWebSites) {
    std::vector<SiteNode> nodes;
    for (int i = 0; i < 20; ++i) {
        SiteNode node({Page(*Url::parse("https://site" + std::to_string(i) + ".test/"), "P")});
        node.contentSummary = "Summary " + std::to_string(i);
        nodes.push_back(node);
    }
    // Replaces a node within the first fourteen, so the test can tell whether the limit counts
    // sites before or after files are left out. It counts before: 14 - 1 = 13 lines, ending at
    // site13 rather than site14.
    nodes[1] = SiteNode({Page(*Url::parse("file:///home/me/notes.html"), "Notes")});
    nodes[2].contentSummary = "";
    nodes[2].topic = "Climbing walls";
    nodes[3].contentSummary = "   ";
    nodes[4].contentSummary = std::string(200, 'x');
    const auto profile = TopicSuggestions::buildSuggestionProfile(nodes);
    std::vector<std::string> lines;
    // Splits on newlines, with the end of the text closing the last line. Because of the <=, a
    // trailing newline would add an empty line, so the count below also shows that there is none.
    for (std::size_t begin = 0; begin <= profile.size();) {
        const auto end = std::min(profile.find('\n', begin), profile.size());
        lines.push_back(profile.substr(begin, end - begin));
        begin = end + 1;
    }
    ASSERT_EQ(lines.size(), 13u) << "14 sites, the file among them left out and not replaced";
    EXPECT_EQ(lines[0], "site0.test — Summary 0");
    EXPECT_EQ(lines[1], "site2.test — Climbing walls");
    EXPECT_EQ(lines[2], "site3.test") << "a blank summary: the host alone";
    EXPECT_EQ(lines[3], "site4.test — " + std::string(140, 'x'));
    EXPECT_EQ(lines.back(), "site13.test — Summary 13");
}

TEST_F(StoredSuggestions, TheySkipTheTopicsSitesByRegistrableDomainAndAskForRefreshWhenStale) {
    const auto node = addSiteNode("Reading", {"https://news.example.co.uk/today"});
    const auto branchId = topicOf(node);
    std::vector<bool> refreshes;
    // Records the force flag of each refresh asked for. The check on the id also makes a refresh
    // for any other topic fail, including the random one queried further down.
    suggestions->refreshSuggestions = [&](const Uuid& id, const std::optional<Uuid>&, bool force) {
        EXPECT_EQ(id, branchId);
        refreshes.push_back(force);
    };
    store(branchId, "same-site", "https://www.example.co.uk/other", "example.co.uk", secondsAgo(23 * 3600));
    store(branchId, "sibling", "https://other.co.uk/", "other.co.uk", secondsAgo(23 * 3600));

    // "co.uk" is no site: only the topic's own registrable domain is skipped.
    EXPECT_EQ(served(branchId), std::vector<std::string>{"Title sibling"});
    EXPECT_TRUE(refreshes.empty()) << "fresh rows and something to show";
    served(branchId, std::nullopt, /*force=*/true);
    EXPECT_EQ(refreshes, std::vector<bool>{true});

    store(branchId, "older", "https://stale.test/", "stale.test", secondsAgo(49 * 3600));
    // Overwrites the age of every row, including the 49 hours just stored, so all are 25 hours old
    // and past the one-day limit.
    db.execute("UPDATE topic_suggestions SET added_at = " + std::to_string(secondsAgo(25 * 3600)));
    served(branchId);
    EXPECT_EQ(refreshes, (std::vector<bool>{true, false})) << "a day old: stale";
    EXPECT_TRUE(served(Uuid::random()).empty());

    // Opening a suggested site consumes every suggestion of the topic for that site.
    suggestions->markSuggestionConsumed(branchId, std::nullopt, *Url::parse("data:text/plain,hi"));
    // The host differs from the stored other.co.uk, but the registrable domain is the same, so
    // "sibling" is consumed. The data address before it has no host and consumes nothing, hence
    // the count of 1.
    suggestions->markSuggestionConsumed(branchId, std::nullopt, *Url::parse("https://shop.other.co.uk/x"));
    served(branchId);  // after the consumption on the same worker
    EXPECT_EQ(consumedCount(), 1);
    EXPECT_EQ(served(branchId), std::vector<std::string>{"Title older"});
}

TEST_F(StoredSuggestions, ARefreshIsAskedWithTheScopesNameProfileAndAvoidedSites) {
    const auto node = addSiteNode("Reading", {"https://www.news.test/today"});
    const auto branchId = topicOf(node);
    StoredSuggestion offered;
    offered.url = "https://www.offered.test/a";
    StoredSuggestion hostless;
    hostless.url = "data:text/plain,x";
    // Must come before the backend is set below: the topic exists, so only the lack of a backend
    // can explain the empty result.
    EXPECT_FALSE(suggestions->suggestionInputs(branchId, std::nullopt, {offered})) << "no AI backend: nothing to ask";

    ai->setCurrent(std::make_shared<test::ScriptedAIBackend>());
    host.provider = SearchProvider::bing;
    graph().editBranch(*graph().branchIndex(branchId), [](Branch& topic) { topic.semanticKeywords = "news, daily"; });
    const auto inputs = suggestions->suggestionInputs(branchId, std::nullopt, {offered, hostless});
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->name, "Reading");
    EXPECT_EQ(inputs->semanticKeywords, "news, daily");
    EXPECT_EQ(inputs->existingDomains, (std::set<std::string>{"news.test", "offered.test"}));
    EXPECT_TRUE(inputs->profile.starts_with("www.news.test")) << inputs->profile;
    EXPECT_EQ(inputs->backend, ai->current());
    EXPECT_EQ(inputs->provider, SearchProvider::bing);
    // With a backend now in place, it is the unknown topic that leaves nothing to ask.
    EXPECT_FALSE(suggestions->suggestionInputs(Uuid::random(), std::nullopt, {}));
}
