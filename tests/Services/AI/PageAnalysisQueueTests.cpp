/*
 * Checks that PageAnalysisQueue merges requests for the same key, runs two at a time and carries
 * on after a request that throws. Time and replies are under the test's control: submit() starts a
 * request whose callback is parked in `replies`, answer() fires it, and both then run the
 * scheduler until nothing is left to do. Assertions can therefore follow directly, without
 * waiting.
 */
#include "Services/AI/PageAnalysisQueue.h"

#include "Platform/ManualScheduler.h"

#include <gtest/gtest.h>

#include <map>

using namespace ombrel;

namespace {

/// Requests that answer when the test says so, on the manual clock.
class PageAnalysisQueueTest : public ::testing::Test {
protected:
    void SetUp() override { platform::Scheduler::setMain(&scheduler); }
    void TearDown() override {
        // Every request still out ends before the scheduler goes.
        for (auto& [key, reply] : replies) reply(std::nullopt);
        replies.clear();
        // The resumed coroutines write to members of this fixture, so they have to finish here
        // while those members still exist.
        scheduler.runUntilIdle();
        platform::Scheduler::setMain(nullptr);
    }

    /// Submits a request for `key`; its answer lands in `answers[tag]`.
    void submit(const std::string& key, const std::string& tag) {
        auto request = [this, key]() -> platform::Task<PageAnalysisQueue::Answer> {
            // Counted inside the request, so a submit that the queue merges or holds back adds
            // nothing.
            ++sent[key];
            auto reply = platform::awaitCallback<PageAnalysisQueue::Answer>(
                [this, key](std::function<void(PageAnalysisQueue::Answer)> done) { replies.emplace(key, done); });
            co_return co_await reply;
        };
        platform::spawn([this, key, tag, request]() -> platform::Task<void> {
            auto answering = queue.submit(key, request);
            answers[tag] = co_await answering;
        });
        scheduler.runUntilIdle();
    }
    void answer(const std::string& key, const std::string& topic) {
        auto found = replies.find(key);
        ASSERT_NE(found, replies.end()) << key;
        auto reply = found->second;
        // The callback was copied out because erasing destroys the stored one. Erasing before the
        // call also lets resumed code park a new reply under the same key.
        replies.erase(found);
        reply(PageAnalysis{topic, "", "", std::nullopt});
        scheduler.runUntilIdle();
    }

    platform::ManualScheduler scheduler;
    PageAnalysisQueue queue{2};
    std::multimap<std::string, std::function<void(PageAnalysisQueue::Answer)>> replies;
    std::map<std::string, int> sent;
    // Two levels of optional: the outer one is empty until an answer arrives, the inner one is
    // empty when the request gave none.
    std::map<std::string, std::optional<PageAnalysisQueue::Answer>> answers;
};

}  // namespace

TEST_F(PageAnalysisQueueTest, TheSameAddressWithinFiveSecondsSendsOneRequest) {
    struct Case {
        const char* name;
        double secondAfter;
        bool answerFirstBeforeSecond;
        int requests;
    };
    // The clock moves before the first answer is given, so in the last case that answer is brand
    // new at 5.0 and a second request still goes out. The window thus runs from the first submit,
    // not from the answer, and its end is exclusive: 4.9 is inside, 5.0 is not.
    const Case cases[] = {
        {"joins the one in flight", 1.0, false, 1},
        {"takes the answer just given", 4.9, true, 1},
        {"past the window: a new request", 5.0, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string("https://a.example/") + c.name;
        submit(key, std::string(c.name) + "1");
        scheduler.advance(c.secondAfter);
        if (c.answerFirstBeforeSecond) answer(key, "First");
        submit(key, std::string(c.name) + "2");
        if (!c.answerFirstBeforeSecond) answer(key, "First");
        // The second request is out by now and needs an answer of its own.
        if (c.requests == 2) answer(key, "Second");
        EXPECT_EQ(sent[key], c.requests);
        ASSERT_TRUE(answers[std::string(c.name) + "2"].has_value());
        ASSERT_TRUE(answers[std::string(c.name) + "2"]->has_value());
        EXPECT_EQ((*answers[std::string(c.name) + "2"])->topic, c.requests == 1 ? "First" : "Second");
        scheduler.advance(10.0);
    }
}

TEST_F(PageAnalysisQueueTest, AtMostTwoRequestsRunAndTheRestWaitInOrder) {
    for (const char* key : {"https://a.example/", "https://b.example/", "https://c.example/", "https://d.example/"})
        submit(key, key);
    EXPECT_EQ(queue.inFlight(), 2u);
    EXPECT_EQ(queue.waiting(), 2u);
    // count() is used because sent[key] would insert a zero entry and make later counts wrong.
    EXPECT_EQ(sent.count("https://c.example/"), 0u);

    // Finishing b before a shows that a free place goes to the longest waiting key, c, whichever
    // request ends first.
    answer("https://b.example/", "B");
    EXPECT_EQ(sent["https://c.example/"], 1);
    EXPECT_EQ(sent.count("https://d.example/"), 0u);
    EXPECT_EQ(queue.inFlight(), 2u);

    // This frees the place that d takes; without it the answer to d below would find no reply
    // parked.
    answer("https://a.example/", "A");
    answer("https://c.example/", "C");
    answer("https://d.example/", "D");
    EXPECT_EQ(queue.inFlight(), 0u);
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_EQ(queue.started(), 4u);
    EXPECT_EQ((*answers["https://d.example/"])->topic, "D");
}

TEST_F(PageAnalysisQueueTest, AThrowingRequestAnswersNoneAndGivesUpItsPlace) {
    // The co_return after the throw is unreachable but makes the lambda a coroutine, so the
    // exception lands in the task instead of leaving the call itself.
    auto throwing = []() -> platform::Task<PageAnalysisQueue::Answer> {
        throw std::runtime_error("backend gone");
        co_return std::nullopt;
    };
    std::optional<PageAnalysisQueue::Answer> got;
    platform::spawn([&]() -> platform::Task<void> {
        auto answering = queue.submit("https://x.example/", throwing);
        got = co_await answering;
    });
    scheduler.runUntilIdle();
    // The waiter was resumed with an empty answer, not left hanging and not handed the exception.
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
    EXPECT_EQ(queue.inFlight(), 0u);
}
