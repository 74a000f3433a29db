/*
 * Checks the model behind the agents pane against a live server: the state it shows, the agents
 * and their calls, the stored grants, and the hook-up of a desktop client. The fixture starts the
 * server, but a model learns of it only through the shown pointer and a refresh, so a test can
 * make it come and go without stopping it. Agents talk over real sockets, while the scheduler is
 * run by hand to deliver changes and answers to the main thread. The server's registry and the
 * model share one grant store, so what one writes the other sees.
 */
#include "App/MCP/AgentsPaneModel.h"

#include "MCP/Hookup/DesktopClientConfig.h"
#include "MCP/Hookup/DesktopClientHookup.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "MCP/ServerTestClient.h"

#include <algorithm>

using namespace ombrel;
using namespace ombrel::test;
using nlohmann::json;
using AgentsModel = app::AgentsPaneModel;

namespace {

/// The model over a real server on 127.0.0.1 whose grants live in a defaults file in a
/// temporary folder, and the desktop client's file in a fake home; the test plays the
/// agents with sockets.
class AgentsPaneModelTest : public MCPServerFixture {
protected:
    void SetUp() override {
        MCPServerFixture::SetUp();
        // The registry asks the same store that environment() hands to the model, so a grant
        // recorded by a test decides what the server does with the next call.
        registry = std::make_shared<MCPToolRegistry>(grantStore);
        MCPProtocolHandlers::registerIn(*registry);
        using Params = std::optional<json>;
        using Result = platform::Task<std::optional<json>>;
        // echo returns its parameters, or an empty object when there are none, so a call to it
        // succeeds without any grant.
        registry->registerTool({"echo", MCPPermissionBucket::silent, MCPToolSensitivity::standard, "Echoes"},
                               [](Params params, std::shared_ptr<MCPSession>) -> Result {
                                   co_return params.value_or(json::object());
                               });
        registry->registerTool({"fail", MCPPermissionBucket::silent, MCPToolSensitivity::standard, "Fails"},
                               [](Params, std::shared_ptr<MCPSession>) -> Result {
                                   throw MCPDispatchError(MCPErrorCode::notFound, "No such topic");
                                   // This is never reached, but it makes the lambda a coroutine.
                                   // Without it the error would be thrown by the call that creates
                                   // the task instead of coming out through the task.
                                   co_return std::nullopt;
                               });
        // Being in the perTool bucket, this tool depends on the client's grant, which lets a test
        // provoke a denied call.
        registry->registerTool({"rename_topic", MCPPermissionBucket::perTool, MCPToolSensitivity::standard, "Renames"},
                               [](Params, std::shared_ptr<MCPSession>) -> Result { co_return json::object(); });
        HeldLoopbackPort free;
        port = free.port();
        // The port is read while it is still held and let go just before the server needs to bind
        // it.
        free.release();
        running = std::make_shared<MCPServer>(registry, auth, std::vector<int>{port});
        // An empty text means the server started; anything else is the reason it did not.
        ASSERT_EQ(startOnMain(scheduler, *running), "");
        // Kept so that a later test can tell the renewed token from this one.
        token = auth->ensureToken();
    }
    void TearDown() override {
        // The model goes first, since it uses the hook-up and callbacks that reach into this
        // fixture. The server is null if set-up stopped early. Hook-up work is then waited for and
        // its queued answers are run before the base fixture is taken down.
        model.reset();
        if (running) running->stop();
        hookup.waitUntilIdle();
        scheduler.runUntilIdle();
        MCPServerFixture::TearDown();
    }

    AgentsModel::Environment environment() {
        AgentsModel::Environment e;
        // These callbacks read the fixture's fields when called, so a test can change shown or
        // starting after the model is built. Turning the server on or off is only recorded in runs
        // and does not touch the real server.
        e.server = [this] { return shown; };
        e.starting = [this] { return starting; };
        e.run = [this](bool on) { runs.push_back(on); };
        // A plain pointer, so the hook-up must outlive the model. The fields are declared in that
        // order, and the model is destroyed first.
        e.hookup = &hookup;
        e.grants = grantStore;
        return e;
    }
    AgentsModel& make() {
        // The returned reference holds until the next make() or model.reset().
        model = std::make_unique<AgentsModel>(environment());
        return *model;
    }

    /// An agent that initializes as `name` and calls each of `tools`; its connection stays open.
    std::unique_ptr<TestConnection> connectAgent(const std::string& name, std::vector<std::string> tools) {
        auto agent = std::make_unique<TestConnection>(port);
        const bool answered = onClient([&] {
            // The session begins with initialize, whose reply header names the session; each later
            // call must send that id back.
            agent->send(httpPost(rpc(1, "initialize", json{{"clientInfo", {{"name", name}}}}), authorized()));
            const auto initialized = agent->read();
            if (!initialized || initialized->status != 200) return false;
            const std::string session = "Mcp-Session-Id: " + initialized->header("mcp-session-id");
            int id = 2;
            for (const auto& tool : tools) {
                agent->send(httpPost(rpc(id++, "tools/call", json{{"name", tool}, {"arguments", {{"a", 1}}}}),
                                     authorized({session})));
                const auto called = agent->read();
                // A tool's own error still arrives with status 200, so calls to fail or to a
                // denied rename_topic pass through this loop. Only a missing reply or another
                // status counts as a broken exchange.
                if (!called || called->status != 200) return false;
            }
            return true;
        });
        EXPECT_TRUE(answered) << name;
        return agent;
    }
    std::vector<std::string> clientsOf(const std::optional<std::vector<AgentsModel::Agent>>& agents) {
        std::vector<std::string> clients;
        // No list and an empty list both come out empty here; tests that care about the difference
        // compare agents() itself.
        for (const auto& agent : agents.value_or(std::vector<AgentsModel::Agent>{})) clients.push_back(agent.clientId);
        return clients;
    }
    /// Runs the main thread until the hook-up has answered everything asked.
    void settle() {
        // The order matters: the hook-up finishes its work first, then the scheduler runs the
        // answers it queued. The other way round, late answers would stay in the queue.
        hookup.waitUntilIdle();
        scheduler.runUntilIdle();
    }

    std::shared_ptr<MCPPermissionStore> grantStore = std::make_shared<MCPPermissionStore>(defaults);
    std::shared_ptr<MCPServer> running;
    // The server the model is told about. Null means it sees none, even while running is still
    // listening.
    std::shared_ptr<MCPServer> shown;
    bool starting = false;
    std::vector<bool> runs;
    // Fields are initialized in the order they are declared: the config path and the locator need
    // the home folder, and the hook-up needs both of them.
    TempDir home;
    std::filesystem::path configFile = DesktopClientConfig::pathIn(home / ".config");
    // No fixed folders are searched and the home is the temporary one, so the user's own home does
    // not affect the result.
    NodeRuntimeLocator locator{{.fixedDirs = {}, .home = home.path()}};
    DesktopClientHookup hookup{configFile, locator};
    std::unique_ptr<AgentsModel> model;
};

}  // namespace

// The line under the switch follows the server shown and the setting; the port, token
// and address are read on refresh, and nothing is listed while no server runs.
TEST_F(AgentsPaneModelTest, TheServersStateIsReadOnRefresh) {
    auto& agents = make();
    agents.refresh();
    EXPECT_EQ(agents.statusText(true), "Not running.");
    EXPECT_EQ(agents.statusText(false), "Off.");
    // No refresh follows, so this flag is asked for each time the text is made, unlike the port
    // and token.
    starting = true;
    EXPECT_EQ(agents.statusText(true), "Starting…");
    starting = false;
    EXPECT_FALSE(agents.running(true));
    EXPECT_EQ(agents.endpoint(), "");
    // No server gives no list at all; further down, a server without agents gives an empty list.
    EXPECT_FALSE(agents.agents());
    EXPECT_FALSE(agents.recentCalls(200));
    EXPECT_FALSE(agents.canConnectClient());
    EXPECT_FALSE(agents.canRegenerateToken());

    shown = running;
    EXPECT_EQ(agents.port(), std::nullopt) << "read on refresh only";
    agents.refresh();
    EXPECT_EQ(agents.port(), port);
    EXPECT_EQ(agents.token(), token);
    // Running takes both the setting and a server: with the server still up but the setting off,
    // the answer is false and the text is "Off.".
    EXPECT_TRUE(agents.running(true));
    EXPECT_FALSE(agents.running(false));
    EXPECT_EQ(agents.statusText(true), "Listening on 127.0.0.1:" + std::to_string(port) + ".");
    EXPECT_EQ(agents.statusText(false), "Off.");
    EXPECT_EQ(agents.endpoint(), "http://127.0.0.1:" + std::to_string(port) + "/mcp");
    EXPECT_EQ(agents.agents(), std::vector<AgentsModel::Agent>{});
    EXPECT_TRUE(agents.canConnectClient());

    agents.run(false);
    agents.run(true);
    // The model passes the wish on in order and does nothing to the server itself.
    EXPECT_EQ(runs, (std::vector<bool>{false, true}));
}

// An agent's session and calls read as plain rows, newest call first, each with its
// outcome and why; the model tells when the server's sessions or calls change, and
// Disconnect closes the agent's connection.
TEST_F(AgentsPaneModelTest, AgentsAndTheirCallsAreReadAsRowsAndFollowed) {
    // Recorded before the agent connects, so its rename_topic call is turned down from the stored
    // answer.
    grantStore->record("cursor", "rename_topic", MCPPermissionDecision::alwaysDeny);
    shown = running;
    auto& agents = make();
    agents.refresh();
    int changes = 0;
    auto counting = agents.changed().connect([&] { ++changes; });

    auto agent = connectAgent("cursor", {"echo", "fail", "rename_topic"});
    scheduler.runUntilIdle();
    // How many notices a session and its calls raise is not fixed, only that there are some.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(clientsOf(agents.agents()), std::vector<std::string>{"cursor"});
    const auto calls = agents.recentCalls(200).value();
    // The three tool calls and the initialize before them; the handshake is logged as a call too.
    ASSERT_EQ(calls.size(), 4u);
    std::vector<std::string> tools;
    for (const auto& call : calls) {
        tools.push_back(call.tool);
        EXPECT_EQ(call.client, "cursor");
    }
    EXPECT_EQ(tools, (std::vector<std::string>{"rename_topic", "fail", "echo", "initialize"}));
    EXPECT_EQ(calls[0].outcome, AgentsModel::CallOutcome::denied);
    // A denied call must give a reason, but its wording is left open.
    EXPECT_FALSE(calls[0].detail.empty());
    EXPECT_EQ(calls[1].outcome, AgentsModel::CallOutcome::failed);
    EXPECT_EQ(calls[1].detail, "No such topic");
    EXPECT_EQ(calls[2].outcome, AgentsModel::CallOutcome::allowed);
    // The JSON {"a": 1} sent by connectAgent is shown in this short form.
    EXPECT_EQ(calls[2].arguments, "{a=1}");
    EXPECT_EQ(calls[2].detail, "");
    // The argument is an upper bound on the rows: 2 of the 4 calls come back.
    EXPECT_EQ(agents.recentCalls(2)->size(), 2u);

    // A model shown no server any more hears nothing of it, and disconnects nobody.
    shown.reset();
    agents.refresh();
    // Cleared after the refresh, so that a notice from the refresh itself is not counted.
    changes = 0;
    auto other = connectAgent("zed", {"echo"});
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 0);
    agents.disconnect("cursor");
    // Asked of the server directly, as the model shows none: cursor and zed are both still
    // connected, so the disconnect had no effect.
    EXPECT_EQ(running->connectedSessions().size(), 2u);

    shown = running;
    agents.refresh();
    agents.disconnect("cursor");
    scheduler.runUntilIdle();
    EXPECT_GT(changes, 0);
    EXPECT_EQ(clientsOf(agents.agents()), std::vector<std::string>{"zed"});
    EXPECT_TRUE(onClient([&] { return agent->closesWithoutMore(); })) << "the agent's connection is closed";
}

// "Revoke all grants" forgets every answer the client was given for good and lets it
// go; another client keeps its grants and its session.
TEST_F(AgentsPaneModelTest, RevokeAllForgetsTheClientsGrantsAndLetsItGo) {
    grantStore->record("cursor", "rename_topic", MCPPermissionDecision::alwaysAllow);
    // SetUp registers no tool of this name; grants are kept by name and need no matching tool.
    grantStore->record("cursor", "delete_topic", MCPPermissionDecision::alwaysDeny);
    grantStore->record("zed", "rename_topic", MCPPermissionDecision::alwaysAllow);
    shown = running;
    auto& agents = make();
    agents.refresh();
    auto cursor = connectAgent("cursor", {});
    auto zed = connectAgent("zed", {});
    auto clients = clientsOf(agents.agents());
    // Sorted because the order in which agents are listed is not part of what is checked here.
    std::sort(clients.begin(), clients.end());
    EXPECT_EQ(clients, (std::vector<std::string>{"cursor", "zed"}));

    agents.revokeAll("cursor");
    // Read straight after revokeAll, with no refresh or scheduler run between, so the model must
    // show the result at once.
    EXPECT_EQ(agents.grants(), (std::vector<AgentsModel::Grant>{{"zed", "rename_topic", AgentsModel::GrantAnswer::alwaysAllow}}));
    EXPECT_EQ(grantStore->allGrants().size(), 1u);
    EXPECT_EQ(clientsOf(agents.agents()), std::vector<std::string>{"zed"});
    EXPECT_TRUE(onClient([&] { return cursor->closesWithoutMore(); }));
}

// The grants are listed by client, then tool; a change is written to the store the
// server asks, and a forgotten one leaves it.
TEST_F(AgentsPaneModelTest, GrantsAreListedAndEditedInTheStore) {
    grantStore->record("zed", "create_topic", MCPPermissionDecision::alwaysAllow);
    grantStore->record("cursor", "rename_topic", MCPPermissionDecision::alwaysAllow);
    grantStore->record("claude-desktop", "merge_topics", MCPPermissionDecision::alwaysDeny);
    grantStore->record("claude-desktop", "delete_topic", MCPPermissionDecision::alwaysAllow);
    auto& agents = make();
    using Answer = AgentsModel::GrantAnswer;
    // Recorded as zed, cursor, then claude-desktop with merge before delete, so the listing cannot
    // simply follow the order of recording. It also needs neither a server nor a refresh.
    EXPECT_EQ(agents.grants(), (std::vector<AgentsModel::Grant>{{"claude-desktop", "delete_topic", Answer::alwaysAllow},
                                                         {"claude-desktop", "merge_topics", Answer::alwaysDeny},
                                                         {"cursor", "rename_topic", Answer::alwaysAllow},
                                                         {"zed", "create_topic", Answer::alwaysAllow}}));

    agents.setGrant("claude-desktop", "delete_topic", Answer::alwaysDeny);
    // A second store opened over the same defaults shows that the change was written there and not
    // just kept in memory by the first.
    EXPECT_EQ(MCPPermissionStore(defaults).storedDecision("claude-desktop", "delete_topic"),
              MCPPermissionDecision::alwaysDeny);
    agents.forgetGrant("cursor", "rename_topic");
    EXPECT_EQ(MCPPermissionStore(defaults).storedDecision("cursor", "rename_topic"), std::nullopt);
    // That was cursor's only grant, so its whole entry goes instead of staying behind empty.
    EXPECT_FALSE(defaults.value(MCPPermissionStore::kDefaultsKey)->contains("cursor"));
    // Four less the forgotten one; changing an answer replaces the grant and adds none.
    EXPECT_EQ(agents.grants().size(), 3u);
}

// Connect writes the desktop client's entry with the server's port and token, which
// detect then finds; the snippet carries the same entry; Disconnect takes it out.
// Regenerate renews the token, writes it into the entry and lets the agents go.
TEST_F(AgentsPaneModelTest, TheDesktopClientIsHookedUpAndItsTokenRenewed) {
    auto& agents = make();
    agents.refresh();
    bool called = false;
    // False means the request was not taken up, and then the callback is never called.
    EXPECT_FALSE(agents.connectClient([&](std::optional<std::string>) { called = true; }));
    EXPECT_FALSE(agents.regenerateToken([&] { called = true; }));
    settle();
    EXPECT_FALSE(called) << "nothing to connect with while no server runs";
    EXPECT_FALSE(std::filesystem::exists(configFile));

    shown = running;
    agents.refresh();
    // The outer optional tells whether an answer has come, the inner one holds the failure text.
    // An inner empty value therefore means success, which a single optional could not tell from
    // still waiting.
    std::optional<std::optional<std::string>> connected;
    ASSERT_TRUE(agents.connectClient([&](std::optional<std::string> failure) { connected = failure; }));
    runMainUntil(scheduler, [&] { return connected.has_value(); });
    EXPECT_EQ(*connected, std::nullopt);
    // Reads the file anew at each use, so later checks see what is on disk at that moment.
    const auto entry = [&] { return json::parse(platform::readFile(configFile).value())["mcpServers"]["ombrel"]; };
    EXPECT_EQ(entry(), DesktopClientConfig::entry(port, token, std::nullopt));
    std::optional<bool> detected;
    agents.detectClient([&](bool found) { detected = found; });
    runMainUntil(scheduler, [&] { return detected.has_value(); });
    EXPECT_EQ(detected, true);
    std::optional<std::string> snippet;
    agents.snippet([&](std::string text) { snippet = text; });
    runMainUntil(scheduler, [&] { return snippet.has_value(); });
    // Compared as parsed JSON, so spacing and key order in the snippet do not matter.
    EXPECT_EQ(json::parse(*snippet), (json{{"mcpServers", {{"ombrel", DesktopClientConfig::entry(port, token, std::nullopt)}}}}));

    auto agent = connectAgent("cursor", {});
    bool renewed = false;
    ASSERT_TRUE(agents.regenerateToken([&] { renewed = true; }));
    runMainUntil(scheduler, [&] { return renewed; });
    ASSERT_TRUE(agents.token());
    // The model already gives the new token without another refresh.
    EXPECT_NE(*agents.token(), token);
    EXPECT_FALSE(auth->accepts(token));
    // The renewed token has replaced the old one in the client's entry, and the port is unchanged;
    // otherwise the client would be locked out.
    EXPECT_EQ(entry(), DesktopClientConfig::entry(port, *agents.token(), std::nullopt));
    EXPECT_EQ(agents.agents(), std::vector<AgentsModel::Agent>{}) << "the agents holding the old token are let go";
    EXPECT_TRUE(onClient([&] { return agent->closesWithoutMore(); }));

    bool disconnected = false;
    agents.disconnectClient([&] { disconnected = true; });
    runMainUntil(scheduler, [&] { return disconnected; });
    // Emptied first, or the wait below would end at once on the earlier answer.
    detected.reset();
    agents.detectClient([&](bool found) { detected = found; });
    runMainUntil(scheduler, [&] { return detected.has_value(); });
    EXPECT_EQ(detected, false);
}

// An answer of the hook-up that comes back after the model went is dropped, and one
// asked for without a hook-up never comes.
TEST_F(AgentsPaneModelTest, AnswersAfterTheModelWentAreDropped) {
    shown = running;
    make().refresh();
    bool answered = false;
    model->detectClient([&](bool) { answered = true; });
    model->snippet([&](std::string) { answered = true; });
    // Both requests are still open when the model goes. settle() then lets the hook-up finish
    // them, so an answer that was not dropped would set the flag.
    model.reset();
    settle();
    EXPECT_FALSE(answered);

    auto e = environment();
    // A server is still shown, so the refusals below come from the lack of a hook-up alone. The
    // callbacks must stay silent too, not report a failure.
    e.hookup = nullptr;
    AgentsModel alone(e);
    alone.refresh();
    alone.detectClient([&](bool) { answered = true; });
    alone.checkClientStarts([&](AgentsModel::ClientStart) { answered = true; });
    EXPECT_FALSE(alone.connectClient([&](std::optional<std::string>) { answered = true; }));
    EXPECT_FALSE(alone.canRegenerateToken());
    EXPECT_FALSE(alone.regenerateToken([&] { answered = true; }));
    settle();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(alone.copy("text")) << "no copier: the section uses its own clipboard";
    std::string copied;
    e.copy = [&](const std::string& text) { copied = text; };
    // The result tells whether a copier took the text, so the section knows when to copy it by
    // itself.
    EXPECT_TRUE(AgentsModel(e).copy("text"));
    EXPECT_EQ(copied, "text");
}
