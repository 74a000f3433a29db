/*
 * Runs chat suggestion refreshes through a real coordinator, with a manual scheduler for debounces
 * and a test provider in place of the network. A scheduled refresh waits for its due time, passes
 * or fails the throttle, gathers the topic's inputs from the stored rows, sends one prompt, has
 * the returned sites checked and stores what is left. Work moves between the coordinator's worker
 * and the scheduler, so a test has to drain both before it reads the database or counts requests.
 * The throttle reads a separate clock in epoch seconds, which a test can set by hand.
 */
#include "TopicSuggestionsFixture.h"

#include "Database/SuggestionRepository.h"
#include "Support/LogCapture.h"
#include "Support/ScriptedAIBackend.h"
#include "ViewModels/Suggestions/ChatSuggestionEngine.h"
#include "ViewModels/Suggestions/SuggestionRefreshCoordinator.h"

#include <nlohmann/json.hpp>

#include <chrono>

using namespace ombrel;

namespace {

// Wall-clock time in whole seconds, the unit of a stored row's addedAt. The coordinator uses it
// for as long as a test leaves the clock member empty.
std::int64_t chatEpochNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/// A topic of two sites (one under a two-label public suffix) and a subtopic, a real
/// SQLite file, the provider stand-in as a Claude backend (it runs the agent loop), and
/// the site checks answered by the test.
class ChatSuggestionRefresh : public test::TopicSuggestionsTest {
protected:
    void SetUp() override {
        TopicSuggestionsTest::SetUp();
        useClaude();
        const auto node = addSiteNode("Climbing", {"https://www.climbing.org/gear"});
        addSiteNodeBeside(node, "https://news.bouldering.co.uk/boulders");
        branchId = topicOf(node);
        subtopicId = Uuid::random();
        // editBranch takes an index, looked up here from the id. The lookup is dereferenced
        // unchecked, so the topic must already be in the graph.
        graph().editBranch(*graph().branchIndex(branchId), [&](Branch& topic) {
            topic.name = "Climbing";
            Subtopic ropes;
            ropes.id = subtopicId;
            ropes.name = "Ropes";
            topic.subtopics.push_back(ropes);
        });
        // Comes after the edits, so that what is persisted includes the name and the subtopic.
        persist();
    }

    // Hands a new coordinator to the suggestions object, which owns it. The returned reference is
    // good only until the next call replaces that coordinator, so take a new one each time.
    SuggestionRefreshCoordinator& useCoordinator() {
        SuggestionRefreshCoordinator::Environment environment;
        environment.database = &db;
        // The coroutine reaches the fixture through the closure's captured pointer, so the closure
        // must live while a check runs. The URL is taken by value and lives in the coroutine
        // frame.
        environment.checkSite = [this](Url site) -> platform::Task<URLMetadataService::ImportFetchOutcome> {
            // Recorded before the answer is looked up, so a host without a prepared answer still
            // shows up. Repeated checks of a host are recorded each time.
            checked.push_back(site.host().value_or(""));
            URLMetadataService::ImportFetchOutcome outcome;
            const auto found = siteChecks.find(site.host().value_or(""));
            if (found != siteChecks.end()) outcome = found->second;
            co_return outcome;
        };
        // Reads the member on each call, so a test moves throttle time by assigning to it, without
        // building another coordinator.
        environment.now = [this] { return clock ? *clock : chatEpochNow(); };
        suggestions->setCoordinator(std::make_unique<SuggestionRefreshCoordinator>(environment));
        return suggestions->coordinator();
    }
    // The empty subtopic is part of the scope: a chat refresh belongs to the whole topic,
    // whichever subtopic asked for it.
    SuggestionRefreshCoordinator::Scope chatScope() const { return {branchId, std::nullopt, SuggestionKind::chat}; }
    /// The combined prompts the backend received.
    std::vector<nlohmann::json> combinedRequests() {
        std::vector<nlohmann::json> bodies;
        // Matched by a phrase of the prompt, because other requests can go to the same endpoint.
        // If the prompt's wording changes, this must change with it, or the counts drop to zero.
        for (const auto& body : provider.bodiesTo("/v1/messages"))
            if (body.dump().find("Produce a JSON object") != std::string::npos) bodies.push_back(body);
        return bodies;
    }
    // Lets a due refresh finish. Work done on one side can queue more on the other, so worker and
    // scheduler take turns before the wait on the running request. The last worker wait covers
    // writes queued as that request ended.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            SuggestionRefreshCoordinator::worker().waitUntilIdle();
            scheduler.runUntilIdle();
        }
        runUntil([&] { return !suggestions->coordinator().isRunning(chatScope()); });
        SuggestionRefreshCoordinator::worker().waitUntilIdle();
    }
    std::vector<std::string> storedSites() {
        SuggestionRefreshCoordinator::worker().waitUntilIdle();
        std::vector<std::string> sites;
        for (const auto& row : db::SuggestionRepository(db).siteRows(branchId))
            sites.push_back(row.registrableDomain + (row.subtopicId == subtopicId ? " [Ropes]" : "") +
                            (row.heroURL ? " " + *row.heroURL : ""));
        std::sort(sites.begin(), sites.end());
        return sites;
    }
    // Unlike the sites, pills stay in the repository's order, so comparisons also check that
    // order.
    std::vector<std::string> storedPills() {
        SuggestionRefreshCoordinator::worker().waitUntilIdle();
        std::vector<std::string> pills;
        for (const auto& row : db::SuggestionRepository(db).chatRows(branchId)) pills.push_back(row.title);
        return pills;
    }
    // Computed by the engine's own function from the topic's full subtopic list, which has one
    // entry, so replies can name the subtopic without hard-coding a handle.
    std::string handleOfRopes() const { return chat_suggestion_engine::subtopicHandles({subtopicId}).front(); }

    Uuid branchId;
    Uuid subtopicId;
    // Keyed by the exact host of the checked URL. A host that is not listed gets a default
    // outcome, which the tests rely on for sites that should be kept.
    std::map<std::string, URLMetadataService::ImportFetchOutcome> siteChecks;
    std::vector<std::string> checked;
    // Epoch seconds for the throttle. Debounces run on the scheduler instead, so setting this
    // never makes a refresh due.
    std::optional<std::int64_t> clock;
};

}  // namespace

// Of the six sites in the reply, the topic's own bouldering.co.uk and the numeric address drop out
// before the check, gone.com and nowhere.net drop out because of it, and two are stored.
TEST_F(ChatSuggestionRefresh, AnAgentBackendsTopicGetsPillsAndCheckedSitesFromOneRequest) {
    auto& coordinator = useCoordinator();
    using Outcome = URLMetadataService::ImportOutcome;
    siteChecks["gone.com"] = {Outcome::gone, std::nullopt};
    siteChecks["nowhere.net"] = {Outcome::deadHost, std::nullopt};
    URLMetadataService::Metadata withPicture{std::nullopt, std::nullopt, *Url::parse("https://ropes.com"),
                                             Url::parse("https://img.ropes.com/hero.png")};
    siteChecks["ropes.com"] = {Outcome::ok, withPicture};
    // A script address as picture must not cost the site its place: holds.org is stored, but
    // without a picture.
    URLMetadataService::Metadata withScriptPicture{std::nullopt, std::nullopt, *Url::parse("https://holds.org"),
                                                   Url::parse("javascript:alert(1)")};
    siteChecks["holds.org"] = {Outcome::ok, withScriptPicture};
    provider.setReplyText("```json\n{\"pills\":[\"Compare the ropes I've saved\",\"Plan a bouldering trip\",\"Third\"],"
                          "\"sites\":[{\"domain\":\"ropes.com\",\"title\":\"Ropes\",\"rationale\":\"Gear\",\"subtopic\":\"" +
                          handleOfRopes() +
                          "\"},"
                          "{\"domain\":\"bouldering.co.uk\",\"title\":\"Known\"},"
                          "{\"domain\":\"gone.com\"},{\"domain\":\"nowhere.net\"},{\"domain\":\"holds.org\"},"
                          "{\"domain\":\"192.168.1.1\"}]}\n```");
    // Counts change signals, so that the second request below can be shown to write nothing.
    int revisions = 0;
    coordinator.revision.changed().connect([&](const int&) { ++revisions; });
    std::vector<Uuid> landed;
    coordinator.chatBatchLanded.connect([&](const Uuid& id) { landed.push_back(id); });

    // A forced suggestion refresh with an agent backend is a chat refresh of the whole
    // topic, due a second later.
    suggestions->scheduleSuggestionRefresh(branchId, subtopicId, true);
    EXPECT_TRUE(coordinator.isPending(chatScope()));
    EXPECT_FALSE(coordinator.isPending({branchId, subtopicId, SuggestionKind::site}));
    // Half of the one-second debounce: the refresh must still be waiting. The next half second
    // brings it exactly to its due time.
    scheduler.advance(0.5);
    scheduler.runUntilIdle();
    EXPECT_TRUE(coordinator.isPending(chatScope()));
    scheduler.advance(0.5);
    runUntil([&] { return revisions == 2; });
    settle();

    const auto asked = combinedRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["max_tokens"], 1600);
    const std::string prompt = asked[0].dump();
    EXPECT_NE(prompt.find("two keys"), std::string::npos) << "two live sites: pills are asked for";
    // The list is sorted and holds registrable domains rather than hosts. Matching through the
    // closing full stop proves that nothing else is in it.
    EXPECT_NE(prompt.find("(already visited, suggested, or dismissed): bouldering.co.uk, climbing.org."),
              std::string::npos)
        << prompt;
    EXPECT_NE(prompt.find("[" + handleOfRopes() + "] Ropes"), std::string::npos);
    EXPECT_NE(prompt.find("Page https://www.climbing.org/gear"), std::string::npos);

    EXPECT_EQ(storedPills(), (std::vector<std::string>{"Compare the ropes I've saved", "Plan a bouldering trip"}));
    EXPECT_EQ(landed, std::vector<Uuid>{branchId});
    EXPECT_EQ(storedSites(), (std::vector<std::string>{"holds.org", "ropes.com [Ropes] https://img.ropes.com/hero.png"}));
    // Sorted because the order in which sites are checked is not part of what is tested.
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, (std::vector<std::string>{"gone.com", "holds.org", "nowhere.net", "ropes.com"}))
        << "the topic's own site and the address are never checked";

    // The search window serves them, the subtopic's own first.
    auto suggesting = suggestions->suggestNextSites(branchId, subtopicId, false);
    const auto served = test::awaitTask(scheduler, std::move(suggesting));
    ASSERT_TRUE(served.value);
    ASSERT_EQ(served.value->size(), 2u);
    // ropes.com leads because the reply tied it to this subtopic, while holds.org belongs to the
    // topic as a whole.
    EXPECT_EQ(served.value->front().url.absoluteString(), "https://ropes.com");
    EXPECT_EQ(served.value->front().reason, "Gear");
    EXPECT_FALSE(coordinator.isPending(chatScope())) << "fresh rows ask for no refresh";

    // The same sites again, bypassing the throttle: nothing new, nothing written.
    provider.setReplyText("{\"sites\":[{\"domain\":\"ropes.com\"},{\"domain\":\"www.holds.org\"},"
                          "{\"domain\":\"gone.com\"}]}");
    // The bypass is needed because the first refresh has only just run. Both stored domains come
    // back, one with a www label that does not make it new, and gone.com fails its check again, so
    // no row, signal or batch results.
    coordinator.scheduleChat(branchId, true, 0.0, [this](const std::vector<StoredSuggestion>& rows) {
        return suggestions->chatSuggestionInputs(branchId, rows);
    });
    scheduler.advance(0.1);
    runUntil([&] { return combinedRequests().size() == 2; });
    settle();
    EXPECT_EQ(revisions, 2);
    EXPECT_EQ(landed.size(), 1u);
}

// When a chat refresh runs, and whether it passes the ten-minute throttle, for calls made
// at given times with given debounces (the manual clock; no time passes otherwise).
TEST_F(ChatSuggestionRefresh, DebounceAndBypassFollowTheEarliestDueTimeAndTheRememberedBypass) {
    // Times are in seconds: at counts from the start of the case, and debounce from the call
    // itself.
    struct Call {
        double at;
        bool bypass;
        double debounce;
    };
    // The due time is the earliest of at plus debounce over the calls. Calls at 0 with 30 and at 1
    // with 3 give 30 and 4, so the refresh runs at 4; debounces of 3 and then 30 give 3 and 31, so
    // it runs at 3. A throttled refresh still comes due at its time, but does not gather.
    const struct Case {
        const char* name;
        bool recentlyRefreshed;
        std::vector<Call> calls;
        double runsAt;
        bool asks;
    } cases[] = {
        {"a shorter debounce brings it forward", false, {{0, false, 30}, {1, false, 3}}, 4, true},
        {"a longer one never pushes it back", false, {{0, false, 3}, {1, false, 30}}, 3, true},
        {"throttled without bypass", true, {{0, false, 30}}, 30, false},
        {"a forced refresh bypasses", true, {{0, true, 1}}, 1, true},
        {"the bypass stays with the topic", true, {{0, true, 30}, {1, false, 3}}, 4, true},
        {"a bypass later in the burst counts", true, {{0, false, 3}, {2, true, 30}}, 3, true},
    };
    for (const auto& c : cases) {
        // A new coordinator for each case keeps a remembered bypass or attempt from leaking into
        // the next.
        auto& coordinator = useCoordinator();
        db::SuggestionRepository repository(db);
        std::vector<StoredSuggestion> rows;
        if (c.recentlyRefreshed) {
            StoredSuggestion row;
            row.id = Uuid::random().toString();
            row.url = "https://known.com/";
            row.registrableDomain = "known.com";
            row.title = "Known";
            // 100 seconds old, well inside the 600 seconds of the throttle. With no attempt made
            // on this coordinator, the age of the stored row is what holds the refresh back.
            row.addedAt = chatEpochNow() - 100;
            rows.push_back(row);
        }
        // Also runs with an empty list, which clears the row left by an earlier case.
        ASSERT_TRUE(repository.replaceSites(branchId, rows));
        int gathers = 0;
        // Returns no inputs, so the refresh ends here and the count alone tells whether the
        // throttle let it through. It refers to a local counter, so the refresh must finish within
        // the loop pass.
        auto gather = [&](const std::vector<StoredSuggestion>&) {
            ++gathers;
            return std::optional<SuggestionRefreshCoordinator::ChatScopeInputs>{};
        };
        const double start = scheduler.monotonicNow();
        std::optional<double> ranAt;
        std::size_t next = 0;
        // Runs past the longest due time, 30. Steps of 0.5 are exact in binary, so the times add
        // up without rounding.
        for (double t = 0; t <= 40 && !ranAt; t += 0.5) {
            // Calls due at this moment are made before the scheduler runs, so a call can still
            // affect a refresh due at the same time.
            while (next < c.calls.size() && c.calls[next].at <= t) {
                coordinator.scheduleChat(branchId, c.calls[next].bypass, c.calls[next].debounce, gather);
                ++next;
            }
            scheduler.runUntilIdle();
            // Leaving the pending state marks the run, but it counts only once every call of the
            // case has been made.
            if (next == c.calls.size() && !coordinator.isPending(chatScope())) ranAt = scheduler.monotonicNow() - start;
            if (!ranAt) scheduler.advance(0.5);
        }
        // Coming due is not the end: the throttle decision and the gather still need turns of the
        // worker and the scheduler before the count is final.
        for (int i = 0; i < 2; ++i) {
            SuggestionRefreshCoordinator::worker().waitUntilIdle();
            scheduler.runUntilIdle();
        }
        ASSERT_TRUE(ranAt) << c.name;
        EXPECT_DOUBLE_EQ(*ranAt, c.runsAt) << c.name;
        EXPECT_EQ(gathers, c.asks ? 1 : 0) << c.name;
    }
}

TEST_F(ChatSuggestionRefresh, AFailedRequestCountsAsAnAttemptAndKeepsTheLastGoodSuggestions) {
    auto& coordinator = useCoordinator();
    test::LogCapture log;
    // A fixed time, so the throttle sees only the seconds this test adds.
    clock = 1'000'000;
    // One refresh without debounce, carried through to its end, so each expectation below sees a
    // finished attempt.
    auto ask = [&](bool bypass) {
        coordinator.scheduleChat(branchId, bypass, 0.0, [this](const std::vector<StoredSuggestion>& rows) {
            return suggestions->chatSuggestionInputs(branchId, rows);
        });
        scheduler.advance(0.1);
        settle();
    };
    provider.setBehaviour(test::AIProviderTestServer::Behaviour::serverError);
    ask(false);
    ASSERT_EQ(combinedRequests().size(), 1u);

    provider.setBehaviour(test::AIProviderTestServer::Behaviour::answer);
    provider.setReplyText("{\"sites\":[{\"domain\":\"ropes.com\"}]}");
    // One second short of the ten minutes. Nothing was stored by the failed request, so only the
    // remembered attempt can hold this one back.
    clock = 1'000'000 + 599;
    ask(false);
    EXPECT_EQ(combinedRequests().size(), 1u) << "599 s after a failed attempt";
    ask(true);
    EXPECT_EQ(combinedRequests().size(), 2u) << "a bypass asks at once";
    EXPECT_EQ(storedSites(), std::vector<std::string>{"ropes.com"});

    // An answer with no usable site keeps what is stored.
    provider.setReplyText("Sorry: {\"sites\":[{\"domain\":\"localhost\"}]}");
    // 1401 seconds after the bypassed request at 1,000,599, so the throttle has passed and no
    // bypass is needed.
    clock = 1'000'000 + 2000;
    ask(false);
    EXPECT_EQ(combinedRequests().size(), 3u);
    EXPECT_EQ(storedSites(), std::vector<std::string>{"ropes.com"});
}

TEST_F(ChatSuggestionRefresh, TheChatPathIsTakenOnlyWithAnAvailableAgentBackendAndATopicReadyForIt) {
    std::vector<std::tuple<Uuid, bool, double>> chatAsks;
    // Replaces the call into the coordinator, so only the choice of path and its arguments are
    // seen and no request follows.
    suggestions->refreshChatSuggestions = [&](const Uuid& id, bool bypass, double debounce) {
        chatAsks.emplace_back(id, bypass, debounce);
    };
    suggestions->scheduleSuggestionRefresh(branchId, subtopicId, false);
    suggestions->scheduleSuggestionRefresh(branchId, std::nullopt, true);
    // An unforced refresh waits 30 seconds and respects the throttle; a forced one waits 1 second
    // and bypasses it. The subtopic of the first call is dropped.
    EXPECT_EQ(chatAsks, (std::vector<std::tuple<Uuid, bool, double>>{{branchId, false, 30.0}, {branchId, true, 1.0}}));

    // The gather: the topic's registrable domains and stored suggestions, pills only
    // for a topic of two sites or more, nothing for a topic still being named.
    StoredSuggestion stored;
    stored.registrableDomain = "offered.com";
    auto inputs = suggestions->chatSuggestionInputs(branchId, {stored});
    ASSERT_TRUE(inputs);
    // Joins the topic's own sites, reduced to registrable domains, with the domains of the stored
    // rows passed in, so neither kind is suggested again.
    EXPECT_EQ(inputs->existingDomains, (std::set<std::string>{"bouldering.co.uk", "climbing.org", "offered.com"}));
    EXPECT_TRUE(inputs->includePills);
    ASSERT_EQ(inputs->subtopics.size(), 1u);
    EXPECT_EQ(inputs->subtopics[0].second, "Ropes");
    // A topic with a single site still gets inputs for site suggestions, but no pills.
    const auto lone = addSiteNode("Solo", {"https://solo.org/"});
    const auto soloId = topicOf(lone);
    ASSERT_TRUE(suggestions->chatSuggestionInputs(soloId, {}));
    EXPECT_FALSE(suggestions->chatSuggestionInputs(soloId, {})->includePills);
    graph().editBranch(*graph().branchIndex(soloId), [](Branch& topic) {
        topic.name = kPendingNameText;
        topic.pendingNaming = true;
    });
    EXPECT_FALSE(suggestions->chatSuggestionInputs(soloId, {}));
    // An unknown topic yields no inputs rather than an error, which covers a topic that is deleted
    // while its refresh waits.
    EXPECT_FALSE(suggestions->chatSuggestionInputs(Uuid::random(), {}));

    // Without an agent backend the site pipeline refreshes the scope, and no chat
    // refresh gathers anything.
    ai->setCurrent(std::make_shared<test::ScriptedAIBackend>());
    EXPECT_FALSE(suggestions->chatSuggestionsAvailable());
    EXPECT_FALSE(suggestions->chatSuggestionInputs(branchId, {}));
    // The count stays at the two earlier asks, and the pending scope now keeps the subtopic that
    // the chat path drops.
    suggestions->scheduleSuggestionRefresh(branchId, subtopicId, false);
    EXPECT_EQ(chatAsks.size(), 2u);
    EXPECT_TRUE(suggestions->coordinator().isPending({branchId, subtopicId, SuggestionKind::site}));
}
