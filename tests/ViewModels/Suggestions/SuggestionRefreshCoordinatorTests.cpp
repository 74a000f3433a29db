#include "TopicSuggestionsFixture.h"

#include "Database/SuggestionRepository.h"
#include "Support/HeldWorker.h"
#include "ViewModels/Suggestions/SuggestionRefreshCoordinator.h"

#include <nlohmann/json.hpp>

#include <chrono>

using namespace ombrel;

namespace {

std::int64_t epochNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

constexpr const char* kCuratedAnswer =
    "Here you go:\n[{\"url\":\"https://www.ropes.test/guide\",\"title\":\"Ropes\",\"reason\":\"Gear reviews\"},"
    "{\"url\":\"https://climbing.test/again\",\"title\":\"Known\"},"
    "{\"url\":\"https://holds.test/\",\"title\":\"\"}]";

/// A real map, a real SQLite file and the provider stand-in as the AI backend; the
/// search result page is a scripted web view.
class SuggestionRefresh : public test::TopicSuggestionsTest {
protected:
    void SetUp() override {
        TopicSuggestionsTest::SetUp();
        useClaude();
        const auto node = addSiteNode("Climbing", {"https://www.climbing.test/gear"});
        branchId = topicOf(node);
        graph().editBranch(*graph().branchIndex(branchId), [](Branch& topic) {
            topic.name = "Climbing";
            topic.semanticKeywords = "climbing, ropes";
        });
        persist();  // the suggestions name the topic's row
        provider.setReplyText(kCuratedAnswer);
    }

    /// A coordinator over the fixture's database whose result page and clock are the test's.
    SuggestionRefreshCoordinator& useCoordinator(bool scrapedPage = false) {
        SuggestionRefreshCoordinator::Environment environment;
        environment.database = &db;
        if (!scrapedPage)
            environment.fetchCandidates = [this](Url searchURL, std::string) -> platform::Task<std::vector<SuggestionCandidate>> {
                searches.push_back(searchURL.absoluteString());
                co_return std::vector<SuggestionCandidate>{{*Url::parse("https://www.ropes.test/guide"), "Ropes guide"},
                                                           {*Url::parse("https://holds.test/"), "Holds"}};
            };
        environment.heroImage = [](Url site) -> platform::Task<std::optional<std::string>> {
            if (site.host() == "www.ropes.test") co_return std::string("https://img.test/ropes.png");
            co_return std::nullopt;
        };
        environment.now = [this] { return clock ? *clock : epochNow(); };
        suggestions->setCoordinator(std::make_unique<SuggestionRefreshCoordinator>(environment));
        return suggestions->coordinator();
    }
    SuggestionRefreshCoordinator::Gather gather() {
        return [this](const std::vector<StoredSuggestion>& rows) {
            ++gathers;
            return suggestions->suggestionInputs(branchId, std::nullopt, rows);
        };
    }
    /// Lets a refresh that was begun run to its end (rows read and written, replies in).
    void settle(const SuggestionRefreshCoordinator& coordinator, const SuggestionRefreshCoordinator::Scope& scope) {
        for (int i = 0; i < 3; ++i) {
            SuggestionRefreshCoordinator::worker().waitUntilIdle();
            scheduler.runUntilIdle();
        }
        runUntil([&] { return !coordinator.isRunning(scope); });
    }
    /// Runs the main queue, moving the clock on a little each turn, until `done` holds.
    template <typename Predicate>
    void runAdvancing(Predicate done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the refresh never ended";
                return;
            }
            scheduler.runUntilIdle();
            scheduler.advance(0.25);
            scheduler.waitForPosted(0.05);
        }
    }
    std::vector<std::string> storedDomains() {
        SuggestionRefreshCoordinator::worker().waitUntilIdle();
        std::vector<std::string> domains;
        for (const auto& row : db::SuggestionRepository(db).rows(branchId, std::nullopt))
            domains.push_back(row.registrableDomain + (row.heroURL ? " " + *row.heroURL : ""));
        std::sort(domains.begin(), domains.end());
        return domains;
    }

    /// The curation prompts the backend received.
    std::vector<std::string> curationPrompts() {
        std::vector<std::string> prompts;
        for (const char* path : {"/v1/messages", "/v1/chat/completions"})
            for (const auto& body : provider.bodiesTo(path))
                if (const auto text = body.dump(); text.find("Candidates:") != std::string::npos)
                    prompts.push_back(text);
        return prompts;
    }

    Uuid branchId;
    int gathers = 0;
    std::vector<std::string> searches;
    std::optional<std::int64_t> clock;
};

}  // namespace

TEST_F(SuggestionRefresh, ABrowsedTopicsSearchPageIsScrapedCuratedAndStoredForTheSearchWindow) {
    // A backend without the agent loop: the window's refreshes take the site pipeline.
    useOpenAI();
    ASSERT_FALSE(suggestions->chatSuggestionsAvailable());
    auto& coordinator = useCoordinator(/*scrapedPage=*/true);
    std::shared_ptr<test::FakeWebView> page;
    engine->onMake = [](test::FakeWebView& view) {
        view.scriptResult = nlohmann::json::array({
            {"https://www.bing.com/search?q=more", "More results"},  // the provider's own site
            {"https://www.ropes.test/guide", "Ropes guide"},
            {"https://ads.doubleclick.net/x", "An advert"},
            {"https://holds.test/", "Holds and grips"},
            {"https://gyms.test/", "Climbing gyms"},
        });
    };
    host.provider = SearchProvider::bing;
    int revisions = 0;
    coordinator.revision.changed().connect([&](const int&) { ++revisions; });

    // The window asks for the topic's suggestions: none stored, so a refresh is asked.
    auto suggesting = suggestions->suggestNextSites(branchId, std::nullopt, false);
    EXPECT_TRUE(test::awaitTask(scheduler, std::move(suggesting)).value->empty());
    const SuggestionRefreshCoordinator::Scope scope{branchId, std::nullopt, SuggestionKind::site};
    EXPECT_TRUE(coordinator.isPending(scope));
    scheduler.advance(29.0);
    scheduler.runUntilIdle();
    // The hidden view of the search result page.
    auto resultPage = [&]() -> std::shared_ptr<test::FakeWebView> {
        for (const auto& made : engine->made)
            if (auto view = made.lock())
                for (const auto& url : view->loadedUrls)
                    if (url.starts_with("https://www.bing.com/")) return view;
        return nullptr;
    };
    EXPECT_FALSE(resultPage()) << "the debounce still runs";
    scheduler.advance(1.0);
    runUntil([&] { return resultPage() != nullptr; });
    page = resultPage();
    ASSERT_EQ(page->loadedUrls.size(), 1u);
    EXPECT_TRUE(page->loadedUrls[0].starts_with("https://www.bing.com/search?q=Climbing%20ropes")) << page->loadedUrls[0];
    EXPECT_FALSE(page->navigationDelegate()) << "nothing the hidden page loads is filed in the map";
    page->finishLoad(*Url::parse(page->loadedUrls[0]));
    scheduler.advance(0.5);
    runUntil([&] { return revisions == 1; });

    EXPECT_EQ(page->loadedHtml, std::vector<std::string>{""}) << "the hidden page is emptied";
    const auto asked = curationPrompts();
    ASSERT_EQ(asked.size(), 1u);
    const std::string& prompt = asked[0];
    EXPECT_NE(prompt.find("1. Ropes guide \u2014 https://www.ropes.test/guide\\n2. Holds and grips"), std::string::npos)
        << prompt;
    EXPECT_NE(prompt.find("already in the topic: climbing.test."), std::string::npos);
    EXPECT_EQ(prompt.find("bing.com/search?q=more"), std::string::npos);
    EXPECT_EQ(prompt.find("doubleclick"), std::string::npos);
    EXPECT_EQ(storedDomains(), (std::vector<std::string>{"holds.test", "ropes.test https://img.test/ropes.png"}));

    // The window now serves them.
    auto again = suggestions->suggestNextSites(branchId, std::nullopt, false);
    std::vector<std::string> titles;
    const auto served = test::awaitTask(scheduler, std::move(again));
    ASSERT_TRUE(served.value);
    for (const auto& site : *served.value) titles.push_back(site.title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Ropes", "holds.test"}));
}

TEST_F(SuggestionRefresh, ABurstGivesOneRefreshAfterTheLastCallAndStoredRowsHoldOffTheNextForTenMinutes) {
    auto& coordinator = useCoordinator();
    const SuggestionRefreshCoordinator::Scope scope{branchId, std::nullopt, SuggestionKind::site};
    for (int call = 0; call < 3; ++call) {
        coordinator.schedule(scope, false, gather());
        scheduler.advance(10.0);
        scheduler.runUntilIdle();
    }
    scheduler.advance(19.5);
    scheduler.runUntilIdle();
    EXPECT_EQ(gathers, 0) << "30 s after the third call, not before";
    scheduler.advance(0.5);
    runUntil([&] { return coordinator.revision.get() == 1; });
    EXPECT_EQ(gathers, 1);
    EXPECT_EQ(searches.size(), 1u);
    EXPECT_EQ(storedDomains(), (std::vector<std::string>{"holds.test", "ropes.test https://img.test/ropes.png"}));

    // The newest stored row is 599 s old: an unforced refresh asks nothing; at 600 it runs.
    const auto added = *db::SuggestionRepository(db).lastRefreshedAt(branchId, std::nullopt);
    struct Case {
        std::int64_t age;
        bool force;
        const char* newSite;
        int gathers;
    } cases[] = {{599, false, "", 1}, {600, false, "later.test", 2}, {5, true, "forced.test", 3}};
    for (const auto& c : cases) {
        clock = added + c.age;
        provider.setReplyText(std::string("[{\"url\":\"https://") + c.newSite + "/\"}]");
        coordinator.schedule(scope, c.force, gather());
        if (!c.force) scheduler.advance(SuggestionRefreshCoordinator::kDebounceSeconds);
        settle(coordinator, scope);
        EXPECT_EQ(gathers, c.gathers) << c.age;
    }
    EXPECT_EQ(coordinator.revision.get(), 3);
    EXPECT_EQ(storedDomains(), (std::vector<std::string>{"forced.test", "holds.test", "later.test",
                                                         "ropes.test https://img.test/ropes.png"}));

    // A forced call replaces a waiting unforced one.
    provider.setReplyText("[{\"url\":\"https://once.test/\"}]");
    coordinator.schedule(scope, false, gather());
    coordinator.schedule(scope, true, gather());
    settle(coordinator, scope);
    scheduler.advance(60.0);
    settle(coordinator, scope);
    EXPECT_EQ(gathers, 4);
    EXPECT_EQ(coordinator.revision.get(), 4);
    EXPECT_FALSE(coordinator.isPending(scope));
}

TEST_F(SuggestionRefresh, TheRowsReadItHandedToTheWorkerHaveRunOnceTheCoordinatorIsGone) {
    // The database is the coordinator's to read only while it lives: a read still queued
    // behind other work when the view model closes must not run on a database that is
    // closed and freed after it.
    auto& coordinator = useCoordinator();
    test::HeldWorker worker(SuggestionRefreshCoordinator::worker());
    const SuggestionRefreshCoordinator::Scope scope{branchId, std::nullopt, SuggestionKind::site};
    coordinator.schedule(scope, /*force=*/true, gather());
    scheduler.runUntilIdle();  // the refresh has asked the worker for the stored rows
    // The coordinator in use goes, as when the view model closes.
    EXPECT_TRUE(worker.ranBy([&] { useCoordinator(); }))
        << "the worker still held the coordinator's reads after it went";
}

TEST_F(SuggestionRefresh, AFailingBackendIsTriedThreeTimesAndStoresNothing) {
    auto& coordinator = useCoordinator();
    const SuggestionRefreshCoordinator::Scope scope{branchId, std::nullopt, SuggestionKind::site};
    const struct {
        test::AIProviderTestServer::Behaviour behaviour;
        const char* reply;
    } cases[] = {{test::AIProviderTestServer::Behaviour::serverError, ""},
                 {test::AIProviderTestServer::Behaviour::answer, "No sites come to mind."}};
    for (const auto& c : cases) {
        searches.clear();
        gathers = 0;
        provider.setBehaviour(c.behaviour);
        provider.setReplyText(c.reply);
        coordinator.schedule(scope, true, gather());
        // The clock moves on while the replies come in, past each pause between attempts.
        runAdvancing([&] { return !coordinator.isRunning(scope) && gathers > 0; });
        EXPECT_EQ(searches.size(), 3u);
        EXPECT_EQ(coordinator.revision.get(), 0);
        EXPECT_TRUE(storedDomains().empty());
    }
}

TEST_F(SuggestionRefresh, OneRefreshOfAScopeRunsAtATimeAndOtherScopesRunBeside) {
    auto& coordinator = useCoordinator();
    const SuggestionRefreshCoordinator::Scope scope{branchId, std::nullopt, SuggestionKind::site};
    provider.holdReplies();
    coordinator.schedule(scope, true, gather());
    runAdvancing([&] { return curationPrompts().size() == 1; });
    EXPECT_TRUE(coordinator.isRunning(scope));
    coordinator.schedule(scope, true, gather());
    SuggestionRefreshCoordinator::worker().waitUntilIdle();
    scheduler.runUntilIdle();
    EXPECT_EQ(gathers, 1) << "a forced refresh of a running scope does nothing";

    // Without a backend the gather yields nothing and the scope is never marked running.
    const SuggestionRefreshCoordinator::Scope other{branchId, Uuid::random(), SuggestionKind::site};
    coordinator.schedule(other, true, [](const std::vector<StoredSuggestion>&) {
        return std::optional<SuggestionRefreshCoordinator::ScopeInputs>{};
    });
    SuggestionRefreshCoordinator::worker().waitUntilIdle();
    scheduler.runUntilIdle();
    EXPECT_FALSE(coordinator.isRunning(other));

    provider.releaseReplies();
    runAdvancing([&] { return coordinator.revision.get() == 1; });
    EXPECT_FALSE(coordinator.isRunning(scope));
}
