/*
 * Drives the state of the search modal by typing into it, moving a fake clock and answering its
 * lookups by hand. Lookups are parked in PendingLookups queues, so a test can answer them late,
 * out of order or after the modal is destroyed. inputs() wires the default callbacks to the
 * fixture, and tests adjust the returned copy before they build a SearchModalState. The usual
 * order is to set the text, advance past the pause, answer, run the scheduler until idle and then
 * check. Submissions collect in `submitted` and dismissals in dismissCount. The last two tests
 * need no scheduler and check the suggested-site tile and the provider menu.
 */
#include "App/Search/SearchModalState.h"

#include "Models/Branch.h"
#include "Models/SearchProvider.h"
#include "Models/SuggestedSite.h"
#include "Platform/ColorPalette.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::search;

namespace {

/// Lookups the test answers by hand: each call is recorded with its argument and
/// stays pending until `answer` is called.
template <typename Result>
struct PendingLookups {
    struct Call {
        std::string argument;
        std::function<void(Result)> complete;
        // Set by answer(), so that answerRest() does not complete the same lookup a second time.
        bool answered = false;
    };
    std::vector<Call> calls;

    /// A coroutine over its parameters only, so that it outlives the callback object.
    static platform::Task<Result> wait(PendingLookups* self, std::string argument) {
        // The completion is stored and not called, which leaves the coroutine suspended at the
        // co_await below until answer() runs.
        auto pending = platform::awaitCallback<Result>([self, argument](std::function<void(Result)> complete) {
            self->calls.push_back({argument, std::move(complete)});
        });
        auto result = co_await pending;
        co_return result;
    }
    // The returned function keeps a pointer to this object. The object must stay in place and
    // outlive the function and any state that holds a copy of it.
    std::function<platform::Task<Result>(std::string)> callback() {
        return [this](std::string argument) { return wait(this, std::move(argument)); };
    }
    // The index is the order in which the lookups started, counted from 0; one that has not
    // started throws from at(). The waiting code may still need a scheduler run before its effects
    // can be seen.
    void answer(std::size_t index, Result result) {
        calls.at(index).answered = true;
        calls.at(index).complete(std::move(result));
    }
    /// Answers what is still out, so that no lookup is left suspended.
    void answerRest() {
        // Loops by index and reads the size anew each time, so a lookup added while another is
        // being answered is covered too and cannot invalidate an iterator.
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (!calls[i].answered) answer(i, Result{});
    }
    std::vector<std::string> arguments() const {
        std::vector<std::string> out;
        for (const auto& call : calls) out.push_back(call.argument);
        return out;
    }
};

using Strings = std::vector<std::string>;

Branch topic(std::string name, std::int64_t colorIndex) { return Branch(std::move(name), 1, colorIndex, 0.0); }

class SearchModalStateTest : public test::MainSchedulerTest {
protected:
    // The test's own locals are gone by now. The clock moves first, so that a pause still running
    // ends before the open lookups are answered, and the base class is torn down last because the
    // scheduler is used until then. A queue local to a test is not covered and must be answered
    // there.
    void TearDown() override {
        scheduler.advance(1.0);
        querySuggestions.answerRest();
        history.answerRest();
        MainSchedulerTest::TearDown();
    }

    // `query` is empty for an address and holds the words for a search. `branch` is set only when
    // the page was filed through onSearchInBranch.
    struct Submitted {
        std::string url;
        std::optional<std::string> query;
        std::optional<Uuid> branch;
    };

    // Gives a fresh set by value, so changes made in one test do not reach another state. There is
    // no onSearchInBranch by default, hence plain submits are recorded without a topic.
    SearchModalState::Inputs inputs() {
        SearchModalState::Inputs in;
        in.dismiss = [this] { ++dismissCount; };
        in.onSearch = [this](const std::string& url, const std::optional<std::string>& query) {
            submitted.push_back({url, query, std::nullopt});
        };
        // The provider is ignored: the queue records the text alone.
        in.fetchQuerySuggestions = [this](SearchProvider, std::string query) {
            return querySuggestions.callback()(std::move(query));
        };
        in.onFetchURLSuggestions = history.callback();
        return in;
    }

    /// Types `text` one more character at a time, `gap` seconds apart.
    void typeSlowly(SearchModalState& state, const std::string& text, double gap) {
        for (std::size_t i = 1; i <= text.size(); ++i) {
            state.setSearchText(text.substr(0, i));
            scheduler.advance(gap);
        }
    }

    PendingLookups<Strings> querySuggestions;
    PendingLookups<Strings> history;
    std::vector<Submitted> submitted;
    int dismissCount = 0;
};

}  // namespace

TEST_F(SearchModalStateTest, TypingFastLooksUpOnlyTheLastText) {
    SearchModalState state(inputs());
    state.appear();
    typeSlowly(state, "otters", 0.05);
    // With the gap after the last character this makes 0.09 s of quiet, just short of the pause.
    // The next step brings it to 0.11 s and the lookup starts, for the whole word and none of its
    // beginnings.
    scheduler.advance(0.04);
    EXPECT_TRUE(querySuggestions.calls.empty()) << "the last keystroke is still within the pause";
    scheduler.advance(0.02);
    ASSERT_EQ(querySuggestions.arguments(), Strings{"otters"});
    querySuggestions.answer(0, {"otters swimming", "otters facts"});
    scheduler.runUntilIdle();
    EXPECT_EQ(state.searchSuggestions(), (Strings{"otters swimming", "otters facts"}));
    // -1 stands for no highlighted row. New suggestions do not highlight one by themselves.
    EXPECT_EQ(state.selectedSuggestionIndex(), -1);
}

TEST_F(SearchModalStateTest, ALateAnswerForAnEarlierTextNeverReplacesTheNewerOne) {
    SearchModalState state(inputs());
    state.setSearchText("alpha");
    scheduler.advance(0.1);
    // The pause for "alpha" is already over, so its lookup is out and can no longer be prevented
    // from starting. What has to be dropped is its answer.
    state.setSearchText("beta");
    scheduler.advance(0.1);
    ASSERT_EQ(querySuggestions.arguments(), (Strings{"alpha", "beta"}));

    // The newer lookup is answered first, so the older answer arrives when there is already a good
    // list to spoil.
    querySuggestions.answer(1, {"beta one"});
    scheduler.runUntilIdle();
    EXPECT_EQ(state.searchSuggestions(), Strings{"beta one"});
    // The first lookup was overtaken while it was in flight: its answer is dropped.
    querySuggestions.answer(0, {"alpha one"});
    scheduler.runUntilIdle();
    EXPECT_EQ(state.searchSuggestions(), Strings{"beta one"});
}

TEST_F(SearchModalStateTest, ShortTextsAndOtherProvidersFetchNothing) {
    SearchModalState state(inputs());
    // Two characters are enough for suggestions.
    state.setSearchText("ot");
    scheduler.advance(0.1);
    querySuggestions.answer(0, {"otto"});
    scheduler.runUntilIdle();
    ASSERT_EQ(state.searchSuggestions(), Strings{"otto"});

    state.setSearchText("o");  // one character: the list empties at once
    EXPECT_TRUE(state.searchSuggestions().empty());
    // Starts a new pause that the switch of provider must cancel. Otherwise the second that passes
    // below would bring another lookup.
    state.setSearchText("ott");
    state.selectProvider(SearchProvider::bing);  // no suggestions from this engine: emptied, nothing pending
    scheduler.advance(1.0);
    EXPECT_EQ(querySuggestions.calls.size(), 1u);
    EXPECT_TRUE(state.searchSuggestions().empty());

    state.selectProvider(SearchProvider::google);  // switching back fetches for the current text
    scheduler.advance(0.1);
    EXPECT_EQ(querySuggestions.arguments(), (Strings{"ot", "ott"}));
    // Answered with nothing, so that no lookup is still out when the test ends.
    querySuggestions.answer(1, {});
    scheduler.runUntilIdle();
}

TEST_F(SearchModalStateTest, AddressSuggestionsLeadWithTheLoadableFormThenHistoryWithoutItsDuplicate) {
    SearchModalState state(inputs());
    // A host with a port counts as an address, so the history is asked and the query suggestions
    // are not.
    state.setSearchText("localhost:8080");
    scheduler.advance(0.1);
    ASSERT_EQ(history.arguments(), Strings{"localhost:8080"});
    // The first entry equals the loadable form that already leads the list, so it is shown once.
    // Of the remaining seven, /a to /f fit and /g is cut, which makes seven rows in all.
    history.answer(0, {"http://localhost:8080", "http://localhost:8080/a", "http://localhost:8080/b",
                       "http://localhost:8080/c", "http://localhost:8080/d", "http://localhost:8080/e",
                       "http://localhost:8080/f", "http://localhost:8080/g"});
    scheduler.runUntilIdle();
    EXPECT_EQ(state.searchSuggestions(),
              (Strings{"http://localhost:8080", "http://localhost:8080/a", "http://localhost:8080/b",
                       "http://localhost:8080/c", "http://localhost:8080/d", "http://localhost:8080/e",
                       "http://localhost:8080/f"}));
    EXPECT_TRUE(querySuggestions.calls.empty());

    auto noHistory = inputs();
    // Without a history callback the list still offers the loadable form on its own. An ordinary
    // host gets https, whereas localhost above got http.
    noHistory.onFetchURLSuggestions = nullptr;
    SearchModalState bare(std::move(noHistory));
    bare.setSearchText("host.tld");
    scheduler.advance(0.1);
    EXPECT_EQ(bare.searchSuggestions(), Strings{"https://host.tld"});
}

TEST_F(SearchModalStateTest, ArrowKeysMoveTheHighlightWithoutWrappingAndReturnSubmitsIt) {
    SearchModalState state(inputs());
    state.setSearchText("otters");
    scheduler.advance(0.1);
    querySuggestions.answer(0, {"otters swimming", "sea otters"});
    scheduler.runUntilIdle();

    // With nothing highlighted, up stays at -1 instead of jumping to the last row. Below, three
    // downs over two rows stop at index 1.
    state.arrowUp();
    EXPECT_EQ(state.selectedSuggestionIndex(), -1);
    state.arrowDown();
    state.arrowDown();
    state.arrowDown();
    EXPECT_EQ(state.selectedSuggestionIndex(), 1);
    // Return in the field submits the highlighted "sea otters", not the typed "otters", both as
    // the address and as the query.
    state.submitFromField();
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].url, searchURL(SearchProvider::google, "sea otters"));
    EXPECT_EQ(submitted[0].query, "sea otters");
    EXPECT_EQ(dismissCount, 1);
    EXPECT_FALSE(state.isPresented());
    EXPECT_TRUE(state.searchSuggestions().empty());

    // A second submit from the closing modal is refused.
    state.handleSearch();
    EXPECT_EQ(submitted.size(), 1u);
    EXPECT_EQ(dismissCount, 1);
    scheduler.advance(1.0);
    EXPECT_TRUE(querySuggestions.calls.size() == 1u) << "the submitted text starts no lookup";
}

TEST_F(SearchModalStateTest, SubmitsAddressesAsAddressesAndWordsAsSearches) {
    struct Case {
        const char* typed;
        std::string url;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {"  127.0.0.1:8080/page ", "http://127.0.0.1:8080/page", std::nullopt},
        {"red kites", searchURL(SearchProvider::google, "red kites"), "red kites"},
        {"   ", searchURL(SearchProvider::google, ""), ""},  // only spaces: a search for nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        submitted.clear();
        // Each case needs a new state, because a modal that has submitted refuses further submits.
        SearchModalState state(inputs());
        state.setSearchText(c.typed);
        state.handleSearch();
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_EQ(submitted[0].url, c.url);
        EXPECT_EQ(submitted[0].query, c.query);
    }
    submitted.clear();
    SearchModalState empty(inputs());
    // A field that is really empty is refused and the modal stays open, unlike the field of spaces
    // above, which is submitted. This holds without a target; with one, the target's name is
    // searched.
    empty.handleSearch();
    EXPECT_TRUE(submitted.empty());
    EXPECT_TRUE(empty.isPresented());
}

TEST_F(SearchModalStateTest, TargetedSubmitsFileUnderTheTopic) {
    const auto target = Uuid::random();
    auto in = inputs();
    in.targetBranchId = target;
    in.targetName = "Birds";
    // Takes the place of the plain callback for targeted submits and records the topic as well, so
    // the checks can tell which of the two was called.
    in.onSearchInBranch = [this](const std::string& url, const Uuid& branch, const std::optional<std::string>& query) {
        submitted.push_back({url, query, branch});
    };
    {
        SearchModalState state(in);
        EXPECT_EQ(state.title(), "Exploring Birds");
        EXPECT_EQ(state.primaryButtonTitle(), "Add to \"Birds\"");
        state.handleSearch();  // empty field: searches the target's name
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_EQ(submitted[0].url, searchURL(SearchProvider::google, "Birds"));
        EXPECT_EQ(submitted[0].query, "Birds");
        EXPECT_EQ(submitted[0].branch, target);
    }
    submitted.clear();
    // The target is still set, but nothing can file under it, so the submit falls back to onSearch
    // and the recorded topic stays empty.
    in.onSearchInBranch = nullptr;
    SearchModalState plain(in);
    plain.setSearchText("host.tld");
    plain.handleSearch();
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].url, "https://host.tld");
    EXPECT_FALSE(submitted[0].branch) << "without a filing callback the plain one is used";
}

TEST_F(SearchModalStateTest, RelatedTopicsAreLookedUpAfterAPauseWithTheirColours) {
    PendingLookups<std::vector<SemanticMatch>> matches;
    auto birds = topic("Birds", 2);
    auto in = inputs();
    // A topic named "Loading..." counts as not yet named. The test further down shows that such
    // topics alone start no lookup.
    in.existingBranches = {birds, topic("Loading...", 3)};
    in.onFindSemanticMatches = matches.callback();
    SearchModalState state(in);

    state.setSearchText("ki");
    scheduler.advance(1.0);
    EXPECT_TRUE(matches.calls.empty()) << "fewer than three characters look nothing up";
    // "ki" was long enough for query suggestions, just not for related topics, so one lookup is
    // out and gets its answer here.
    querySuggestions.answer(0, {});
    state.setSearchText("kites");
    scheduler.advance(0.12);
    EXPECT_TRUE(matches.calls.empty());
    // The flag is still false during the pause and turns true when the lookup starts. That is at
    // some point between 0.12 and 0.17 s, later than the query suggestions.
    EXPECT_FALSE(state.isSearchingForMatch());
    scheduler.advance(0.05);
    ASSERT_EQ(matches.arguments(), Strings{"kites"});
    EXPECT_TRUE(state.isSearchingForMatch());

    // An id that is not among the existing topics. Its match is still shown, but there is no topic
    // to take a colour from, so it gets the brand colour.
    const auto stranger = Uuid::random();
    matches.answer(0, {{birds.id, "Birds", "raptors"}, {stranger, "Elsewhere", "kites"}});
    scheduler.runUntilIdle();
    ASSERT_EQ(state.semanticMatches().size(), 2u);
    EXPECT_FALSE(state.isSearchingForMatch());
    EXPECT_EQ(state.semanticMatches()[0].branchColor, birds.color(colors(ColorPalette::defaultPalette)));
    EXPECT_EQ(state.semanticMatches()[1].branchColor, kBrandColor);
    EXPECT_NE(state.semanticMatches()[0].id, state.semanticMatches()[1].id);
    // The title for a new topic remains even though matches were found.
    EXPECT_EQ(state.primaryButtonTitle(), "Create New Topic");
    // The matched topic is not offered again among the others.
    for (const auto& other : state.otherBranches()) EXPECT_NE(other.id, birds.id);
    // Their rows show each one's name and its colour in the map's palette.
    const auto others = state.otherBranches();
    // The choices run parallel to otherBranches(), in the same order and number, so they can be
    // compared index by index.
    const auto choices = state.otherTopicChoices();
    ASSERT_EQ(choices.size(), others.size());
    for (std::size_t i = 0; i < others.size(); ++i) {
        EXPECT_EQ(choices[i].id, others[i].id);
        EXPECT_EQ(choices[i].name, others[i].name);
        EXPECT_EQ(choices[i].color, others[i].color(state.palette()));
    }
    // Starts at 1 because lookup 0 was answered above. This covers the suggestions that "kites"
    // set off, as a completion must not be called twice.
    for (std::size_t i = 1; i < querySuggestions.calls.size(); ++i) querySuggestions.answer(i, {});
    scheduler.runUntilIdle();
}

TEST_F(SearchModalStateTest, NoRelatedTopicLookupWhenOnlyUnnamedTopicsOrTargeted) {
    PendingLookups<std::vector<SemanticMatch>> matches;
    auto in = inputs();
    // Finishes at once with no rows, so that the queue of related topics is the only one to watch.
    in.fetchQuerySuggestions = [](SearchProvider, std::string) -> platform::Task<Strings> { co_return Strings{}; };
    in.existingBranches = {topic("Loading...", 0)};
    in.onFindSemanticMatches = matches.callback();
    SearchModalState unnamed(in);
    unnamed.setSearchText("kites");
    scheduler.advance(1.0);
    EXPECT_TRUE(matches.calls.empty());

    in.existingBranches = {topic("Birds", 0)};
    // Same text and a properly named topic, so the target alone is now what prevents the lookup.
    // Both states share `matches`, which must stay empty for either.
    in.targetBranchId = in.existingBranches[0].id;
    SearchModalState targeted(in);
    targeted.setSearchText("kites");
    scheduler.advance(1.0);
    EXPECT_TRUE(matches.calls.empty());
    EXPECT_FALSE(targeted.showsOtherTopicsSection());
}

TEST_F(SearchModalStateTest, ClosingDropsEveryPendingLookup) {
    PendingLookups<std::vector<SemanticMatch>> matches;
    auto in = inputs();
    in.existingBranches = {topic("Birds", 0)};
    in.onFindSemanticMatches = matches.callback();
    auto state = std::make_unique<SearchModalState>(in);
    state->setSearchText("kites");
    // Long enough for both pauses, so a lookup of each kind is in flight when the modal closes.
    scheduler.advance(0.2);
    ASSERT_EQ(matches.calls.size(), 1u);
    ASSERT_EQ(querySuggestions.calls.size(), 1u);
    state->close();
    EXPECT_EQ(dismissCount, 1);
    state.reset();  // the modal is gone while both lookups are still out
    // Both answers arrive after the state is destroyed. Resuming the lookups must not touch it,
    // which is why the scheduler runs once more at the end.
    matches.answer(0, {});
    querySuggestions.answer(0, {"late"});
    scheduler.runUntilIdle();
}

TEST_F(SearchModalStateTest, TypingClearsAShownErrorAndTheButtonNamesTheOfflineState) {
    int cleared = 0;
    auto in = inputs();
    in.errorMessage = "The page could not be loaded";
    in.onClearError = [&] { ++cleared; };
    in.isOffline = true;
    SearchModalState state(in);
    EXPECT_EQ(state.primaryButtonTitle(), "Offline");
    // One character is too short for suggestions, yet any typing is enough to clear a shown error.
    state.setSearchText("a");
    EXPECT_EQ(cleared, 1);
    // The title follows the connection without any new typing: the same text now gives "Explore".
    state.setOffline(false);
    EXPECT_EQ(state.primaryButtonTitle(), "Explore");
}

TEST_F(SearchModalStateTest, OtherTopicsAreOfferedOnlyWhenTheOwnerCanFileUnderOne) {
    auto birds = topic("Birds", 0);
    auto closed = topic("Old", 1);
    // A closed topic must not be offered, so one row is expected from the two existing topics.
    closed.deletedAt = Date::now();
    auto in = inputs();
    in.fetchQuerySuggestions = [](SearchProvider, std::string) -> platform::Task<Strings> { co_return Strings{}; };
    in.existingBranches = {birds, closed};
    {
        SearchModalState cannotFile(in);
        // Text is present and an open topic exists, so the missing onSearchInBranch is the one
        // reason for the section to stay hidden.
        cannotFile.setSearchText("kites");
        EXPECT_FALSE(cannotFile.showsOtherTopicsSection()) << "an \"Add to\" row must really file the page";
    }
    in.onSearchInBranch = [this](const std::string& url, const Uuid& branch, const std::optional<std::string>& query) {
        submitted.push_back({url, query, branch});
    };
    SearchModalState state(in);
    EXPECT_FALSE(state.showsOtherTopicsSection()) << "nothing typed yet";
    state.setSearchText("kites");
    ASSERT_TRUE(state.showsOtherTopicsSection());
    ASSERT_EQ(state.otherBranches().size(), 1u);
    EXPECT_EQ(state.otherBranches()[0].id, birds.id);
    // Files the typed text under the chosen row's topic. The modal has no target here, so the
    // topic id comes from the argument.
    state.handleSearchInBranch(birds.id);
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].branch, birds.id);
    EXPECT_EQ(submitted[0].url, searchURL(SearchProvider::google, "kites"));
    EXPECT_EQ(dismissCount, 1);
    // Lets a pause that is still running end while the state and the captured locals are alive.
    scheduler.advance(1.0);
}

TEST_F(SearchModalStateTest, AForcedRefreshOfSuggestedSitesKeepsItsSpinnerUntilTheNextRevisionOrTwelveSeconds) {
    struct Fetch {
        bool force;
        std::function<void(std::vector<SuggestedSite>)> complete;
    };
    // Declared before the state, whose callback refers to it, so it is destroyed after the state.
    std::vector<Fetch> fetches;
    auto site = [](const char* url) { return SuggestedSite{*Url::parse(url), url, "", std::nullopt, "", std::nullopt}; };
    std::vector<Url> explored;
    auto in = inputs();
    in.targetBranchId = Uuid::random();
    in.targetName = "Birds";
    in.onSearchInBranch = [this](const std::string& url, const Uuid& branch, const std::optional<std::string>& query) {
        submitted.push_back({url, query, branch});
    };
    in.onExploreSuggestion = [&](const Url& url) { explored.push_back(url); };
    in.onSuggestNextSites = [&fetches](Uuid, std::optional<Uuid>, bool force) {
        // The inner lambda captures nothing and gets the list and the flag as parameters, which
        // the coroutine frame copies. With captures, the suspended coroutine would refer to a
        // lambda object that is destroyed as soon as this statement ends.
        return [](std::vector<Fetch>* list, bool force) -> platform::Task<std::vector<SuggestedSite>> {
            auto pending = platform::awaitCallback<std::vector<SuggestedSite>>(
                [list, force](std::function<void(std::vector<SuggestedSite>)> complete) {
                    list->push_back({force, std::move(complete)});
                });
            auto sites = co_await pending;
            co_return sites;
        }(&fetches, force);
    };
    SearchModalState state(in);
    // Opening the modal with a target starts the first fetch without any typing.
    state.appear();
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_TRUE(state.suggestionsLoading());
    EXPECT_TRUE(state.showsSuggestedSites()) << "placeholders show until the first answer";
    fetches[0].complete({site("https://hawks.test/")});
    scheduler.runUntilIdle();
    EXPECT_FALSE(state.suggestionsLoading());
    ASSERT_EQ(state.suggestedSites().size(), 1u);

    state.startSuggestions(true);
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_TRUE(fetches[1].force);
    // The answer to a forced fetch replaces the sites but does not end the loading state. That
    // waits for the next revision or for the fallback timer.
    fetches[1].complete({site("https://hawks.test/"), site("https://owls.test/")});
    scheduler.runUntilIdle();
    EXPECT_EQ(state.suggestedSites().size(), 2u) << "the answer shows at once";
    scheduler.advance(11.0);
    EXPECT_TRUE(state.suggestionsLoading()) << "the refresh is still under way";
    // The revision starts an unforced fetch, and the answer to that one ends the spinner.
    state.suggestionRevisionChanged();
    ASSERT_EQ(fetches.size(), 3u);
    EXPECT_FALSE(fetches[2].force);
    fetches[2].complete({site("https://kites.test/")});
    scheduler.runUntilIdle();
    EXPECT_FALSE(state.suggestionsLoading());
    // 11 s and 2 s make 13 s since the forced refresh, past the 12 s of the fallback. Had its
    // timer survived, this is where it would show.
    scheduler.advance(2.0);
    EXPECT_EQ(fetches.size(), 3u) << "the fallback timer was cancelled with the revision";

    // A second forced refresh, the fourth fetch overall, this time with no revision to follow.
    state.startSuggestions(true);
    fetches[3].complete({site("https://kites.test/")});
    scheduler.runUntilIdle();
    // The clock stops at 11.9 s with the spinner still on; another 0.2 s makes 12.1 s and the
    // timer has ended it.
    scheduler.advance(11.9);
    EXPECT_TRUE(state.suggestionsLoading());
    scheduler.advance(0.2);
    EXPECT_FALSE(state.suggestionsLoading()) << "no revision came: the spinner ends after 12 s";

    // Picking a site does two things: it reports the address through onExploreSuggestion and
    // submits the page under the target topic.
    state.exploreSuggestion(0);
    ASSERT_EQ(explored.size(), 1u);
    EXPECT_EQ(explored[0].absoluteString(), "https://kites.test/");
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].url, "https://kites.test/");
    EXPECT_EQ(submitted[0].branch, in.targetBranchId);
    scheduler.advance(1.0);
}

// A suggested site's tile: its texts, and the tooltip that falls back from the
// rationale to the host, then to the whole address.
TEST(SuggestedSiteTile, TheTooltipFallsBackToTheHostThenTheAddress) {
    // The rationale wins when there is one, even though the address has a host. An empty one gives
    // way to "kites.example", without scheme or path. The urn address has no host, so its whole
    // text is used.
    struct Case {
        const char* url;
        const char* rationale;
        const char* tooltip;
    };
    const Case cases[] = {
        {"https://kites.example/guide", "Builds on your kite pages", "Builds on your kite pages"},
        {"https://kites.example/guide", "", "kites.example"},
        {"urn:isbn:0451450523", "", "urn:isbn:0451450523"},
    };
    for (const auto& c : cases) {
        SuggestedSite s;
        s.url = *Url::parse(c.url);
        s.title = "Kites";
        s.reason = "Next";
        s.heroURL = "https://kites.example/hero.png";
        s.rationale = c.rationale;
        const auto tile = SuggestedSiteTile::of(s);
        EXPECT_EQ(tile.tooltip, c.tooltip) << c.url;
        EXPECT_EQ(tile.url, s.url);
        EXPECT_EQ(tile.title, "Kites");
        EXPECT_EQ(tile.reason, "Next");
        EXPECT_EQ(tile.heroURL, s.heroURL);
    }
}

// The provider menu offers every provider once, each under its own name and key, and a
// modal whose owner names no provider starts with Google.
TEST(SearchModalProviders, TheMenuOffersEachProviderOnceUnderItsOwnNameAndKey) {
    const auto providers = SearchModalState::menuProviders();
    EXPECT_EQ(providers.size(), kSearchProviders.all().size());
    // Sets drop duplicates, so two providers with the same key or name would make them smaller
    // than the menu. Together with the size check above, this catches both a missing provider and
    // a repeated one.
    std::set<std::string> keys, names;
    for (const auto provider : providers) {
        EXPECT_EQ(SearchModalState::providerKey(provider), searchProviderRaw(provider));
        EXPECT_EQ(SearchModalState::providerName(provider), searchProviderDisplayName(provider));
        keys.insert(SearchModalState::providerKey(provider));
        names.insert(SearchModalState::providerName(provider));
    }
    EXPECT_EQ(keys.size(), providers.size());
    EXPECT_EQ(names.size(), providers.size());
    EXPECT_EQ(providers.front(), SearchProvider::google);
    EXPECT_EQ(SearchModalState::Inputs{}.defaultProvider, SearchProvider::google);
}
