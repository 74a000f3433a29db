// A chat session over a scripted runner on the manual clock: the streamed reveal, the
// tool rows, steering and stopping a run, and what the end of a run adds.

#include "App/Chat/ChatSession.h"
#include "App/Chat/ChatSessionEnvironment.h"

#include "Support/MainSchedulerFixture.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using namespace ombrel::chat;
using nlohmann::json;

/// Never asked for a turn: the scripted runner plays the run itself.
class SilentBackend : public AgentBackend {
public:
    // Streams nothing and returns an empty turn. The session needs a non-null backend before it
    // starts a run, and this one serves for that; play() drives the run instead.
    platform::Task<AgentTurn> streamAgentTurn(AgentTranscript, std::vector<AgentToolSpec>, std::string,
                                              AgentStreamCallbacks, platform::CancellationToken) override {
        co_return AgentTurn{};
    }
};

/// One run the session asked for: the test sends its events and ends it.
struct ScriptedRun {
    std::string message;
    // The session's own event handler. Calling it runs the session's code at once, on the caller's
    // stack, so a test can check the rows right after emit() without moving the clock.
    std::function<void(const AgentLoop::Event&)> onEvent;
    // The token the session handed to the run. It stays readable here so a test can see that a
    // steer or a stop cancelled the run. Cancelling does not end a scripted run; the test must
    // still call finish() or fail().
    platform::CancellationToken cancel;
    // Filled by play() when it reaches its await. Until then it is empty, and calling it throws
    // std::bad_function_call, so the scheduler has to run before finish() or fail(). A null
    // pointer means a normal end, anything else is thrown from the run.
    std::function<void(std::exception_ptr)> end;

    void emit(AgentLoop::Event event) const { onEvent(event); }
    // The event goes first and the completion second. The reason travels in the event alone, since
    // play() returns a default result whatever happened.
    void finish(AgentStopReason reason = AgentStopReason::endTurn()) const {
        onEvent(AgentLoop::Finished{reason});
        end(nullptr);
    }
    // Sends no Finished event: the session learns of the failure from the exception that leaves
    // the run's task. The error keeps its concrete type E through the exception pointer, so the
    // session can choose its words by type.
    template <typename E>
    void fail(E error) const {
        end(std::make_exception_ptr(std::move(error)));
    }
};

// Replaces the session's surroundings with lambdas that record into the fixture. Control goes from
// send() through env.run to play(), which waits until the test ends the run; what the session
// stores lands in kept.
class ChatSessionTest : public MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        // Reads hasBackend at each call and not once in SetUp, so a test can clear the flag after
        // the session exists and before it sends.
        env.makeBackend = [this]() -> std::shared_ptr<AgentBackend> {
            return hasBackend ? std::make_shared<SilentBackend>() : nullptr;
        };
        env.run = [this](std::shared_ptr<AgentBackend>, Uuid, std::string message,
                         std::function<void(const AgentLoop::Event&)> onEvent, platform::CancellationToken cancel) {
            // Shared between the runs list and the waiting coroutine, so references to a run stay
            // valid when the list grows and reallocates.
            auto run = std::make_shared<ScriptedRun>();
            run->message = std::move(message);
            run->onEvent = std::move(onEvent);
            run->cancel = cancel;
            runs.push_back(run);
            return play(run);
        };
        env.contextLine = [] { return std::string("map \"Research\" · viewing \"Docs\""); };
        env.keep = [this](Uuid, AgentTranscriptItem item) { kept.push_back(std::move(item)); };
        // Built after every callback in env is set, because the session receives env here.
        session = std::make_shared<ChatSession>(Uuid::random(), env, nullptr);
    }
    // Takes the pointer by value: a coroutine keeps its parameters in its frame, so the run lives
    // across the wait even if the fixture's list lets go of it.
    static platform::Task<AgentLoop::RunResult> play(std::shared_ptr<ScriptedRun> run) {
        // Suspends here until the test calls end, whose argument becomes the outcome.
        auto outcome = co_await platform::awaitCallback<std::exception_ptr>(
            [run](std::function<void(std::exception_ptr)> done) { run->end = std::move(done); });
        if (outcome) std::rethrow_exception(outcome);
        co_return AgentLoop::RunResult{};
    }
    /// Sends and lets the run start.
    const ScriptedRun& sendAndStart(const std::string& text) {
        session->send(text);
        scheduler.runUntilIdle();
        // Needs a run to have started: with hasBackend false the list stays empty and back() would
        // be undefined.
        return *runs.back();
    }
    // Skips every other kind of row, so the result compares what the user sent, in order, whatever
    // replies or errors lie between.
    std::vector<std::string> userRows() const {
        std::vector<std::string> out;
        for (const auto& row : session->rows())
            if (const auto* user = std::get_if<UserRow>(&row.payload)) out.push_back(user->text);
        return out;
    }
    std::string assistantText(std::size_t index) const {
        return std::get<AssistantRow>(session->rows().at(index).payload).text;
    }

    bool hasBackend = true;
    ChatSession::Environment env;
    std::vector<std::shared_ptr<ScriptedRun>> runs;
    /// What the session stored after its runs (how they ended early).
    std::vector<AgentTranscriptItem> kept;
    // Declared last and so released first, while the lists and the env that its callbacks write to
    // still exist.
    std::shared_ptr<ChatSession> session;
};

TEST_F(ChatSessionTest, TheMessageCarriesTheContextLineAndTheRowOnlyWhatWasTyped) {
    // The spaces in front and the newline behind are trimmed from both the row and the message
    // sent.
    const auto& run = sendAndStart("  What is on this page?\n");
    EXPECT_EQ(run.message, "[Current context: map \"Research\" · viewing \"Docs\"]\n\nWhat is on this page?");
    EXPECT_EQ(userRows(), std::vector<std::string>{"What is on this page?"});
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(session->isAwaitingModel());
    // Nothing is left of this after trimming, so it is dropped instead of queued as a steer,
    // although a run is going.
    session->send(" \n\t ");
    EXPECT_TRUE(session->pendingSteers().empty());
    run.finish();
    scheduler.runUntilIdle();
    EXPECT_FALSE(session->isRunning());
}

TEST_F(ChatSessionTest, WithoutABackendAMessageAddsOnlyTheErrorRow) {
    hasBackend = false;
    session->send("hello");
    scheduler.runUntilIdle();
    // The one row is the error: the typed message gets no row of its own when no run can start.
    ASSERT_EQ(session->rows().size(), 1u);
    EXPECT_EQ(std::get<ErrorRow>(session->rows()[0].payload).message,
              "Ombrel chat requires the Claude backend with an API key (Settings → AI).");
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(session->isRunning());
}

TEST_F(ChatSessionTest, TwoDeltasTogetherGrowOneRowByTwoOneOneAndOneOnSuccessiveTicks) {
    const auto& run = sendAndStart("hi");
    // The two pieces pool into five characters waiting to be revealed. The first tick takes two,
    // the next three take one each, and the fifth finds nothing: 2, 3, 4, 5, 5.
    run.emit(AgentLoop::AssistantDelta{"abc"});
    run.emit(AgentLoop::AssistantDelta{"de"});
    EXPECT_FALSE(session->isAwaitingModel());
    std::vector<std::size_t> lengths;
    for (int tick = 0; tick < 5; ++tick) {
        scheduler.advance(ChatSession::kRevealTickSeconds);
        // The last row is still the user's until the reveal adds the reply's, which would count as
        // length 0.
        const auto* row = std::get_if<AssistantRow>(&session->rows().back().payload);
        lengths.push_back(row ? row->text.size() : 0);
        if (tick == 0) {
            EXPECT_TRUE(session->isActivelyRevealing());
        }
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{2, 3, 4, 5, 5}));
    EXPECT_EQ(session->rows().size(), 2u);
    // All the text is out, yet the row still streams and counts as revealing, since more may come.
    // The quiet period below ends the revealing without ending the row.
    EXPECT_TRUE(std::get<AssistantRow>(session->rows().back().payload).streaming);
    EXPECT_TRUE(session->isActivelyRevealing());
    scheduler.advance(ChatSession::kRevealQuietSeconds);
    EXPECT_FALSE(session->isActivelyRevealing());
    // The final text replaces what was revealed and ends the row.
    run.emit(AgentLoop::AssistantText{"abcde!"});
    EXPECT_EQ(std::get<AssistantRow>(session->rows().back().payload), (AssistantRow{"abcde!", false}));
    run.finish();
    scheduler.runUntilIdle();
}

TEST_F(ChatSessionTest, ToolCallsShareABlockAndTakeTheirResultsInOrder) {
    const auto& run = sendAndStart("tidy up");
    run.emit(AgentLoop::AssistantDelta{"Let me look"});
    run.emit(AgentLoop::ToolCallStarted{{"a", "list_topics", json::object()}});
    run.emit(AgentLoop::ToolCallStarted{{"b", "create_topic", json{{"name", "Kites"}}}});
    run.emit(AgentLoop::ToolCallFinished{{"b", "created", false}});
    // The user's row, the text and one block for both calls. The first call closed the text row
    // and showed all of it at once, with no tick of the clock.
    ASSERT_EQ(session->rows().size(), 3u);
    EXPECT_EQ(std::get<AssistantRow>(session->rows()[1].payload), (AssistantRow{"Let me look", false}));
    // Entries run newest first, so b is at 0 and a at 1. This is a copy, which is why it is read
    // again after the next results.
    auto entries = std::get<ActivityGroup>(session->rows()[2].payload).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].resultPreview, "created");
    EXPECT_EQ(entries[1].resultPreview, std::nullopt);
    EXPECT_EQ(entries[1].detail, "name: Kites");
    run.emit(AgentLoop::ToolCallFinished{{"a", "oops", true}});
    // No entry has the id c, so this result is ignored and the block keeps its two entries.
    run.emit(AgentLoop::ToolCallFinished{{"c", "nobody waits", false}});
    entries = std::get<ActivityGroup>(session->rows()[2].payload).entries;
    EXPECT_TRUE(entries[1].isError);
    EXPECT_EQ(entries[1].resultPreview, "oops");
    run.emit(AgentLoop::ServerToolUse{{"code_execution", ""}});
    EXPECT_TRUE(session->isAwaitingModel());
    EXPECT_EQ(std::get<ActivityGroup>(session->rows()[2].payload).entries.size(), 2u);
    run.finish();
    scheduler.runUntilIdle();
}

TEST_F(ChatSessionTest, ADraftingEntryShowsFromTwoKilobytesAndGoesWhenItsCallNeverStarts) {
    const auto& run = sendAndStart("write a page");
    // One byte short of 2,048, so there is still just the user's row; the next single byte brings
    // the entry.
    run.emit(AgentLoop::ToolInputDelta{"publish_page", std::string(2047, 'x')});
    EXPECT_EQ(session->rows().size(), 1u);
    run.emit(AgentLoop::ToolInputDelta{"publish_page", "x"});
    ASSERT_EQ(session->rows().size(), 2u);
    EXPECT_EQ(std::get<ActivityGroup>(session->rows()[1].payload).entries.at(0).draftBytes, 2048);
    const int version = session->rows()[1].version;
    // 2,100 bytes in all, still within the same kilobyte, so the row's version stays and nothing
    // is redrawn. The 972 that follow make 3,072, a full kilobyte more, and the count moves.
    run.emit(AgentLoop::ToolInputDelta{"publish_page", std::string(52, 'x')});
    EXPECT_EQ(session->rows()[1].version, version);
    run.emit(AgentLoop::ToolInputDelta{"publish_page", std::string(972, 'x')});
    EXPECT_EQ(std::get<ActivityGroup>(session->rows()[1].payload).entries.at(0).draftBytes, 3072);
    // The call was drafted but never started, so its entry goes, and the block with it, leaving
    // the user's row.
    run.finish(AgentStopReason::interrupted());
    scheduler.runUntilIdle();
    EXPECT_EQ(session->rows().size(), 1u);
}

TEST_F(ChatSessionTest, TheEndOfARunAddsTheLengthLimitOrTheTurnCapNotice) {
    struct Case {
        AgentStopReason reason;
        std::size_t rowsAfter;
        int unread;
    };
    // The row counts include the user's own row, so 2 means one notice was added. The length limit
    // also counts as unread; the turn cap does not.
    const std::vector<Case> cases = {{AgentStopReason::maxTokens(), 2, 1},
                                     {AgentStopReason::maxTurns(), 2, 0},
                                     {AgentStopReason::interrupted(), 1, 0},
                                     {AgentStopReason::endTurn(), 1, 0}};
    for (const auto& c : cases) {
        // A new session for each case, or the rows and the unread count of the last one would
        // carry over.
        session = std::make_shared<ChatSession>(Uuid::random(), env, nullptr);
        const auto& run = sendAndStart("go");
        run.finish(c.reason);
        scheduler.runUntilIdle();
        ASSERT_EQ(session->rows().size(), c.rowsAfter);
        EXPECT_EQ(session->unreadCount(), c.unread);
        if (c.reason.kind == AgentStopReason::Kind::maxTokens) {
            EXPECT_EQ(std::get<ErrorRow>(session->rows()[1].payload).message, rows::kLengthLimitMessage);
        }
        if (c.reason == AgentStopReason::maxTurns()) {
            EXPECT_TRUE(std::holds_alternative<TurnCapRow>(session->rows()[1].payload));
        }
    }
}

// A reply streaming faster than the typing pace is shown as it comes: the reveal trails
// it by well under a second, so nothing piles up to be dumped at its end; the pieces
// themselves announce nothing (the reveal's ticks do).
TEST_F(ChatSessionTest, AFastReplyIsRevealedAsItComesAndItsPiecesAloneAnnounceNothing) {
    const auto& run = sendAndStart("go");
    // Sent before the counter is connected, so that whatever the start of a reply announces is not
    // counted.
    run.emit(AgentLoop::AssistantDelta{"F"});
    int changes = 0;
    auto counting = session->changed().connect([&] { ++changes; });
    for (int i = 0; i < 100; ++i) run.emit(AgentLoop::AssistantDelta{std::string(40, 'a')});
    EXPECT_EQ(changes, 0);
    // 40 bytes every 20 ms for ten seconds: 2,000 characters a second.
    std::size_t sent = 1 + 100 * 40, longestLag = 0;
    for (int step = 0; step < 500; ++step) {
        run.emit(AgentLoop::AssistantDelta{std::string(40, 'b')});
        sent += 40;
        scheduler.advance(0.020);
        const auto shown = std::get<AssistantRow>(session->rows().back().payload).text.size();
        // The first 51 steps, about a second, are left out: the 4,001 bytes sent before the clock
        // moved are a backlog that the reveal must first work off.
        if (step > 50) longestLag = std::max(longestLag, sent - shown);
    }
    // At 2,000 bytes a second, 1,000 bytes are half a second.
    EXPECT_LE(longestLag, 1000u) << "the reveal trails the stream by at most half a second";
    EXPECT_LE(changes, 700) << "one announcement a tick at most";
    // The session outlives this test's body, while the counter is a local captured by reference.
    counting.disconnect();
    run.finish();
    scheduler.runUntilIdle();
}

// A failed run says what happened in words, keeps the text revealed so far and stores
// how it ended; its row offers the request again, and only the latest failure does.
TEST_F(ChatSessionTest, AFailedRunShowsItsErrorAndKeepsTheTextRevealedSoFar) {
    const auto& run = sendAndStart("go");
    // No tick follows, so none of this was revealed when the run fails; the failure shows it whole
    // and ends the row.
    run.emit(AgentLoop::AssistantDelta{"Half an answ"});
    run.fail(AgentBackendError::invalidResponse("SSE stream ended without message_stop"));
    scheduler.runUntilIdle();
    ASSERT_EQ(session->rows().size(), 3u);
    EXPECT_EQ(std::get<AssistantRow>(session->rows()[1].payload), (AssistantRow{"Half an answ", false}));
    const auto words = "The AI provider's reply was cut off before it finished.";
    // The second field is the request to offer again. It holds the typed text without the context
    // line, which retry() puts in front anew.
    EXPECT_EQ(std::get<ErrorRow>(session->rows()[2].payload), (ErrorRow{words, "go"}));
    EXPECT_FALSE(session->isRunning());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::get<AgentRunNotice>(kept[0]), (AgentRunNotice{AgentRunNotice::Kind::failed, words}));

    session->retry();
    scheduler.runUntilIdle();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]->message, "[Current context: map \"Research\" · viewing \"Docs\"]\n\ngo");
    // Retrying takes the offer away from the old row but leaves its words in place.
    EXPECT_EQ(std::get<ErrorRow>(session->rows()[2].payload), (ErrorRow{words, std::nullopt}));
    EXPECT_EQ(userRows(), (std::vector<std::string>{"go", "go"}));
    runs[1]->fail(AgentBackendError::modelError("Anthropic HTTP 500", 500));
    scheduler.runUntilIdle();
    EXPECT_EQ(std::get<ErrorRow>(session->rows().back().payload),
              (ErrorRow{"The AI provider had an error.", "go"}));
}

// While the provider is busy the chat says so and how long it waits; the words go once
// the reply comes.
TEST_F(ChatSessionTest, AWaitForABusyProviderIsShownUntilTheReplyComes) {
    const auto& run = sendAndStart("go");
    run.emit(AgentLoop::TurnStarted{1});
    // The status picks the words: 429 reads as busy, 503 as an error. The second number is the
    // wait in seconds, and a newer retry replaces the older text.
    run.emit(AgentLoop::Retrying{AgentRetry{429, 20, 1}});
    EXPECT_EQ(session->providerWait(), "The AI provider is busy; trying again in 20 s…");
    EXPECT_TRUE(session->isAwaitingModel());
    run.emit(AgentLoop::Retrying{AgentRetry{503, 4, 2}});
    EXPECT_EQ(session->providerWait(), "The AI provider had an error; trying again in 4 s…");
    run.emit(AgentLoop::AssistantDelta{"Here"});
    EXPECT_FALSE(session->providerWait());
    run.finish();
    scheduler.runUntilIdle();
    EXPECT_TRUE(kept.empty());
}

// Every message sent while a run winds down is kept: the next run carries them all, in
// the order they were sent, and each shows as the user's row.
TEST_F(ChatSessionTest, EveryMessageSentDuringARunIsKeptInOrderAndSent) {
    const auto& first = sendAndStart("Plan a trip to Myanmar");
    first.emit(AgentLoop::AssistantDelta{"Sure, let me"});
    // Sending during a run cancels its token and queues the text. No row appears until the next
    // run takes the queue, so the user's rows stay at one below.
    session->send("Actually, make it Laos");
    session->send("and only one week");
    session->send("with trains, not planes");
    EXPECT_TRUE(first.cancel.isCancelled());
    EXPECT_EQ(userRows().size(), 1u);
    // The loop ends the cut-short run as interrupted.
    first.finish(AgentStopReason::interrupted());
    scheduler.runUntilIdle();
    ASSERT_EQ(runs.size(), 2u);
    // One run takes all three, joined by blank lines under a single context line.
    EXPECT_EQ(runs[1]->message, "[Current context: map \"Research\" · viewing \"Docs\"]\n\n"
                                "Actually, make it Laos\n\nand only one week\n\nwith trains, not planes");
    EXPECT_EQ(userRows(), (std::vector<std::string>{"Plan a trip to Myanmar", "Actually, make it Laos",
                                                    "and only one week", "with trains, not planes"}));
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(session->pendingSteers().empty());
    // The last field marks a reply that was cut short.
    EXPECT_EQ(std::get<AssistantRow>(session->rows()[1].payload), (AssistantRow{"Sure, let me", false, true}));
    runs[1]->finish();
    scheduler.runUntilIdle();
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_TRUE(kept.empty()) << "a steered request goes on with the next one";
}

// Stopped, the reply keeps what came so far, marked stopped, and the stop is stored, so
// the next message does not carry the request again.
TEST_F(ChatSessionTest, StopEndsTheRunAndDropsWhatWasWaitingToBeSent) {
    const auto& run = sendAndStart("go");
    run.emit(AgentLoop::AssistantDelta{"Some text that is still being revealed"});
    // One tick leaves most of the text unrevealed, so the full text expected below shows that
    // stopping flushes the rest.
    scheduler.advance(ChatSession::kRevealTickSeconds);
    session->send("and then?");
    session->stop();
    EXPECT_TRUE(run.cancel.isCancelled());
    run.finish(AgentStopReason::interrupted());
    scheduler.runUntilIdle();
    // The waiting message starts no second run and, as the two rows below show, leaves no row.
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_FALSE(session->isRunning());
    ASSERT_EQ(session->rows().size(), 2u);
    EXPECT_EQ(std::get<AssistantRow>(session->rows()[1].payload),
              (AssistantRow{"Some text that is still being revealed", false, true}));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::get<AgentRunNotice>(kept[0]).kind, AgentRunNotice::Kind::stopped);
}

TEST_F(ChatSessionTest, TheOrganiseProgressFollowsTheStreamingProposal) {
    // Arming without a run shows no progress and does not carry into the run that starts next,
    // hence the second call below.
    session->armOrganiseFlow();
    EXPECT_FALSE(session->organiseProgress());
    const auto& run = sendAndStart("Reorganize my mindmap for me.");
    session->armOrganiseFlow();
    ASSERT_TRUE(session->organiseProgress());
    EXPECT_EQ(*session->organiseProgress(), (OrganiseRunProgress{OrganiseRunProgress::Stage::reading, 0, ""}));
    run.emit(AgentLoop::AssistantDelta{"Reading your map\nGrouping the kites"});
    run.emit(AgentLoop::ToolCallStarted{{"d", "get_map_digest", json::object()}});
    EXPECT_EQ(session->organiseProgress()->latestLine, "Grouping the kites");
    // The proposal arrives as broken JSON in two pieces, and edits are counted across them: one
    // move and one rename make 2, while the outer "ops" key is not counted.
    run.emit(AgentLoop::ToolInputDelta{"propose_reorganization", R"({"ops":[{"op":"move"},)"});
    run.emit(AgentLoop::ToolInputDelta{"propose_reorganization", R"({"op":"rename"}]})"});
    EXPECT_EQ(session->organiseProgress()->stage, OrganiseRunProgress::Stage::drafting);
    EXPECT_EQ(session->organiseProgress()->editCount, 2);
    // The one entry is the digest call. The proposal's few bytes are far below the two kilobytes
    // at which a drafting entry shows.
    EXPECT_EQ(std::get<ActivityGroup>(session->rows().back().payload).entries.size(), 1u);
    run.finish();
    scheduler.runUntilIdle();
    EXPECT_FALSE(session->organiseProgress());
}

}  // namespace
}  // namespace ombrel::test
