// The rows the topics' suggestions hand to the suggestions worker hold the database by
// address: none may still be waiting there once the suggestions are gone.

#include "Support/HeldWorker.h"
#include "TopicSuggestionsFixture.h"

using namespace ombrel;

namespace {

using TopicSuggestionsLifetime = test::TopicSuggestionsTest;

TEST_F(TopicSuggestionsLifetime, TheWritesItHandedToTheWorkerHaveRunOnceItIsGoneThoughNoRefreshWasAsked) {
    // Only rows are written (a pill taken, a suggested site opened, the chat rows read):
    // no refresher was made that would wait for the worker when the suggestions go.
    test::HeldWorker worker(SuggestionRefreshCoordinator::worker());
    suggestions->markStaticPillConsumed("Research latest advances in anti-aging.");
    suggestions->markSuggestionConsumed(Uuid::random(), std::nullopt, *Url::parse("https://www.example.com/a"));
    suggestions->loadChatSuggestions();
    // As when the view model closes; the database goes after it.
    EXPECT_TRUE(worker.ranBy([&] { suggestions.reset(); }))
        << "the worker still held the suggestions' rows after they went";
}

}  // namespace
