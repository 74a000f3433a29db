/*
 * Drives the agents pane against a real MCP server on a loopback port, with sockets playing the
 * agents and clicks playing the user. The fixture starts the server but hides it from the pane
 * until a test sets serverShown and then either posts the start notification or calls refresh.
 * Clicks and requests take effect over later turns of the main loop, so the tests wait with
 * runUntil on what the pane shows before they look at the server, the store or the client's file.
 * One DefaultsStore in a temporary directory is shared throughout, which is why a grant recorded
 * through a separate store object also governs the server's calls.
 */
#include "Views/MCP/ConnectedAgentsPane.h"

#include "MCP/Auth/MCPAuth.h"
#include "MCP/Hookup/DesktopClientConfig.h"
#include "MCP/Hookup/DesktopClientHookup.h"
#include "MCP/MCPProtocolHandlers.h"
#include "MCP/MCPServer.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Platform/NamedThread.h"
#include "Platform/ProcessRunner.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Support/HeldLoopbackPort.h"
#include "Support/LoopbackHttpConnection.h"
#include "Support/TempDir.h"

#include <gdkmm/clipboard.h>
#include <gtkmm/window.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

using namespace ombrel;
using nlohmann::json;

namespace {

// Reads give a present but empty value and writes report success while keeping nothing, so a value
// written here can't be read back.
class NoSettingsSecrets final : public SettingsSecretStore {
public:
    std::optional<std::string> read(const std::string&) override { return std::string(); }
    bool write(const std::string&, const std::string&) override { return true; }
};

/// The pane over a real MCP server on 127.0.0.1 and the desktop client's file in a
/// fake home; the test plays the user with the pointer and an agent with a socket.
class ConnectedAgentsPaneTest : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        // The scheduler and the standard defaults are process-wide. They are set before the
        // registry, server and pane are built and go back to null at the end of TearDown, or the
        // next test would find pointers into a destroyed fixture.
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
        // Starts on so that the click on the switch at the end of the token test turns it off. The
        // server itself is started by hand further down.
        settings.mcpServerEnabled = true;
        registry = std::make_shared<MCPToolRegistry>(std::make_shared<MCPPermissionStore>(defaults));
        MCPProtocolHandlers::registerIn(*registry);
        // The three tools give the audit list its three outcomes: echo ends in OK, fail in ERR,
        // and rename_topic in DENIED once a test has stored alwaysDeny for the client.
        registry->registerTool({"echo", MCPPermissionBucket::silent, MCPToolSensitivity::standard, "Returns its arguments"},
                               [](std::optional<json> params, std::shared_ptr<MCPSession>)
                                   -> platform::Task<std::optional<json>> { co_return params.value_or(json::object()); });
        // The tests that call this tool store a decision for it first, so the call is settled
        // without anyone answering a prompt.
        registry->registerTool({"rename_topic", MCPPermissionBucket::perTool, MCPToolSensitivity::standard, "Renames"},
                               [](std::optional<json>, std::shared_ptr<MCPSession>) -> platform::Task<std::optional<json>> {
                                   co_return json::object();
                               });
        registry->registerTool({"fail", MCPPermissionBucket::silent, MCPToolSensitivity::standard, "Fails"},
                               [](std::optional<json>, std::shared_ptr<MCPSession>) -> platform::Task<std::optional<json>> {
                                   throw MCPDispatchError(MCPErrorCode::notFound, "No such topic");
                                   // Never reached, but a co_return in the body is what makes this
                                   // lambda a coroutine. Without it the exception would leave the
                                   // call itself instead of being carried by the returned task.
                                   co_return std::nullopt;
                               });
        // Both the secrets file and its key lie in the temporary directory, which keeps the test's
        // token apart from the user's own.
        auth = std::make_shared<MCPAuth>(defaults, std::make_shared<platform::EncryptedFileSecretStore>(
                                                       dir / "secrets.bin", dir / "secrets.key"));
        // Holding a port finds one that is free; it has to be released before the server can bind
        // it. As the only candidate given to the server, it is also the number the tests expect in
        // the status text, the endpoint and the Host header.
        test::HeldLoopbackPort free;
        port = free.port();
        free.release();
        server = std::make_shared<MCPServer>(registry, auth, std::vector<int>{port});
        bool started = false;
        platform::spawn([this, &started]() -> platform::Task<void> {
            auto starting = server->start();
            co_await starting;
            started = true;
        });
        // The coroutine writes to a local through a reference, so SetUp waits for it here. The
        // wait also means the server is up before any test connects to it.
        ASSERT_TRUE(runUntil([&] { return started; }));

        views::ConnectedAgentsPane::Environment environment;
        // Looked up at each call, so a test shows or hides the server by changing serverShown
        // while the real one keeps running.
        environment.server = [this] { return serverShown; };
        environment.starting = [] { return false; };
        // Only notes the request. Switching off adds false to runs and stops nothing.
        environment.run = [this](bool on) { runs.push_back(on); };
        environment.hookup = &hookup;
        pane = std::make_unique<views::ConnectedAgentsPane>(settings, environment);
        window.set_default_size(560, 700);
        window.set_child(*pane);
        window.present();
        // Pointer clicks need a widget that has a place on screen, so a test begins only once the
        // pane is mapped and has a width.
        ASSERT_TRUE(runUntil([&] { return pane->get_mapped() && pane->get_width() > 0; }));
    }
    // The order matters. The hookup must be idle before the pane goes, because the pane was given
    // a pointer to it, and the pane leaves the window before it is destroyed. Draining the loop
    // then lets leftover callbacks run while the scheduler and the defaults are still in place.
    void TearDown() override {
        if (server) server->stop();
        hookup.waitUntilIdle();
        window.unset_child();
        pane.reset();
        drainMainLoop();
        // The shared settings made over these defaults go with them.
        SettingsManager::resetSharedForTesting();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
    }

    /// The clipboard's text once it can be read.
    std::optional<std::string> clipboardText() {
        std::optional<std::string> text;
        bool done = false;
        auto clipboard = window.get_clipboard();
        clipboard->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
            // The finish call throws when the clipboard can't be read as text. The result then
            // stays nullopt, and done is set all the same so that the wait below ends.
            try {
                text = clipboard->read_text_finish(result);
            } catch (const Glib::Error&) {
            }
            done = true;
        });
        runUntil([&] { return done; });
        return text;
    }
    // The token is read afresh for each request, so one built after a regeneration carries the new
    // token.
    std::vector<std::string> authorized(std::vector<std::string> more = {}) const {
        std::vector<std::string> headers{"Host: 127.0.0.1:" + std::to_string(port),
                                         "Authorization: Bearer " + auth->currentToken().value_or("")};
        headers.insert(headers.end(), more.begin(), more.end());
        return headers;
    }
    /// Runs `body` on a client thread while the main loop turns.
    template <typename F>
    void onClient(F body) {
        // The client blocks while it waits for an answer. Doing that on the main thread would stop
        // the loop that the server and the pane depend on.
        std::atomic<bool> done{false};
        auto thread = platform::startThread("pane-test-agent", [&] {
            body();
            done = true;
        });
        const bool finished = runUntil([&] { return done.load(); });
        // Joined before the assertion, because the thread uses body and done by reference. Leaving
        // the function first would let it run on with references to dead locals.
        thread.join();
        ASSERT_TRUE(finished);
    }

    /// An agent that connects as `name` and calls each of `tools`; its connection stays open.
    std::unique_ptr<test::TestConnection> connectAgent(const std::string& name, std::vector<std::string> tools) {
        auto agent = std::make_unique<test::TestConnection>(port);
        EXPECT_TRUE(agent->connected());
        onClient([&] {
            agent->send(test::httpPost(test::rpc(1, "initialize", json{{"clientInfo", {{"name", name}}}}), authorized()));
            const auto initialized = agent->read();
            // A failed ASSERT in here leaves only the lambda. connectAgent still returns the
            // agent, and the recorded failure marks the test as failed.
            ASSERT_TRUE(initialized && initialized->status == 200);
            // The server hands out the session id in this header. The tool calls below send it
            // back, and a test can use it later to end the session.
            lastSessionId = initialized->header("mcp-session-id");
            const std::string session = "Mcp-Session-Id: " + lastSessionId;
            // The initialize request took id 1, so the tools get 2, 3 and so on; three tools use 2
            // to 4.
            int id = 2;
            for (const auto& tool : tools) {
                // The argument a with value 1 is what the audit list later shows as {a=1}.
                agent->send(test::httpPost(test::rpc(id++, "tools/call", json{{"name", tool}, {"arguments", {{"a", 1}}}}),
                                           authorized({session})));
                const auto called = agent->read();
                // A tool that fails or is denied is answered with 200 as well, since JSON-RPC
                // reports such errors in the body. This check therefore holds for all three tools.
                ASSERT_TRUE(called && called->status == 200);
            }
        });
        return agent;
    }
    /// Whether the server closes `agent`'s connection.
    bool closed(test::TestConnection& agent) {
        bool result = false;
        onClient([&] { result = agent.closesWithoutMore(); });
        return result;
    }

    test::TempDir dir;
    // Members are built in the order they are declared. The defaults need dir for their path, and
    // settings below takes both defaults and settingsSecrets, so these lines can't be swapped
    // freely.
    platform::DefaultsStore defaults{dir / "defaults.json"};
    /// The session the last agent connected was given.
    std::string lastSessionId;
    NoSettingsSecrets settingsSecrets;
    SettingsManager settings{defaults, settingsSecrets, [] { return std::optional<std::string>(); }};
    std::shared_ptr<MCPToolRegistry> registry;
    std::shared_ptr<MCPAuth> auth;
    std::shared_ptr<MCPServer> server;
    // What the pane is told the server is: null until a test assigns it.
    std::shared_ptr<MCPServer> serverShown;
    int port = 0;
    test::TempDir home;
    // Derived from home, and in turn used by hookup together with the locator, so home,
    // configFile, locator and hookup must stay in this order.
    std::filesystem::path configFile = DesktopClientConfig::pathIn(home / ".config");
    NodeRuntimeLocator locator{{.fixedDirs = {}, .home = home.path()}};
    DesktopClientHookup hookup{configFile, locator};
    // The values passed to environment.run, oldest first.
    std::vector<bool> runs;
    Gtk::Window window;
    std::unique_ptr<views::ConnectedAgentsPane> pane;
};

}  // namespace

// The token shows as 20 bullets whatever it is; Copy, clicked, puts the token itself
// on the clipboard; Regenerate asks first, then makes a new one, which Copy then gives;
// the old one stops working and the agents that used it are let go.
TEST_F(ConnectedAgentsPaneTest, TheTokenIsMaskedCopiedAndRegenerated) {
    // The server has been listening since SetUp, but serverShown is still null, and the pane goes
    // by that.
    EXPECT_EQ(pane->statusText(), "Not running.") << "no server shown yet";
    EXPECT_FALSE(pane->tokenRowShown());
    serverShown = server;
    // Assigning serverShown tells the pane nothing by itself; this notification makes it look
    // again.
    platform::NotificationCenter::defaultCenter().post("ombrelMCPServerDidStart");
    ASSERT_TRUE(runUntil([&] { return pane->tokenRowShown(); }));
    EXPECT_EQ(pane->statusText(), "Listening on 127.0.0.1:" + std::to_string(port) + ".");
    EXPECT_EQ(pane->endpointText(), "http://127.0.0.1:" + std::to_string(port) + "/mcp");
    std::string bullets;
    // A bullet takes several bytes in UTF-8, so it is appended as a string; the constructor that
    // repeats a single char could not build this.
    for (int i = 0; i < 20; ++i) bullets += "•";
    EXPECT_EQ(pane->maskText(), bullets);
    const std::string first = auth->currentToken().value();
    EXPECT_EQ(pane->maskText().find(first), std::string::npos);

    clickWidget(pane->copyTokenButton());
    ASSERT_TRUE(runUntil([&] { return pane->copiedShown(); }));
    // The copied mark can show before the clipboard is readable, so the text is read again on each
    // turn until it matches.
    ASSERT_TRUE(runUntil([&] { return clipboardText() == first; }));

    // Makes no tool calls. It is there to give the server one session, which Cancel must keep and
    // a regeneration must end.
    auto agent = connectAgent("cursor", {});
    // Returns the dialog once it is visible, or null if it never came, which the callers assert
    // on. An answered dialog goes away, so the pointer has to be fetched anew for the second
    // question.
    const auto ask = [&] {
        clickWidget(pane->regenerateButton());
        EXPECT_TRUE(runUntil([&] { return pane->regenerateQuestion() && pane->regenerateQuestion()->get_visible(); }));
        return pane->regenerateQuestion();
    };
    auto* question = ask();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->property_text().get_value(), views::ConnectedAgentsPane::kRegenerateQuestion);
    EXPECT_EQ(question->property_secondary_text().get_value(), views::ConnectedAgentsPane::kRegenerateWarning);
    question->response(Gtk::ResponseType::CANCEL);
    ASSERT_TRUE(runUntil([&] { return !pane->regenerateQuestion(); }));
    EXPECT_TRUE(auth->accepts(first)) << "Cancel keeps the token";
    EXPECT_EQ(server->connectedSessions().size(), 1u);

    question = ask();
    ASSERT_NE(question, nullptr);
    question->response(Gtk::ResponseType::ACCEPT);
    // Waits for the pane's own copy of the token to change. The checks on auth and on the sessions
    // follow without a wait, so both must be settled by the time the pane shows the new token.
    ASSERT_TRUE(runUntil([&] { return pane->token() && *pane->token() != first; }));
    EXPECT_FALSE(auth->accepts(first));
    EXPECT_TRUE(server->connectedSessions().empty());
    EXPECT_TRUE(closed(*agent)) << "the agent holding the old token is disconnected";
    EXPECT_EQ(pane->maskText(), bullets);
    clickWidget(pane->copyTokenButton());
    // Until the copy arrives the clipboard still holds the old token, which differs from the
    // current one, so this can't pass too early.
    ASSERT_TRUE(runUntil([&] { return clipboardText() == auth->currentToken(); }));
    EXPECT_TRUE(runs.empty()) << "the pane starts or stops nothing unless the setting changes";

    // The snippet carries the new token in the entry's environment.
    clickWidget(pane->copySnippetButton());
    // The clipboard still holds the token at first, and json::parse would throw on that. The wait
    // therefore looks for a key of the snippet before anything is parsed.
    ASSERT_TRUE(runUntil([&] {
        const auto text = clipboardText();
        return text && text->find("mcpServers") != std::string::npos;
    }));
    EXPECT_EQ(json::parse(clipboardText().value()),
              (json{{"mcpServers", {{"ombrel", DesktopClientConfig::entry(port, *auth->currentToken(), std::nullopt)}}}}));

    // The threshold chooser writes the setting and follows it.
    EXPECT_EQ(pane->thresholdChooser().get_selected(), 1u) << "Only for delete / merge";
    pane->thresholdChooser().set_selected(2);
    EXPECT_EQ(settings.mcpPromptThreshold.get(), MCPPromptThreshold::all);
    settings.mcpPromptThreshold = MCPPromptThreshold::never;
    // Read without turning the main loop, so the chooser has to follow the setting at once.
    EXPECT_EQ(pane->thresholdChooser().get_selected(), 0u);

    // The switch turns the setting off, and the server with it.
    clickWidget(pane->serverSwitch());
    ASSERT_TRUE(runUntil([&] { return !settings.mcpServerEnabled.get(); }));
    // Exactly one request, with false: the earlier clicks in this test added nothing.
    EXPECT_EQ(runs, std::vector<bool>{false});
}

// An agent that connected and made a call is listed, with its call in the audit list;
// Disconnect, clicked on its row, closes the agent's connection and takes it out of
// the list.
TEST_F(ConnectedAgentsPaneTest, DisconnectClosesTheAgentsConnection) {
    // A short-lived store over the same defaults is enough, since the server's check reads the
    // decision from there. It must be recorded before the agent makes its call.
    MCPPermissionStore(defaults).record("claude-desktop", "rename_topic", MCPPermissionDecision::alwaysDeny);
    serverShown = server;
    pane->refresh();
    auto agent = connectAgent("claude-desktop", {"echo", "fail", "rename_topic"});

    EXPECT_TRUE(pane->agentRows().empty()) << "the group is read as it opens";
    clickWidget(pane->agentsGroup());
    ASSERT_TRUE(runUntil([&] { return pane->agentRows().size() == 1; }));
    auto* row = pane->agentRows().front();
    EXPECT_EQ(row->nameText(), "Claude Desktop");
    // A search limited to position 0 gives 0 only when the text starts with the prefix; the time
    // after it varies and isn't compared.
    EXPECT_EQ(row->connectedText().rfind("connected ", 0), 0u) << row->connectedText();

    clickWidget(pane->auditGroup());
    // One row a call: initialize, then each tool (never a "tools/call" row beside it).
    ASSERT_TRUE(runUntil([&] { return pane->auditLines().size() == 4; }));
    const auto lines = pane->auditLines();
    // The newest call comes first, so initialize, which was made before the tools, is the last
    // line.
    EXPECT_NE(lines.back().find(" claude-desktop initialize "), std::string::npos) << lines.back();
    for (const auto& line : lines) EXPECT_EQ(line.find("tools/call"), std::string::npos) << line;
    // The spaces around the names keep the search from matching a part of a longer word.
    const auto echo = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.find(" claude-desktop echo ") != std::string::npos; });
    ASSERT_NE(echo, lines.end());
    EXPECT_NE(echo->find("{a=1}"), std::string::npos) << *echo;
    // The outcome ends the line, so the last three characters are compared.
    EXPECT_EQ(echo->substr(echo->size() - 3), " OK") << *echo;
    const auto fail = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.find(" claude-desktop fail ") != std::string::npos; });
    ASSERT_NE(fail, lines.end());
    // The message of the MCPDispatchError thrown by the tool is carried through to the line.
    EXPECT_NE(fail->find(" ERR (No such topic)"), std::string::npos) << *fail;
    const auto denied = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" claude-desktop rename_topic ") != std::string::npos;
    });
    ASSERT_NE(denied, lines.end());
    EXPECT_NE(denied->find(" DENIED ("), std::string::npos) << *denied;

    clickWidget(row->disconnectButton());
    ASSERT_TRUE(runUntil([&] { return pane->agentsNotice() == views::ConnectedAgentsPane::kNoAgents; }));
    EXPECT_TRUE(server->connectedSessions().empty());
    EXPECT_TRUE(closed(*agent)) << "the agent's connection is closed";
}

// "Revoke all grants" forgets everything the client was allowed or refused for good,
// and closes its connection; other clients keep theirs.
TEST_F(ConnectedAgentsPaneTest, RevokeAllGrantsForgetsTheClientsGrantsAndClosesItsConnection) {
    MCPPermissionStore store{defaults};
    store.record("cursor", "rename_topic", MCPPermissionDecision::alwaysAllow);
    store.record("cursor", "delete_topic", MCPPermissionDecision::alwaysDeny);
    // The same tool as one of cursor's grants, but for another client. It shows that revoking goes
    // by client and not by tool.
    store.record("zed", "rename_topic", MCPPermissionDecision::alwaysAllow);
    serverShown = server;
    pane->refresh();
    auto cursor = connectAgent("cursor", {});
    auto zed = connectAgent("zed", {});
    clickWidget(pane->agentsGroup());
    ASSERT_TRUE(runUntil([&] { return pane->agentRows().size() == 2; }));
    // Two grants of cursor and one of zed.
    ASSERT_TRUE(runUntil([&] { return pane->grants().grants().size() == 3; }));
    auto rows = pane->agentRows();
    // The order of the rows isn't assumed, so the row is looked up by its client id.
    auto* row = *std::find_if(rows.begin(), rows.end(), [](auto* r) { return r->clientId() == "cursor"; });
    EXPECT_EQ(row->nameText(), "Cursor");

    clickWidget(row->revokeAllButton());
    ASSERT_TRUE(runUntil([&] { return pane->agentRows().size() == 1; }));
    EXPECT_EQ(pane->agentRows().front()->clientId(), "zed");
    EXPECT_EQ(store.allGrants(), (std::vector<MCPPermissionStore::GrantRow>{{"zed", "rename_topic", MCPPermissionDecision::alwaysAllow}}));
    // The pane's table of grants follows without a click on its own refresh button: three grants
    // less cursor's two leave one.
    ASSERT_TRUE(runUntil([&] { return pane->grants().grants().size() == 1; }));
    EXPECT_TRUE(closed(*cursor));
    // The session left is zed's, whose connection is still held open by the local above.
    EXPECT_EQ(server->connectedSessions().size(), 1u);
}

// The lists of agents and calls, open, follow the server as it changes: an agent that
// connects shows up with its calls, a refused call reads DENIED, and an agent that ends
// its session leaves the list, with nothing clicked.
TEST_F(ConnectedAgentsPaneTest, TheOpenListsFollowTheServerAsItChanges) {
    MCPPermissionStore(defaults).record("cursor", "rename_topic", MCPPermissionDecision::alwaysDeny);
    serverShown = server;
    pane->refresh();
    // Both lists are opened while there is nothing to show, and the two notices below prove that
    // they were read empty. Rows that appear later can then come only from the lists updating
    // themselves.
    clickWidget(pane->agentsGroup());
    clickWidget(pane->auditGroup());
    ASSERT_TRUE(runUntil([&] { return pane->agentsNotice() == views::ConnectedAgentsPane::kNoAgents; }));
    ASSERT_TRUE(runUntil([&] { return pane->auditNotice() == views::ConnectedAgentsPane::kNoCalls; }));

    auto agent = connectAgent("cursor", {"echo", "rename_topic"});
    // One agent and three lines: initialize, echo and rename_topic. The two lists may update at
    // different moments, so they are awaited together.
    ASSERT_TRUE(runUntil([&] { return pane->agentRows().size() == 1 && pane->auditLines().size() == 3; }))
        << testing::PrintToString(pane->auditLines());
    EXPECT_EQ(pane->agentRows().front()->clientId(), "cursor");
    const auto lines = pane->auditLines();
    // Newest first again, so the refused call, made last, is at the front.
    EXPECT_NE(lines.front().find(" cursor rename_topic "), std::string::npos) << lines.front();
    EXPECT_NE(lines.front().find(" DENIED ("), std::string::npos) << lines.front();

    // The agent ends its session.
    onClient([&] {
        // Written out by hand because this is a DELETE and not a POST. It names the session that
        // connectAgent stored in lastSessionId and carries the current token.
        agent->send("DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
                    auth->currentToken().value_or("") + "\r\nMcp-Session-Id: " + lastSessionId +
                    "\r\n\r\n");
        // Waits for the reply so that the request has been answered before the client thread ends;
        // its content isn't checked.
        agent->read();
    });
    EXPECT_TRUE(runUntil([&] { return pane->agentsNotice() == views::ConnectedAgentsPane::kNoAgents; }));
    EXPECT_TRUE(pane->agentRows().empty());
}

// The ids are matched exactly, case included: claude-desktop gets its product name, while
// Claude-desktop is taken for an unfamiliar client and shown unchanged.
TEST(ConnectedAgentRowNames, KnownClientsGoByTheirNamesOthersAsTheyCallThemselves) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"claude-desktop", "Claude Desktop"}, {"Claude-desktop", "Claude-desktop"}, {"cursor", "Cursor"},
        {"zed", "Zed"}, {"unknown", "Unknown client"}, {"my-agent", "my-agent"},
    };
    for (const auto& [id, shown] : cases) EXPECT_EQ(views::ConnectedAgentRow::displayName(id), shown) << id;
}

// "Connect →" writes the desktop client's entry beside the user's other settings and
// shows "✓ Connected"; "Disconnect" takes the entry out again. With no server, Connect
// says to start it first and writes nothing.
TEST_F(ConnectedAgentsPaneTest, ConnectWritesTheClientsEntryAndDisconnectRemovesIt) {
    // The file starts with a setting that isn't the pane's and with an empty mcpServers object.
    // Connecting and disconnecting must bring it back to exactly this content.
    platform::writeFileAtomically(configFile, R"({"globalShortcut": "Ctrl+Space", "mcpServers": {}})");
    serverShown = server;
    pane->refresh();
    ASSERT_TRUE(runUntil([&] { return pane->tokenRowShown(); }));
    EXPECT_FALSE(pane->clientConnectedShown());

    clickWidget(pane->connectClientButton());
    ASSERT_TRUE(runUntil([&] { return pane->clientConnectedShown(); }));
    const json written = json::parse(platform::readFile(configFile).value());
    EXPECT_EQ(written["globalShortcut"], "Ctrl+Space");
    EXPECT_EQ(written["mcpServers"]["ombrel"], DesktopClientConfig::entry(port, *auth->currentToken(), std::nullopt));
    EXPECT_EQ(pane->errorText(), "");

    clickWidget(pane->disconnectClientButton());
    ASSERT_TRUE(runUntil([&] { return pane->connectClientButton().get_visible(); }));
    // The button can come back before the file work has ended, so the hookup is awaited before the
    // file is read.
    hookup.waitUntilIdle();
    EXPECT_EQ(json::parse(platform::readFile(configFile).value()),
              (json{{"globalShortcut", "Ctrl+Space"}, {"mcpServers", json::object()}}));

    // Hides the server from the pane; the real one goes on running.
    serverShown.reset();
    pane->refresh();
    const auto before = platform::readFile(configFile);
    clickWidget(pane->connectClientButton());
    ASSERT_TRUE(runUntil([&] { return !pane->errorText().empty(); }));
    EXPECT_EQ(pane->errorText(), views::ConnectedAgentsPane::kStartFirst);
    // A write that came late would otherwise slip past the comparison with the text read before
    // the click.
    hookup.waitUntilIdle();
    EXPECT_EQ(platform::readFile(configFile), before);
}

// A connect that fails says so beside its button; one that succeeds tells, when npx has
// never fetched the bridge, that the client's first start needs the network.
TEST_F(ConnectedAgentsPaneTest, ConnectSaysBesideItsButtonWhatStandsInTheWay) {
    // npx's cache of this test: empty, as on a fresh install.
    const test::TempDir npmCache;
    // The variable belongs to the whole process, so its value is kept and put back at the end.
    // Unset and empty both become an empty string here, and both end up unset.
    const std::string oldCache = g_getenv("npm_config_cache") ? g_getenv("npm_config_cache") : "";
    g_setenv("npm_config_cache", npmCache.path().c_str(), true);
    // Text that isn't JSON, which makes the connect fail on reading the client's file.
    platform::writeFileAtomically(configFile, "{ not json");
    serverShown = server;
    pane->refresh();
    ASSERT_TRUE(runUntil([&] { return pane->tokenRowShown(); }));

    clickWidget(pane->connectClientButton());
    ASSERT_TRUE(runUntil([&] { return !pane->errorText().empty(); }));
    EXPECT_EQ(pane->errorText().rfind("Connect failed: ", 0), 0u) << pane->errorText();
    // The label has only just got its text, so positions are measured after a new layout.
    ASSERT_TRUE(waitForFrames());
    // Beside the button: on its line, to its left.
    double labelX = 0, labelY = 0, buttonX = 0, buttonY = 0;
    ASSERT_TRUE(pane->errorLabel().translate_coordinates(*pane, 0, 0, labelX, labelY));
    ASSERT_TRUE(pane->connectClientButton().translate_coordinates(*pane, 0, 0, buttonX, buttonY));
    // Two spans overlap when each starts before the other ends. A label at 100 with height 20 and
    // a button at 95 with height 30 share a line, as 100 < 125 and 95 < 120.
    EXPECT_LT(labelY, buttonY + pane->connectClientButton().get_height());
    EXPECT_LT(buttonY, labelY + pane->errorLabel().get_height());
    EXPECT_LT(labelX, buttonX);

    // With the unreadable file gone, the next connect writes a new one and clears the error.
    std::filesystem::remove(configFile);
    clickWidget(pane->connectClientButton());
    ASSERT_TRUE(runUntil([&] { return pane->clientConnectedShown(); }));
    EXPECT_EQ(pane->errorText(), "");
    // The note is about npx, so it is expected only on a machine that has it at this path.
    if (platform::ProcessRunner::isExecutableFile("/usr/bin/npx")) {
        EXPECT_TRUE(runUntil([&] { return !pane->clientNoteText().empty(); }));
        EXPECT_EQ(pane->clientNoteText(), views::ConnectedAgentsPane::kFirstStartNeedsNetwork);
    }
    if (oldCache.empty()) g_unsetenv("npm_config_cache");
    else g_setenv("npm_config_cache", oldCache.c_str(), true);
}
