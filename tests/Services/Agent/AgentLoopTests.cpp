/*
 * Runs AgentLoop against a scripted model and a tool executor that records its calls, then checks
 * the events, the transcript, the counts and the items handed out along the way. A test fills the
 * script, calls run() and compares what was collected. Each run() builds a new loop, but the
 * backend, executor, event list and cancel source belong to the fixture and carry over, so a test
 * that runs more than once resets the ones it relies on.
 */
#include "Services/Agent/AgentLoop.h"

#include "Support/AwaitTask.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <deque>

using namespace ombrel;
using namespace ombrel::test;
using platform::Task;

namespace {

/// A model that answers each turn from a script: a turn (its text streamed in two
/// pieces), or a failure.
class ScriptedAgentBackend final : public AgentBackend {
public:
    // A step without a failure must hold a turn, because the turn is dereferenced at the end. A
    // step may have both: the text is then streamed first and the failure thrown after it.
    struct Step {
        std::optional<AgentTurn> turn;
        std::function<void()> before;  // runs while the turn streams (a cancel, say)
        std::exception_ptr failure;
    };
    std::deque<Step> steps;
    // Gets the number of the current request, starting at 1.
    std::function<Step(int)> forever;  // answers every turn once `steps` is empty
    int requests = 0;
    // Length of the transcript sent with each request, which shows what the model was given to
    // read.
    std::vector<std::size_t> transcriptSizes;

    Task<AgentTurn> streamAgentTurn(AgentTranscript transcript, std::vector<AgentToolSpec>, std::string,
                                    AgentStreamCallbacks callbacks, platform::CancellationToken cancel) override {
        ++requests;
        transcriptSizes.push_back(transcript.size());
        Step step;
        if (!steps.empty()) {
            step = steps.front();
            steps.pop_front();
        } else if (forever) {
            step = forever(requests);
        } else {
            // Fails the run, so a loop that asks for more turns than scripted shows up at once.
            throw AgentBackendError::invalidResponse("script ran out");
        }
        // Comes ahead of the text, so a cancel made here still lets both pieces go out before the
        // check further down throws.
        if (step.before) step.before();
        if (step.turn && !step.turn->text.empty()) {
            // "All done." has nine characters and goes out as "All " and "done.".
            const auto half = step.turn->text.size() / 2;
            callbacks.onDelta(step.turn->text.substr(0, half));
            callbacks.onDelta(step.turn->text.substr(half));
        }
        // Checked after streaming, which is what produces a turn cut short with text already
        // shown. A cancel wins over a scripted failure.
        if (cancel.isCancelled()) throw platform::CancelledError();
        if (step.failure) std::rethrow_exception(step.failure);
        co_return *step.turn;
    }
};

class RecordingExecutor final : public AgentToolExecutor {
public:
    std::vector<std::string> ran;
    std::function<void(const AgentToolCall&)> during;
    std::vector<AgentToolSpec> toolSpecs() const override { return {{"echo", "Echo", nlohmann::json::object()}}; }
    Task<AgentToolResult> execute(AgentToolCall call) override {
        // Noted before the hook runs, so a call that cancels the run from inside still counts as
        // run.
        ran.push_back(call.id);
        if (during) during(call);
        co_return AgentToolResult{call.id, "ran " + call.id, false};
    }
};

// `raw` adds raw provider content to the turn. It matters for pauses: with it the loop goes on
// after a pause, without it the pause ends the run.
AgentTurn loopTurn(std::string text, AgentStopReason stop, std::vector<std::string> callIds = {}, bool raw = false) {
    AgentTurn turn;
    turn.text = std::move(text);
    turn.stopReason = stop;
    for (auto& id : callIds) turn.toolCalls.push_back({id, "echo", nlohmann::json::object()});
    if (raw) turn.rawContent = std::vector<nlohmann::json>{{{"type", "server_tool_use"}}};
    return turn;
}

ScriptedAgentBackend::Step answer(AgentTurn turn) { return {std::move(turn), {}, nullptr}; }

// Flattens an event to a short string, so a whole run can be compared as one list and a mismatch
// is readable.
std::string eventName(const AgentLoop::Event& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, AgentLoop::TurnStarted>) return "turn" + std::to_string(e.index);
            if constexpr (std::is_same_v<E, AgentLoop::AssistantDelta>) return "delta";
            if constexpr (std::is_same_v<E, AgentLoop::AssistantText>) return "text:" + e.text;
            if constexpr (std::is_same_v<E, AgentLoop::ToolCallStarted>) return "start:" + e.call.id;
            if constexpr (std::is_same_v<E, AgentLoop::ToolCallFinished>) return "done:" + e.result.toolCallId;
            if constexpr (std::is_same_v<E, AgentLoop::ToolInputDelta>) return "input";
            if constexpr (std::is_same_v<E, AgentLoop::ServerToolUse>) return "server";
            // Holds both the free text and the number of the kind, so two stops of the same kind
            // but with different text stay apart.
            if constexpr (std::is_same_v<E, AgentLoop::Finished>) return "finished:" + e.stopReason.other +
                                                                          std::to_string(static_cast<int>(e.stopReason.kind));
            if constexpr (std::is_same_v<E, AgentLoop::Retrying>) return "retry";
            // Reached by a type not named above, so an unlisted event shows up in the list instead
            // of vanishing.
            return "?";
        },
        event);
}

// Builds the expected name through the same code, so tests needn't spell out the number of a stop
// reason.
std::string finishedName(AgentStopReason reason) { return eventName(AgentLoop::Finished{std::move(reason)}); }

class AgentLoopTest : public MainSchedulerTest {
protected:
    std::shared_ptr<ScriptedAgentBackend> backend = std::make_shared<ScriptedAgentBackend>();
    std::shared_ptr<RecordingExecutor> executor = std::make_shared<RecordingExecutor>();
    std::vector<std::string> events;
    // In the tests below 1 is a model turn and 2 a batch of tool results.
    std::vector<std::size_t> itemKinds;  // the variant index of each item handed out as it completed
    platform::CancellationSource cancel;

    // Plays one whole run of the prompt "do it" on top of `prior`, filling `events` and
    // `itemKinds` as it goes. The outcome holds either the result or the error.
    TaskOutcome<AgentLoop::RunResult> run(AgentTranscript prior = {}) {
        auto loop = std::make_shared<AgentLoop>(
            backend, executor, "system", 100,
            [this](const AgentLoop::Event& e) { events.push_back(eventName(e)); },
            [this](const AgentTranscriptItem& item) { itemKinds.push_back(item.index()); });
        return awaitTask(scheduler, loop->run("do it", std::move(prior), cancel.token()));
    }
};

}  // namespace

TEST_F(AgentLoopTest, AnEndedTurnGivesItsTextAndOneFinish) {
    backend->steps = {answer(loopTurn("All done.", AgentStopReason::endTurn()))};
    const auto outcome = run({AgentUserText{"earlier"}});
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(events, (std::vector<std::string>{"turn1", "delta", "delta", "text:All done.",
                                                finishedName(AgentStopReason::endTurn())}));
    // The earlier text, the new prompt and the turn.
    EXPECT_EQ(outcome.value->transcript.size(), 3u);
    EXPECT_EQ(outcome.value->turns, 1);
    EXPECT_EQ(outcome.value->toolCallCount, 0);
    EXPECT_EQ(outcome.value->finalText, "All done.");
    // Just the turn is handed out; the prompt and the prior text are not.
    EXPECT_EQ(itemKinds, (std::vector<std::size_t>{1}));
}

TEST_F(AgentLoopTest, TwoToolCallsRunInOrderAndTheirResultsGoBackInOneItem) {
    backend->steps = {answer(loopTurn("Looking.", AgentStopReason::toolUse(), {"a", "b"})),
                      answer(loopTurn("", AgentStopReason::endTurn()))};
    const auto outcome = run();
    ASSERT_TRUE(outcome.value);
    // Each call finishes before the next one starts. The second turn has no text, so it brings
    // neither deltas nor a text event.
    EXPECT_EQ(events, (std::vector<std::string>{"turn1", "delta", "delta", "text:Looking.", "start:a", "done:a",
                                                "start:b", "done:b", "turn2", finishedName(AgentStopReason::endTurn())}));
    EXPECT_EQ(executor->ran, (std::vector<std::string>{"a", "b"}));
    // Index 2 follows the prompt and the first turn; both results sit in this one item.
    const auto& results = std::get<AgentToolResults>(outcome.value->transcript[2]).results;
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].content, "ran b");
    EXPECT_EQ(outcome.value->finalText, "Looking.");
    // The first request sees the prompt alone, the second sees the prompt, the turn and the batch
    // of results.
    EXPECT_EQ(backend->transcriptSizes, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(itemKinds, (std::vector<std::size_t>{1, 2, 1}));
}

TEST_F(AgentLoopTest, StopReasonsThatEndTheRunAtOnce) {
    struct Case {
        AgentTurn turn;
        AgentStopReason finished;
    };
    // Tool use without a call leaves nothing to run, and a pause without raw content is not
    // continued. The token limit and the refusal both carry a call "x", which must not run.
    const std::vector<Case> cases = {
        {loopTurn("", AgentStopReason::toolUse()), AgentStopReason::toolUse()},
        {loopTurn("cut", AgentStopReason::maxTokens(), {"x"}), AgentStopReason::maxTokens()},
        {loopTurn("", AgentStopReason::pauseTurn()), AgentStopReason::pauseTurn()},
        {loopTurn("", AgentStopReason::otherReason("refusal"), {"x"}), AgentStopReason::otherReason("refusal")},
    };
    for (const auto& c : cases) {
        backend->steps = {answer(c.turn)};
        // The executor and the event list are shared by the cases, so leftovers from the one
        // before would spoil the checks.
        executor->ran.clear();
        events.clear();
        const auto outcome = run();
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(events.back(), finishedName(c.finished));
        EXPECT_TRUE(executor->ran.empty());
        // Prompt and turn only: no results item is added, not even for the turns that carried a
        // call.
        EXPECT_EQ(outcome.value->transcript.size(), 2u);
    }
}

TEST_F(AgentLoopTest, TheTurnCapEndsTheRunAfterOneHundredTurns) {
    // Asks for a tool every time, so nothing but the cap can end this run.
    backend->forever = [](int n) { return answer(loopTurn("", AgentStopReason::toolUse(), {"c" + std::to_string(n)})); };
    const auto outcome = run();
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(backend->requests, 100);
    EXPECT_EQ(outcome.value->turns, 100);
    // One call per turn, and the call of the hundredth turn still runs before the cap ends the
    // run.
    EXPECT_EQ(outcome.value->toolCallCount, 100);
    EXPECT_EQ(events.back(), finishedName(AgentStopReason::maxTurns()));
}

TEST_F(AgentLoopTest, ThirteenPausesInARowEndAtTheThirteenthAndABatchResetsTheCount) {
    // The raw content makes each pause one the loop continues, so the limit on pauses in a row is
    // what stops it.
    backend->forever = [](int) { return answer(loopTurn("", AgentStopReason::pauseTurn(), {}, true)); };
    auto outcome = run();
    ASSERT_TRUE(outcome.value);
    // Twelve pauses are followed by another request; the thirteenth ends the run.
    EXPECT_EQ(backend->requests, 13);
    EXPECT_EQ(events.back(), finishedName(AgentStopReason::pauseTurn()));

    // The script below is keyed on the request number, so the count has to start over.
    backend->requests = 0;
    backend->forever = [](int n) {
        if (n == 6) return answer(loopTurn("", AgentStopReason::toolUse(), {"mid"}));
        return answer(loopTurn("", AgentStopReason::pauseTurn(), {}, true));
    };
    outcome = run();
    ASSERT_TRUE(outcome.value);
    // Requests 1 to 5 pause, request 6 runs a tool and clears the count, and requests 7 to 19 are
    // the thirteen pauses that end the run.
    EXPECT_EQ(backend->requests, 6 + 13);
}

TEST_F(AgentLoopTest, ACancelWhileTheSecondOfThreeCallsRunsInterruptsTheThird) {
    backend->steps = {answer(loopTurn("", AgentStopReason::toolUse(), {"a", "b", "c"}))};
    // The cancel comes from inside b, which still completes: it has a result, a done event and a
    // place in the count of two.
    executor->during = [this](const AgentToolCall& call) {
        if (call.id == "b") cancel.cancel();
    };
    const auto outcome = run();
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(executor->ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(outcome.value->toolCallCount, 2);
    const auto& results = std::get<AgentToolResults>(outcome.value->transcript.back()).results;
    // Three calls asked for, three results given: the one that never ran gets the notice as an
    // error, but no start or done event.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].content, AgentLoop::kInterruptionNotice);
    EXPECT_TRUE(results[2].isError);
    EXPECT_EQ(events, (std::vector<std::string>{"turn1", "start:a", "done:a", "start:b", "done:b",
                                                finishedName(AgentStopReason::interrupted())}));
    // The batch, interrupted calls included, was handed out to be kept.
    EXPECT_EQ(itemKinds, (std::vector<std::size_t>{1, 2}));
}

// A turn cut short keeps what it had streamed, as the user saw it, in a turn of its own
// (no tool calls), handed out to be stored before the run ends or fails: "interrupted"
// for a cancel, "failed" for a failure, which then goes on.
TEST_F(AgentLoopTest, ATurnCutShortKeepsTheTextItStreamed) {
    const struct {
        const char* name;
        bool cancels;
    } cases[] = {{"cancelled", true}, {"failed", false}};
    for (const auto& c : cases) {
        // A new backend for each case, so no step left from the case before is replayed.
        backend = std::make_shared<ScriptedAgentBackend>();
        itemKinds.clear();
        events.clear();
        // A source that was cancelled would stop the next run before its first turn.
        cancel = platform::CancellationSource();
        ScriptedAgentBackend::Step cut{loopTurn("half of it", AgentStopReason::endTurn()), nullptr, nullptr};
        if (c.cancels)
            cut.before = [this] { cancel.cancel(); };
        else
            cut.failure = std::make_exception_ptr(AgentBackendError::invalidResponse("SSE stream ended early"));
        // The step is copied into the script, so its hook or failure has to be set before this
        // line.
        backend->steps = {answer(loopTurn("", AgentStopReason::toolUse(), {"a"})), cut};
        const auto outcome = run();
        // The first turn, its results, then the cut turn; the last is handed out in the failing
        // case too, though that run returns no result.
        EXPECT_EQ(itemKinds, (std::vector<std::size_t>{1, 2, 1})) << c.name;
        if (!c.cancels) {
            EXPECT_FALSE(outcome.value) << c.name;
            // rfind with position 0 tests the start of the string: a failed run must not end on a
            // finished event.
            EXPECT_NE(events.back().rfind("finished", 0), 0u) << c.name;
            continue;
        }
        ASSERT_TRUE(outcome.value) << c.name;
        // Prompt, tool turn, results and the kept piece.
        ASSERT_EQ(outcome.value->transcript.size(), 4u) << c.name;
        const auto& kept = std::get<AgentTurn>(outcome.value->transcript.back());
        EXPECT_EQ(kept.text, "half of it");
        EXPECT_TRUE(kept.toolCalls.empty());
        // The script gave this turn an ordinary end; the loop replaces that reason when it keeps
        // the text.
        EXPECT_EQ(kept.stopReason, AgentStopReason::interrupted());
        // The cut turn counts as a turn.
        EXPECT_EQ(outcome.value->turns, 2);
        EXPECT_EQ(events.back(), finishedName(AgentStopReason::interrupted()));
    }
}

TEST_F(AgentLoopTest, ARunCancelledBeforeItStartsAsksForNoTurn) {
    cancel.cancel();
    const auto outcome = run();
    ASSERT_TRUE(outcome.value);
    // The script is empty, so a request would also have failed the run.
    EXPECT_EQ(backend->requests, 0);
    EXPECT_EQ(outcome.value->turns, 0);
    // There is still a finish event, but no turn was announced before it.
    EXPECT_EQ(events, (std::vector<std::string>{finishedName(AgentStopReason::interrupted())}));
}

// A failure on the third turn fails the run, but the two turns before it and their
// results were handed out as each completed, so the caller keeps them.
TEST_F(AgentLoopTest, AnErrorOnTurnThreeKeepsTurnsOneAndTwo) {
    backend->steps = {answer(loopTurn("one", AgentStopReason::toolUse(), {"a"})),
                      answer(loopTurn("two", AgentStopReason::toolUse(), {"b"})),
                      {std::nullopt, {}, std::make_exception_ptr(AgentBackendError::modelError("Anthropic HTTP 502"))}};
    const auto outcome = run();
    EXPECT_EQ(outcome.errorText(), "Anthropic HTTP 502");
    // Two pairs of turn and results, and nothing for the third.
    EXPECT_EQ(itemKinds, (std::vector<std::size_t>{1, 2, 1, 2}));
    EXPECT_EQ(executor->ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(events.back().rfind("finished", 0), 0u);
}

TEST_F(AgentLoopTest, EarlierTextStaysTheFinalTextWhenLaterTurnsHaveNone) {
    backend->steps = {answer(loopTurn("Said once.", AgentStopReason::toolUse(), {"a"})),
                      answer(loopTurn("", AgentStopReason::endTurn()))};
    const auto outcome = run();
    ASSERT_TRUE(outcome.value);
    // A turn with empty text doesn't overwrite what an earlier one said.
    EXPECT_EQ(outcome.value->finalText, "Said once.");
}
