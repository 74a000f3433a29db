/*
 * Checks how the tool registry decides whether a call runs, is refused or waits for the user,
 * using a real grant store and prompt coordinator. A call that must ask queues a prompt; the
 * fixture's signal handler records it and posts the scripted answer, and later scheduler turns let
 * the call go on to its handler or fail. The threshold, the scripted answer and the counters are
 * fixture members used while a call is under way, so tests set them before dispatching. Other
 * tests cover names shared by tools and methods, handler failures, argument summaries and answers
 * that come too late.
 */
#include "MCP/MCPToolRegistry.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "Platform/DefaultsStore.h"
#include "Support/AwaitTask.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrel;
using Decision = MCPPermissionDecision;
using Outcome = MCPSession::AuditEntry::Outcome;

namespace {

using Bucket = MCPPermissionBucket;
using Sensitivity = MCPToolSensitivity;
using Threshold = MCPPromptThreshold;

/// A registry over a real grant store in a temporary defaults file, with one tool
/// that counts its runs, and the user played by a scripted answer to each prompt.
class GateTest : public test::MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        coordinator.changed().connect([this] {
            const auto& pending = coordinator.pendingPrompts();
            // An empty queue, or a last prompt that was already recorded, means nothing new has
            // arrived. Without this check a further signal could record the same prompt twice and
            // post a second answer. Looking at the last prompt alone is enough because the tests
            // here queue one at a time.
            if (pending.empty() || std::any_of(prompted.begin(), prompted.end(),
                                               [&](const auto& seen) { return seen.id == pending.back().id; }))
                return;
            prompted.push_back(pending.back());
            // The user answers on a later turn, as a click would.
            if (answer) scheduler.post([this, id = pending.back().id, a = *answer] { coordinator.resolve(id, a); });
        });
    }

    // The registry is handed a raw pointer to the coordinator and callbacks that hold `this`, so
    // it must not outlive the fixture. The threshold is read through a callback, not copied, which
    // lets a test change it after the registry is made. Without a coordinator the registry has no
    // way to ask.
    std::unique_ptr<MCPToolRegistry> makeRegistry(bool withCoordinator = true) {
        auto registry = std::make_unique<MCPToolRegistry>(
            store, withCoordinator ? &coordinator : nullptr, [this] { return threshold; },
            [](std::string tool, std::optional<nlohmann::json>) -> platform::Task<std::optional<std::string>> {
                // DecisionTable looks for this text in the prompt's target, which shows that the
                // resolver was called with the tool's name.
                co_return "the topic of " + tool;
            });
        // The captured `this` lives in the lambda object and not in the coroutine's frame, so the
        // registered lambda has to stay alive until the task it returned has finished. The same
        // holds for the tool handler in addTool().
        registry->registerMethod("tools/list", [this](std::optional<nlohmann::json>, std::shared_ptr<MCPSession>)
                                                   -> platform::Task<std::optional<nlohmann::json>> {
            ++listed;
            co_return nlohmann::json::array();
        });
        return registry;
    }
    void addTool(MCPToolRegistry& registry, Bucket bucket, Sensitivity sensitivity) {
        registry.registerTool({"delete_topic", bucket, sensitivity, "Deletes a topic.", nlohmann::json::object()},
                              [this](std::optional<nlohmann::json>, std::shared_ptr<MCPSession>)
                                  -> platform::Task<std::optional<nlohmann::json>> {
                                  // Counts real runs of the handler, so a test can tell a call
                                  // that was refused before the handler from one that reached it.
                                  ++runs;
                                  co_return nlohmann::json{{"ok", true}};
                              });
    }
    test::TaskOutcome<std::optional<nlohmann::json>> call(MCPToolRegistry& registry, const std::string& tool,
                                                          std::shared_ptr<MCPSession> session, MCPTimings* timings) {
        // The scheduler is passed along because the scripted answer is posted to it: the call can
        // finish only if posted work runs while the task is awaited. The argument is fixed so that
        // its summary, "{branchId=B-1}", can be checked in the audit and the prompt.
        return test::awaitTask(scheduler, registry.dispatchTool(tool, nlohmann::json{{"branchId", "B-1"}},
                                                                std::move(session), timings));
    }

    // The order of these members matters: the defaults file lies in the directory and the store is
    // built over the defaults. Destruction runs in reverse, so the defaults store is gone before
    // the directory.
    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    std::shared_ptr<MCPPermissionStore> store = std::make_shared<MCPPermissionStore>(defaults);
    MCPPermissionPromptCoordinator coordinator;
    // Empty means the user does not react, and the prompt stays pending until the test resolves or
    // cancels it.
    std::optional<Decision> answer;
    std::vector<MCPPermissionPromptCoordinator::Prompt> prompted;
    Threshold threshold = Threshold::destructive;
    int runs = 0;
    int listed = 0;
};

struct GateCase {
    const char* name;
    Bucket bucket;
    std::optional<Decision> stored;
    Threshold threshold;
    Sensitivity sensitivity;
    // Most rows that expect no prompt still script an answer, one that would turn their result
    // around: a row that should run has alwaysDeny here, so asking by mistake would show as a
    // refusal too.
    std::optional<Decision> answer;  // the user's, when prompted
    bool prompts;
    const char* refusal;  // "" when the tool runs
    // Equal to `stored` unless the user was prompted and chose one of the two "always" answers.
    std::optional<Decision> storedAfter;
    bool withCoordinator = true;
};

// The rows follow the order of the decision. The bucket comes first: silent runs despite a stored
// deny, per-domain is refused despite a stored allow. For per-tool a stored answer then wins over
// the threshold. With nothing stored, `never` runs even a destructive tool, `destructive` asks for
// destructive tools only, and `all` asks for standard ones too. The last row needs a prompt but
// has no coordinator, and is refused.
const std::vector<GateCase> kGateTable{
    // bucket, stored, threshold, sensitivity, answer, prompts, refusal, stored after
    {"silent never consults the store", Bucket::silent, Decision::alwaysDeny, Threshold::all, Sensitivity::destructive,
     Decision::alwaysDeny, false, "", Decision::alwaysDeny},
    {"per-domain refused even when allowed", Bucket::perDomain, Decision::alwaysAllow, Threshold::never,
     Sensitivity::standard, std::nullopt, false, "Per-domain permission (Phase 3) is not yet implemented",
     Decision::alwaysAllow},
    {"stored allow runs at threshold all", Bucket::perTool, Decision::alwaysAllow, Threshold::all,
     Sensitivity::destructive, Decision::alwaysDeny, false, "", Decision::alwaysAllow},
    {"stored deny refuses at threshold never", Bucket::perTool, Decision::alwaysDeny, Threshold::never,
     Sensitivity::standard, Decision::alwaysAllow, false, "Permission denied for delete_topic", Decision::alwaysDeny},
    {"never runs a destructive tool", Bucket::perTool, std::nullopt, Threshold::never, Sensitivity::destructive,
     Decision::alwaysDeny, false, "", std::nullopt},
    {"destructive runs a standard tool", Bucket::perTool, std::nullopt, Threshold::destructive, Sensitivity::standard,
     Decision::alwaysDeny, false, "", std::nullopt},
    {"destructive asks for a destructive tool; once", Bucket::perTool, std::nullopt, Threshold::destructive,
     Sensitivity::destructive, Decision::once, true, "", std::nullopt},
    {"all asks; allow & remember", Bucket::perTool, std::nullopt, Threshold::all, Sensitivity::standard,
     Decision::alwaysAllow, true, "", Decision::alwaysAllow},
    {"all asks; always deny", Bucket::perTool, std::nullopt, Threshold::all, Sensitivity::standard,
     Decision::alwaysDeny, true, "Permission denied for delete_topic", Decision::alwaysDeny},
    {"all asks; deny once", Bucket::perTool, std::nullopt, Threshold::all, Sensitivity::destructive,
     Decision::denyOnce, true, "Permission denied for delete_topic", std::nullopt},
    {"asking without a coordinator refuses", Bucket::perTool, std::nullopt, Threshold::all, Sensitivity::standard,
     std::nullopt, false, "Permission framework not available", std::nullopt, false},
};

}  // namespace

TEST_F(GateTest, DecisionTable) {
    for (const auto& row : kGateTable) {
        SCOPED_TRACE(row.name);
        // The store is shared by all rows, so the last row's grant has to go before this row's is
        // recorded; otherwise a remembered answer would decide the next case.
        defaults.remove(MCPPermissionStore::kDefaultsKey);
        if (row.stored) store->record("cursor", "delete_topic", *row.stored);
        threshold = row.threshold;
        answer = row.answer;
        prompted.clear();
        runs = 0;
        // A new registry for each row lets the same tool name be registered with that row's bucket
        // and sensitivity.
        auto registry = makeRegistry(row.withCoordinator);
        addTool(*registry, row.bucket, row.sensitivity);
        // A fresh session starts with an empty audit, which is what makes the count of one below
        // hold for every row.
        auto session = std::make_shared<MCPSession>("cursor");
        MCPTimings timings;

        const auto outcome = call(*registry, "delete_topic", session, &timings);

        EXPECT_EQ(prompted.size(), row.prompts ? 1u : 0u);
        EXPECT_EQ(store->storedDecision("cursor", "delete_topic"), row.storedAfter);
        // The gate is timed on refused calls as well, while the two timings below are set only
        // when the user was asked.
        EXPECT_TRUE(timings.gateMs.has_value());
        EXPECT_EQ(timings.promptMs.has_value(), row.prompts);
        EXPECT_EQ(timings.resolveMs.has_value(), row.prompts);
        EXPECT_TRUE(coordinator.pendingPrompts().empty());
        const auto audit = session->auditSnapshot();
        ASSERT_EQ(audit.size(), 1u);
        EXPECT_EQ(audit[0].tool, "delete_topic");
        EXPECT_EQ(audit[0].argSummary, "{branchId=B-1}");
        if (std::string(row.refusal).empty()) {
            EXPECT_FALSE(outcome.error) << outcome.errorText();
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(audit[0].outcome, Outcome(MCPSession::AuditEntry::Allowed{}));
            EXPECT_TRUE(timings.handlerMs.has_value());
        } else {
            // Must stop the test on failure: rethrowing an empty exception pointer below would be
            // undefined behaviour.
            ASSERT_TRUE(outcome.threw<MCPDispatchError>());
            EXPECT_EQ(outcome.errorText(), row.refusal);
            try {
                // Rethrowing gives back the typed exception, whose code the error text alone does
                // not show.
                std::rethrow_exception(outcome.error);
            } catch (const MCPDispatchError& error) {
                EXPECT_EQ(error.code, MCPErrorCode::permissionDenied);
            }
            EXPECT_EQ(runs, 0);
            // The audit's reason is a different text from the caller's error. A stored deny and a
            // deny at the prompt share one reason, so the audit does not tell them apart.
            const std::string reason = row.bucket == Bucket::perDomain ? "perDomain not yet implemented"
                                       : row.withCoordinator         ? "user override / prompt deny"
                                                                     : "prompt coordinator unavailable";
            EXPECT_EQ(audit[0].outcome, Outcome(MCPSession::AuditEntry::Denied{reason}));
        }
        if (row.prompts) {
            EXPECT_EQ(prompted[0].client, "cursor");
            EXPECT_EQ(prompted[0].toolName, "delete_topic");
            EXPECT_EQ(prompted[0].argSummary, "{branchId=B-1}");
            EXPECT_EQ(prompted[0].humanReadableTarget, "the topic of delete_topic");
            // The prompt carries the session's id, which is what the coordinator needs to cancel
            // it when that session ends.
            EXPECT_EQ(prompted[0].sessionId, session->id);
        }
    }
}

// "Once" asks again next time; "Allow & remember" does not; answers are per client.
TEST_F(GateTest, RememberedAnswersApplyToTheirClientOnly) {
    threshold = Threshold::all;
    auto registry = makeRegistry();
    addTool(*registry, Bucket::perTool, Sensitivity::standard);
    auto cursor = std::make_shared<MCPSession>("cursor");
    answer = Decision::once;
    EXPECT_FALSE(call(*registry, "delete_topic", cursor, nullptr).error);
    answer = Decision::alwaysAllow;
    EXPECT_FALSE(call(*registry, "delete_topic", cursor, nullptr).error);
    EXPECT_EQ(prompted.size(), 2u);
    // With no scripted answer a prompt would stay open, so this call can succeed only through the
    // stored grant.
    answer.reset();
    EXPECT_FALSE(call(*registry, "delete_topic", cursor, nullptr).error);
    EXPECT_EQ(prompted.size(), 2u) << "remembered: no third prompt";
    answer = Decision::denyOnce;
    // The same tool under another client name finds no grant and asks again.
    EXPECT_TRUE(call(*registry, "delete_topic", std::make_shared<MCPSession>("claude-desktop"), nullptr).error);
    EXPECT_EQ(prompted.size(), 3u);
    // Three runs from four calls: once, allowed and remembered, and from the stored grant; the
    // denied call never reaches the handler.
    EXPECT_EQ(runs, 3);
}

// The in-app agent's grants are its own: an outside client calling itself "Ombrel"
// is asked, on the window's card, and what it is told to remember stays its own.
TEST_F(GateTest, AnOutsideClientNamedLikeTheAgentDoesNotInheritItsGrants) {
    threshold = Threshold::all;
    auto registry = makeRegistry();
    addTool(*registry, Bucket::perTool, Sensitivity::standard);
    const Uuid conversation = Uuid::random();
    auto agent = std::make_shared<MCPSession>("Ombrel", conversation, MCPSessionKind::applicationAgent);
    // Recorded under the key the registry's lookup has to use for the agent, so the next call runs
    // without a prompt.
    store->record(MCPPermissionStore::grantClient(*agent), "delete_topic", Decision::alwaysAllow);
    EXPECT_FALSE(call(*registry, "delete_topic", agent, nullptr).error);
    EXPECT_TRUE(prompted.empty());

    auto impostor = std::make_shared<MCPSession>("Ombrel");
    answer.reset();  // left pending: look at where it goes
    auto calling = registry->dispatchTool("delete_topic", std::nullopt, impostor, nullptr);
    bool finished = false;
    // Spawned instead of going through call(), because the task cannot finish until the prompt is
    // resolved further down. The lambda refers to `calling` and `finished`, which must both
    // outlive the task.
    platform::spawn([&]() -> platform::Task<void> {
        try {
            co_await std::move(calling);
        } catch (...) {
        }
        // Reached whether the call returned or threw; the refusal at the end arrives as an
        // exception, which the catch above swallows.
        finished = true;
    });
    scheduler.runUntilIdle();
    ASSERT_EQ(prompted.size(), 1u);
    EXPECT_FALSE(finished);
    EXPECT_EQ(prompted[0].sessionKind, MCPSessionKind::external);
    ASSERT_TRUE(coordinator.cardPrompt());
    EXPECT_EQ(coordinator.cardPrompt()->id, prompted[0].id);
    // The agent's conversation must not show the outsider's prompt, although both sessions use the
    // same name.
    EXPECT_TRUE(coordinator.chatPrompts(conversation).empty());
    coordinator.resolve(prompted[0].id, Decision::alwaysDeny);
    scheduler.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(store->storedDecision("Ombrel", "delete_topic"), Decision::alwaysAllow) << "the agent's grant is untouched";
    EXPECT_EQ(store->storedDecision(MCPPermissionStore::grantClient(*impostor), "delete_topic"), Decision::alwaysDeny);
    EXPECT_NE(MCPPermissionStore::grantClient(*impostor), MCPPermissionStore::grantClient(*agent));
    // The one run is the agent's own call; the outsider's was denied.
    EXPECT_EQ(runs, 1);
}

TEST_F(GateTest, UnknownNamesAndMethodsCalledAsTools) {
    threshold = Threshold::all;
    auto registry = makeRegistry();
    auto session = std::make_shared<MCPSession>("zed");
    // Even at threshold `all` an unknown name fails without a prompt, as the empty `prompted`
    // below confirms.
    const auto unknown = call(*registry, "pin_page", session, nullptr);
    EXPECT_EQ(unknown.errorText(), "Unknown tool: pin_page");
    // The call's one row of the audit ("tools/call" writes none of its own).
    ASSERT_EQ(session->auditSnapshot().size(), 1u);
    EXPECT_EQ(session->auditSnapshot()[0].tool, "pin_page");
    EXPECT_EQ(session->auditSnapshot()[0].outcome, Outcome(MCPSession::AuditEntry::Error{"method_not_found"}));

    // A method's name passes the gate as a silent tool.
    EXPECT_FALSE(call(*registry, "tools/list", session, nullptr).error);
    EXPECT_EQ(listed, 1);
    EXPECT_TRUE(prompted.empty());

    const auto method = test::awaitTask(scheduler, registry->dispatch("resources/list", std::nullopt, session));
    ASSERT_TRUE(method.threw<MCPDispatchError>());
    EXPECT_EQ(method.errorText(), "Unknown method: resources/list");
    // One row for each of the three calls, failed or not: pin_page, tools/list and resources/list.
    // The last one shows that dispatch() writes an audit row for an unknown method too.
    ASSERT_EQ(session->auditSnapshot().size(), 3u);
    EXPECT_EQ(session->auditSnapshot()[2].outcome, Outcome(MCPSession::AuditEntry::Error{"method_not_found"}));
}

TEST_F(GateTest, ARequestNamingAToolAsItsMethodNeverRunsItAndAToolMayShareAMethodsName) {
    threshold = Threshold::all;
    auto registry = makeRegistry();
    addTool(*registry, Bucket::perTool, Sensitivity::destructive);
    auto session = std::make_shared<MCPSession>("zed");
    // A gated tool asked for as a JSON-RPC method: no prompt, no run.
    const auto direct = test::awaitTask(scheduler, registry->dispatch("delete_topic", std::nullopt, session));
    // Methods and tools are looked up apart. If dispatch() fell back to tools, a client could
    // reach a gated handler without passing the gate.
    ASSERT_TRUE(direct.threw<MCPDispatchError>());
    EXPECT_EQ(direct.errorText(), "Unknown method: delete_topic");
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(prompted.empty());

    // The protocol's "ping" and a tool of that name each answer their own callers.
    registry->registerMethod("ping", [](std::optional<nlohmann::json>, std::shared_ptr<MCPSession>)
                                         -> platform::Task<std::optional<nlohmann::json>> {
        co_return nlohmann::json::object();
    });
    // Registered after the method of the same name and must not replace it. The two handlers
    // return different values, an empty object and {"server": "up"}, so each result shows which of
    // them answered.
    registry->registerTool({"ping", Bucket::silent, Sensitivity::standard, "Says the server is up."},
                           [](std::optional<nlohmann::json>, std::shared_ptr<MCPSession>)
                               -> platform::Task<std::optional<nlohmann::json>> {
                               co_return nlohmann::json{{"server", "up"}};
                           });
    const auto method = test::awaitTask(scheduler, registry->dispatch("ping", std::nullopt, session));
    ASSERT_FALSE(method.error);
    EXPECT_EQ(method.value, std::optional<nlohmann::json>(nlohmann::json::object()));
    const auto tool = test::awaitTask(scheduler, registry->dispatchTool("ping", std::nullopt, session));
    ASSERT_FALSE(tool.error);
    EXPECT_EQ(tool.value, std::optional<nlohmann::json>(nlohmann::json{{"server", "up"}}));
}

TEST_F(GateTest, HandlerFailuresKeepTheirCodeOrBecomeInternalErrors) {
    auto registry = makeRegistry();
    registry->registerMethod("a", [](std::optional<nlohmann::json>, std::shared_ptr<MCPSession>)
                                      -> platform::Task<std::optional<nlohmann::json>> {
        throw MCPDispatchError(MCPErrorCode::notFound, "topic not found");
        // Never reached, but it makes the lambda a coroutine. Without it the throw would leave the
        // plain function call at once instead of being carried by the returned task. The handler
        // below relies on the same.
        co_return std::nullopt;
    });
    registry->registerMethod("b", [](std::optional<nlohmann::json>, std::shared_ptr<MCPSession>)
                                      -> platform::Task<std::optional<nlohmann::json>> {
        throw std::runtime_error("disk full");
        co_return std::nullopt;
    });
    auto session = std::make_shared<MCPSession>("zed");
    // An MCPDispatchError keeps its own code, while any other standard exception, here a
    // runtime_error, is reported as internalError; the message is kept in both cases.
    for (const auto& [method, code, text] : {std::tuple{"a", MCPErrorCode::notFound, "topic not found"},
                                             std::tuple{"b", MCPErrorCode::internalError, "disk full"}}) {
        MCPTimings timings;
        const auto outcome = test::awaitTask(scheduler, registry->dispatch(method, std::nullopt, session, &timings));
        ASSERT_TRUE(outcome.threw<MCPDispatchError>());
        try {
            std::rethrow_exception(outcome.error);
        } catch (const MCPDispatchError& error) {
            EXPECT_EQ(error.code, code);
            EXPECT_EQ(error.message(), text);
        }
        // The handler's time is recorded even when it throws.
        EXPECT_TRUE(timings.handlerMs.has_value());
        // The session is shared by both rounds, so the latest audit row is the one to look at. It
        // holds the error's text, not its code.
        EXPECT_EQ(session->auditSnapshot().back().outcome, Outcome(MCPSession::AuditEntry::Error{text}));
    }
}

// Values are cut after 50 characters, not bytes: 50 letters stay whole, 60 become 50 and an
// ellipsis, and 49 letters followed by two "é" keep the first "é", though that makes 51 bytes.
// Secret keys are matched whatever their case and masked even when the value is a number. Keys
// come out in byte order, so capitals precede small letters: SECRET, Token, api_key.
TEST(MCPArgumentSummary, MasksSecretsFlattensAndCuts) {
    const std::string sixty(60, 'x');
    // Missing parameters and an empty object give the same "{}". Nested arrays and objects are
    // written as compact JSON, and null as "<null>".
    const struct {
        std::optional<nlohmann::json> params;
        std::string summary;
    } cases[] = {
        {std::nullopt, "{}"},
        {nlohmann::json::object(), "{}"},
        {nlohmann::json{{"password", "hunter2"}, {"ApiKey", "k"}, {"name", "two\nlines"}},
         "{ApiKey=***, name=two lines, password=***}"},
        {nlohmann::json{{"Token", "t"}, {"api_key", "k"}, {"SECRET", 1}}, "{SECRET=***, Token=***, api_key=***}"},
        {nlohmann::json{{"title", sixty}}, "{title=" + std::string(50, 'x') + "\u2026}"},
        {nlohmann::json{{"title", std::string(50, 'y')}}, "{title=" + std::string(50, 'y') + "}"},
        {nlohmann::json{{"t", std::string(49, 'y') + "\u00e9\u00e9"}}, "{t=" + std::string(49, 'y') + "\u00e9\u2026}"},
        {nlohmann::json{{"n", 3}, {"f", 2.5}, {"b", false}, {"z", nullptr}}, "{b=false, f=2.5, n=3, z=<null>}"},
        {nlohmann::json{{"ids", {1, 2}}, {"o", {{"k", "v"}}}}, "{ids=[1,2], o={\"k\":\"v\"}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(MCPToolRegistry::summarize(c.params), c.summary);
}

// A prompt that ends unanswered (the server stopped) refuses its call once; an answer
// the card still sends afterwards neither runs the call nor is remembered.
TEST_F(GateTest, AnAnswerAfterThePromptEndedStoresNoGrant) {
    threshold = Threshold::all;
    auto registry = makeRegistry();
    addTool(*registry, Bucket::perTool, Sensitivity::standard);
    auto session = std::make_shared<MCPSession>("cursor");
    std::optional<std::string> refusal;
    // No answer is scripted, so the call runs in the background and stays suspended at its prompt
    // while the test goes on.
    platform::spawn([&]() -> platform::Task<void> {
        try {
            auto calling = registry->dispatchTool("delete_topic", std::nullopt, session, nullptr);
            co_await calling;
        } catch (const MCPDispatchError& error) {
            refusal = error.what();
        }
    });
    scheduler.runUntilIdle();
    ASSERT_EQ(prompted.size(), 1u);
    // Ending the prompt answers it with denyOnce, which the waiting call turns into its refusal.
    coordinator.cancelAll();
    // Sent before the scheduler runs again, right behind the cancellation. The id is no longer
    // pending, so the answer has to be dropped.
    coordinator.resolve(prompted[0].id, Decision::alwaysAllow);
    scheduler.runUntilIdle();
    // The optional stays empty if the call ran or is still waiting, so a match also proves that it
    // ended.
    EXPECT_EQ(refusal, "Permission denied for delete_topic");
    EXPECT_EQ(runs, 0);
    // Neither answer may leave a trace: denyOnce is not a remembering one, and the late
    // alwaysAllow came after the prompt had ended.
    EXPECT_TRUE(store->allGrants().empty());
}
