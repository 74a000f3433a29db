/*
 * Talks to a running server over loopback sockets and checks what a client gets back: statuses,
 * headers, JSON-RPC answers and closed connections. After the exchange the tests ask the server
 * object which sessions it still lists, so a reply and its effect are checked together. One
 * fixture starts a server with the default options before each test; the other leaves the start to
 * the test, which first sets its own deadline, idle limit or cap. Tests that need odd timing or
 * thousands of peers drop down to raw sockets and poll.
 */
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/ServerTestClient.h"
#include "Support/LogCapture.h"

#include "Support/ProgramUnderTest.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

using namespace ombrel;
using namespace ombrel::test;
using nlohmann::json;

namespace {

class MCPServerSockets : public MCPServerFixture {
protected:
    void SetUp() override {
        MCPServerFixture::SetUp();
        startServer();
    }

    // Sends one JSON-RPC request with the token and returns the reply. A session is named through
    // `headers`, by its Mcp-Session-Id line, and not by reusing a connection.
    HttpReply call(const json& id, const std::string& method, const std::optional<json>& params = std::nullopt,
                   std::vector<std::string> headers = {}) {
        return exchange(httpPost(rpc(id, method, params), authorized(std::move(headers))));
    }
};

}  // namespace

TEST_F(MCPServerSockets, RequestsWithoutTheTokenAreUnauthorizedAndTheConnectionGoesOn) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
    struct Case {
        std::vector<std::string> headers;
        int status;
    };
    // The scheme's name is matched in any case, as HTTP has it.
    const std::vector<Case> cases = {
        {{host}, 401},
        {{host, "Authorization: Bearer" + token}, 401},
        {{host, "Authorization: Bearer " + token.substr(0, 63) + (token.back() == '0' ? "1" : "0")}, 401},
        {{host, "Authorization: Bearer "}, 401},
        {{host, "Authorization: " + token}, 401},
        {{host, "Authorization: Basic " + token}, 401},
        {{host, "Authorization: bearer " + token}, 200},
        {{host, "Authorization: BEARER " + token}, 200},
        {{host, "Authorization: Bearer  " + token}, 200},
        {{host, "Authorization: Bearer " + token}, 200},
    };
    // All ten requests go down one connection, the six refused ones first. The 200s after them
    // show that a 401 leaves the connection open and in step.
    const auto replies = onClient([&] {
        std::vector<std::optional<HttpReply>> all;
        TestConnection connection(port);
        for (const auto& c : cases) {
            connection.send(httpPost(rpc(1, "tools/list"), c.headers));
            all.push_back(connection.read());
        }
        return all;
    });
    // Checked before the loop, which uses the same index for `cases` and `replies`.
    ASSERT_EQ(replies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // An empty reply here means the connection ended early; the traced index tells after which
        // request.
        ASSERT_TRUE(replies[i]);
        EXPECT_EQ(replies[i]->status, cases[i].status);
        // The body is the same whether the header was missing, malformed or one digit off, so a
        // refusal does not tell which it was.
        if (cases[i].status == 401) {
            EXPECT_EQ(replies[i]->body, R"({"error":"unauthorized"})");
        }
    }
    // The last case carries a valid token, so its reply holds the real tool list.
    const auto tools = replies.back()->json()["result"]["tools"];
    ASSERT_EQ(tools.size(), 3u);
    // Published as an object's schema even when a tool registered none.
    EXPECT_EQ(tools[0]["inputSchema"], json::parse(R"({"type":"object"})"));
}

TEST_F(MCPServerSockets, OnlyLoopbackHostsAndOriginsAreServed) {
    const std::string bearer = "Authorization: Bearer " + token;
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        int status;
    };
    // A missing Host is refused, while a missing Origin is accepted, as clients other than
    // browsers send none. The last case has neither a loopback host nor a token and gets 403, not
    // 401: the host is judged before the token. A loopback origin may name another port than the
    // server's, here 6274.
    const Case cases[] = {
        {"loopback address", {"Host: 127.0.0.1:" + std::to_string(port), bearer}, 200},
        {"localhost", {"Host: localhost:" + std::to_string(port), bearer}, 200},
        {"IPv6 loopback", {"Host: [::1]:" + std::to_string(port), bearer}, 200},
        {"no host", {bearer}, 403},
        {"a site's name", {"Host: evil.example:" + std::to_string(port), bearer}, 403},
        {"a site's origin", {"Host: 127.0.0.1", "Origin: http://evil.example", bearer}, 403},
        {"an opaque origin", {"Host: 127.0.0.1", "Origin: null", bearer}, 403},
        {"a loopback origin", {"Host: 127.0.0.1", "Origin: http://localhost:6274", bearer}, 200},
        {"a site without the token", {"Host: evil.example"}, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(httpPost(rpc(1, "ping"), c.headers)).status, c.status);
    }
}

TEST_F(MCPServerSockets, MethodsAndDiscoveryItDoesNotServeAreRefusedWithoutTouchingTheSession) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
    // Opens the session that the refused requests below must leave alone. Its id travels in a
    // reply header and is sent back in several of the cases.
    const auto initialized = call(1, "initialize", json{{"clientInfo", {{"name", "Claude"}}}});
    ASSERT_EQ(initialized.status, 200);
    const std::string sessionId = initialized.headers.at("mcp-session-id");
    const std::string sessionHeader = "Mcp-Session-Id: " + sessionId;
    struct Case {
        std::string request;
        int status;
    };
    // The order of the checks shows in the statuses. PUT without a token gets 405, so the method
    // is judged before the token, and the discovery paths get 404 without one. DELETE is a served
    // method: without the token it gets 401, and with the token but no session id it gets 405.
    const Case cases[] = {
        {"GET /mcp HTTP/1.1\r\n" + host + "\r\nAuthorization: Bearer " + token + "\r\n" + sessionHeader + "\r\n\r\n", 405},
        {"GET /.well-known/oauth-protected-resource HTTP/1.1\r\n" + host + "\r\n\r\n", 404},
        {"GET /.well-known/oauth-authorization-server HTTP/1.1\r\n" + host + "\r\n" + sessionHeader + "\r\n\r\n", 404},
        {"PUT /mcp HTTP/1.1\r\n" + host + "\r\n\r\n", 405},
        {"DELETE /mcp HTTP/1.1\r\n" + host + "\r\nAuthorization: Bearer " + token + "\r\n\r\n", 405},
        {"DELETE /mcp HTTP/1.1\r\n" + host + "\r\n" + sessionHeader + "\r\n\r\n", 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto reply = exchange(c.request);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 405) {
            EXPECT_EQ(reply.header("allow"), "POST, DELETE");
        }
    }
    // The session still answers after all six refusals, among them a DELETE that named it but
    // lacked the token.
    const auto listed = call(2, "tools/list", std::nullopt, {sessionHeader});
    EXPECT_EQ(listed.status, 200);
    ASSERT_EQ(server->connectedSessions().size(), 1u);
    EXPECT_EQ(server->connectedSessions()[0].clientId, "Claude");

    // The client's own DELETE ends the session.
    EXPECT_EQ(exchange("DELETE /mcp HTTP/1.1\r\n" + host + "\r\nAuthorization: Bearer " + token + "\r\n" +
                       sessionHeader + "\r\n\r\n")
                  .status,
              204);
    // An ended session's id is not revived by using it again: the request gets 404 and must start
    // over with initialize.
    EXPECT_EQ(call(3, "tools/list", std::nullopt, {sessionHeader}).status, 404);
}

TEST_F(MCPServerSockets, JsonRpcAnswersFollowTheProtocol) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string answer;  // the whole JSON-RPC answer; empty for none
    };
    // The batch has four members and three answers: ping 3 gets a result, the notification
    // nothing, "b" an unknown-method error, and 42, which is no request object, an error with a
    // null id. A tool that fails or does not exist still yields a JSON-RPC result, with isError
    // true; a call without a name is a protocol error, -32602. Arguments of the wrong type reach
    // the tool as an empty object, so echo returns "{}".
    const Case cases[] = {
        {"ping", rpc(1, "ping"), 200, R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {"a method that returns nothing", rpc("a", "notifications/initialized"), 200,
         R"({"jsonrpc":"2.0","id":"a","result":{}})"},
        {"a notification", rpc(nullptr, "notifications/initialized"), 202, ""},
        {"an unknown method", rpc(2, "no/such"), 200,
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Unknown method: no/such"}})"},
        {"unreadable JSON", "{", 200, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"JSON parse error"}})"},
        // A batch is answered message by message, in its order; its notifications get nothing.
        {"a batch", "[" + rpc(3, "ping") + "," + rpc(nullptr, "notifications/initialized") + "," + rpc("b", "no/such") +
                        ",42]",
         200,
         R"([{"jsonrpc":"2.0","id":3,"result":{}},)"
         R"({"jsonrpc":"2.0","id":"b","error":{"code":-32601,"message":"Unknown method: no/such"}},)"
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}}])"},
        {"a batch of notifications", "[" + rpc(nullptr, "notifications/initialized") + "]", 202, ""},
        {"an empty batch", "[]", 200,
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
        {"an initialize inside a batch", "[" + rpc(10, "initialize") + "]", 200,
         R"([{"jsonrpc":"2.0","id":10,"error":{"code":-32600,"message":"initialize cannot be part of a batch"}}])"},
        {"a call without a name", rpc(4, "tools/call", json::object()), 200,
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"tools/call requires 'name'"}})"},
        {"a tool's result", rpc(5, "tools/call", json{{"name", "echo"}, {"arguments", {{"b", 1}, {"a", "x/y"}}}}), 200,
         R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"{\"a\":\"x\\\/y\",\"b\":1}"}],"isError":false}})"},
        {"a tool that returns nothing", rpc(6, "tools/call", json{{"name", "nothing"}}), 200,
         R"({"jsonrpc":"2.0","id":6,"result":{"content":[{"type":"text","text":"null"}],"isError":false}})"},
        {"a tool's failure", rpc(7, "tools/call", json{{"name", "fail"}}), 200,
         R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"No such topic"}],"isError":true}})"},
        {"an unknown tool", rpc(8, "tools/call", json{{"name", "nope"}, {"arguments", json::array()}}), 200,
         R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"Unknown tool: nope"}],"isError":true}})"},
        {"arguments that are not an object", rpc(9, "tools/call", json{{"name", "echo"}, {"arguments", "x"}}), 200,
         R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"{}"}],"isError":false}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = exchange(httpPost(c.body, authorized()));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("content-type"), "application/json");
        // Notifications get 202 with no body. The length is still announced as 0, so a client on a
        // kept connection knows where the reply ends.
        if (c.answer.empty()) {
            EXPECT_EQ(reply.header("content-length"), "0");
            EXPECT_EQ(reply.reason, "Accepted");
        } else {
            // Both sides are parsed, so spacing and member order do not count. A tool's text is
            // JSON inside a string, though, and is compared character by character: its keys come
            // sorted and its slash escaped.
            EXPECT_EQ(reply.json(), json::parse(c.answer)) << reply.body;
        }
    }
}

TEST_F(MCPServerSockets, InitializeNamesTheServerAndTheSession) {
    const auto reply = call(1, "initialize",
                            json{{"protocolVersion", "2025-06-18"}, {"clientInfo", {{"name", "Claude"}, {"version", "1"}}}});
    ASSERT_EQ(reply.status, 200);
    const auto result = reply.json()["result"];
    // The client asked for 2025-06-18; the server answers with the version it speaks itself and
    // does not echo the request.
    EXPECT_EQ(result["protocolVersion"], "2024-11-05");
    EXPECT_EQ(result["serverInfo"]["name"], "ombrel");
    EXPECT_EQ(result["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
    // The workspace guide, its sections in order.
    const std::string guide = result["instructions"].get<std::string>();
    EXPECT_TRUE(guide.starts_with("# Ombrel — the user's mindmap browser\n"));
    // Each search starts where the last section was found, so a heading out of order counts as
    // missing. When one is missing, `at` stays put and the later headings are still checked.
    std::size_t at = 0;
    for (const char* section : {"## Mental model", "## Tool surface", "## When to use Ombrel", "## What to build",
                                "## Sharing", "## When Ombrel isn't there"}) {
        const std::size_t found = guide.find(section, at);
        EXPECT_NE(found, std::string::npos) << section;
        at = found == std::string::npos ? at : found;
    }
    // The length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(reply.header("mcp-session-id").size(), 36u);
}

// A client spreads its requests over several connections: the session id it was given
// names its session on every one of them.
TEST_F(MCPServerSockets, TheSessionIdKeysTheSessionAcrossConnections) {
    const auto initialized = call(1, "initialize", json{{"clientInfo", {{"name", "Claude"}}}});
    const std::string sessionHeader = "Mcp-Session-Id: " + initialized.headers.at("mcp-session-id");
    EXPECT_EQ(call(2, "tools/call", json{{"name", "echo"}}, {sessionHeader}).status, 200);
    EXPECT_EQ(call(3, "ping", std::nullopt, {sessionHeader}).status, 200);
    // Three requests with one id leave one session, still under the name given at initialize.
    const auto sessions = server->connectedSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].clientId, "Claude");

    // An id the server did not hand out is refused with 404, and no session is made for it.
    const auto unknown = call(4, "ping", std::nullopt, {"Mcp-Session-Id: 00000000-0000-0000-0000-000000000000"});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(server->connectedSessions().size(), 1u);
}

TEST_F(MCPServerSockets, TheApplicationsOwnNameIsNeverAnOutsideClients) {
    struct Case {
        const char* name;
        std::optional<json> params;
        std::vector<std::string> headers;
        std::string clientId;
    };
    // The name is compared without regard to case or surrounding spaces, so " ombrel " is marked
    // as external too. It makes no difference whether it came in clientInfo or in the header.
    // Empty names in both places fall back to "unknown".
    const Case cases[] = {
        {"declared in initialize", json{{"clientInfo", {{"name", "Ombrel"}}}}, {}, "Ombrel (external)"},
        {"declared in another case", json{{"clientInfo", {{"name", " ombrel "}}}}, {}, "Ombrel (external)"},
        {"sent as a header", std::nullopt, {"x-mcp-client: Ombrel"}, "Ombrel (external)"},
        {"another name in a header", std::nullopt, {"x-mcp-client: Cursor"}, "Cursor"},
        {"an empty name", json{{"clientInfo", {{"name", ""}}}}, {"x-mcp-client: "}, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one server, so the sessions of the round before are removed under the
        // three names a case can leave behind. Otherwise the count of one below would fail from
        // the second round on.
        server->disconnectClient("Ombrel (external)");
        server->disconnectClient("Cursor");
        server->disconnectClient("unknown");
        ASSERT_EQ(call(1, "initialize", c.params, c.headers).status, 200);
        const auto sessions = server->connectedSessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].clientId, c.clientId);
    }
    // A name sent with a wrong token names nothing.
    server->disconnectClient("unknown");
    // The name is sent both ways, in the body and in the header, so neither may be taken up before
    // the token is checked. With "unknown" disconnected just above, the session list has to be
    // empty.
    const auto refused = exchange(httpPost(rpc(1, "initialize", json{{"clientInfo", {{"name", "Sneaky"}}}}),
                                           {"Host: 127.0.0.1", "x-mcp-client: Sneaky", "Authorization: Bearer x"}));
    EXPECT_EQ(refused.status, 401);
    EXPECT_TRUE(server->connectedSessions().empty());
}

TEST_F(MCPServerSockets, PipelinedRequestsBeforeAHalfCloseAreAllAnswered) {
    const auto answers = onClient([&] {
        TestConnection connection(port);
        // Three whole requests leave in one send, so the server has to find where each ends and
        // keep the rest for the next.
        connection.send(httpPost(rpc(1, "ping"), authorized()) + httpPost(rpc(2, "tools/list"), authorized()) +
                        httpPost(rpc(3, "tools/call", json{{"name", "echo"}}), authorized()));
        // Ends the client's sending side alone. The server sees the end of input while answers are
        // still owed and has to write them before it closes.
        connection.finishSending();
        // The loop reads until the server closes, so a lost, repeated or misplaced answer changes
        // the list compared below.
        std::vector<json> ids;
        while (auto reply = connection.read()) ids.push_back(reply->json()["id"]);
        return ids;
    });
    EXPECT_EQ(answers, (std::vector<json>{1, 2, 3}));
}

TEST_F(MCPServerSockets, ARequestSplitOverPacketsIsAnsweredOnceAllOfItArrived) {
    const std::string request = httpPost(rpc(1, "ping"), authorized());
    // Adding 4 steps over the blank line itself, so the first piece holds the complete head and
    // the body starts at this offset.
    const std::size_t head = request.find("\r\n\r\n") + 4;
    const auto reply = onClient([&] {
        TestConnection connection(port);
        // Sent as the head, then five bytes of the body, then the rest. The server must go by
        // Content-Length: neither a finished head nor the first bytes of the body make a request.
        connection.send(request.substr(0, head));
        connection.send(request.substr(head, 5));
        connection.send(request.substr(head + 5));
        return connection.read();
    });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json()["id"], 1);
}

TEST_F(MCPServerSockets, OversizedAndUnreadableRequestsCloseTheConnection) {
    const std::string host = "Host: 127.0.0.1\r\n";
    // An announced body past the cap is refused before a byte of it is read.
    const auto tooLarge = onClient([&] {
        TestConnection connection(port);
        // 8388609 is 8 * 1024 * 1024 + 1, one byte past the cap. Only 4096 bytes of that body are
        // sent, so a server that waited for the whole would not reply at all.
        connection.send("POST /mcp HTTP/1.1\r\n" + host + "Content-Length: 8388609\r\n\r\n" + std::string(4096, 'x'));
        auto reply = connection.read();
        // The reply is read first and the close awaited after it: the refusal has to reach the
        // client before the connection ends.
        return std::make_pair(reply, connection.closesWithoutMore());
    });
    ASSERT_TRUE(tooLarge.first);
    EXPECT_EQ(tooLarge.first->status, 413);
    EXPECT_TRUE(tooLarge.second);

    // The first head runs to over 20 KiB with no blank line, so the server has to give up on its
    // size and cannot wait for its end. The second is complete but is not valid UTF-8: 0xC3 opens
    // a two-byte sequence and 0x28 cannot continue it.
    const std::vector<std::string> unreadable = {
        "POST /mcp HTTP/1.1\r\n" + host + "X-Filler: " + std::string(20 * 1024, 'a'),
        "POST /mcp HTTP/1.1\r\n" + host + "X-Name: \xc3\x28\r\n\r\n",
    };
    for (const auto& bytes : unreadable) {
        EXPECT_TRUE(onClient([&] {
            TestConnection connection(port);
            connection.send(bytes);
            return connection.closesWithoutMore();
        }));
    }
}

TEST_F(MCPServerSockets, AFullSizedBodyIsStillServed) {
    // The 200 bytes left out make room for the ping in front, so the body stays just under the 8
    // MiB cap. Trailing spaces are legal in JSON and leave the message unchanged.
    const std::string padding(8 * 1024 * 1024 - 200, ' ');
    const auto reply = exchange(httpPost(rpc(1, "ping") + padding, authorized()));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["id"], 1);
}

TEST_F(MCPServerSockets, DisconnectingAClientClosesItsConnectionsAndSessions) {
    // This connection goes out of scope when the lambda returns; the session id is all that is
    // carried on.
    const auto outcome = onClient([&] {
        TestConnection connection(port);
        connection.send(httpPost(rpc(1, "initialize", json{{"clientInfo", {{"name", "Claude"}}}}), authorized()));
        auto initialized = connection.read();
        std::string sessionId = initialized ? initialized->header("mcp-session-id") : "";
        connection.send(httpPost(rpc(2, "ping"), authorized({"Mcp-Session-Id: " + sessionId})));
        connection.read();
        return sessionId;
    });
    // The session outlives the connection it was made on.
    ASSERT_EQ(server->connectedSessions().size(), 1u);
    // A connection kept open by the client.
    auto open = std::make_shared<TestConnection>(port);
    // The ping names the session, which ties this second connection to the client "Claude". That
    // tie is what lets the disconnect below find the connection.
    const auto kept = onClient([&] {
        open->send(httpPost(rpc(3, "ping"), authorized({"Mcp-Session-Id: " + outcome})));
        return open->read();
    });
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->status, 200);

    // Three things have to follow: the session leaves the list, the open connection is closed from
    // the server's side, and the old id is no longer accepted.
    server->disconnectClient("Claude");
    EXPECT_TRUE(server->connectedSessions().empty());
    EXPECT_TRUE(onClient([&] { return open->closesWithoutMore(); }));
    EXPECT_EQ(call(4, "ping", std::nullopt, {"Mcp-Session-Id: " + outcome}).status, 404);

    // It comes back as a new session.
    const auto again = call(5, "initialize", json{{"clientInfo", {{"name", "Claude"}}}});
    EXPECT_NE(again.header("mcp-session-id"), outcome);
    ASSERT_EQ(server->connectedSessions().size(), 1u);
    EXPECT_EQ(server->connectedSessions()[0].clientId, "Claude");
}

TEST_F(MCPServerSockets, APromptWaitingOnASessionThatEndsIsRefusedOnce) {
    // A gated tool behind a prompt the user never answers: the client's call waits on it.
    MCPPermissionPromptCoordinator prompts;
    // With the threshold at `all`, a tool of standard sensitivity asks for permission too, so the
    // call below is sure to wait.
    auto gated = std::make_shared<MCPToolRegistry>(nullptr, &prompts, [] { return MCPPromptThreshold::all; });
    MCPProtocolHandlers::registerIn(*gated);
    gated->registerTool({"rename", MCPPermissionBucket::perTool, MCPToolSensitivity::standard, "Renames"},
                        [](std::optional<json>, std::shared_ptr<MCPSession>) -> platform::Task<std::optional<json>> {
                            co_return json{{"renamed", true}};
                        });
    // Finds a port by holding one and letting it go just before the second server starts; the
    // fixture's own server keeps running on `port`.
    HeldLoopbackPort free;
    const int gatedPort = free.port();
    free.release();
    // Shares the fixture's `auth`, so the same token opens both servers.
    MCPServer server2(gated, auth, {gatedPort});
    // The start returns an error text; an empty one means the server is listening.
    ASSERT_EQ(startOnMain(scheduler, server2), "");
    const std::string host = "Host: 127.0.0.1:" + std::to_string(gatedPort);
    const std::string bearer = "Authorization: Bearer " + token;

    struct Ending {
        const char* name;
        std::function<void(const std::string& sessionId)> end;
    };
    // Stopping the server has to come last: the endings share `server2`, and nothing starts it
    // again.
    const Ending endings[] = {
        {"the client is disconnected", [&](const std::string&) { server2.disconnectClient("Claude"); }},
        {"the client ends its session", [&](const std::string& sessionId) {
             // The DELETE needs a connection of its own, as the first one is taken up by the call
             // that waits for the prompt.
             EXPECT_EQ(onClient([&] {
                           TestConnection other(gatedPort);
                           other.send("DELETE /mcp HTTP/1.1\r\n" + host + "\r\n" + bearer +
                                      "\r\nMcp-Session-Id: " + sessionId + "\r\n\r\n");
                           return other.read();
                       })->status,
                       204);
         }},
        {"the server stops", [&](const std::string&) { server2.stop(); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        // Written by the client thread and read by the main one, hence atomic. The session id is a
        // string and needs the mutex for the same reason.
        std::atomic<bool> done{false};
        std::string sessionId;
        std::mutex sessionMutex;
        // The client runs on its own thread because its read blocks until the prompt is dealt
        // with, while the main thread has to keep running the scheduler for the server to get
        // anywhere.
        auto client = platform::startThread("mcp-test-client", [&] {
            TestConnection connection(gatedPort);
            connection.send(httpPost(rpc(1, "initialize", json{{"clientInfo", {{"name", "Claude"}}}}), {host, bearer}));
            const auto initialized = connection.read();
            {
                std::lock_guard guard(sessionMutex);
                sessionId = initialized ? initialized->header("mcp-session-id") : "";
            }
            connection.send(httpPost(rpc(2, "tools/call", json{{"name", "rename"}, {"arguments", json::object()}}),
                                     {host, bearer, "Mcp-Session-Id: " + (initialized ? initialized->header("mcp-session-id") : "")}));
            connection.read();  // the refusal, or the close
            done = true;
            // An empty task gives the main loop a reason to run once more and look at `done`.
            scheduler.post([] {});
        });
        // `done` is watched as well, so a call that comes back without a prompt fails the next
        // check and does not leave the wait hanging.
        runMainUntil(scheduler, [&] { return prompts.pendingPrompts().size() == 1 || done.load(); });
        ASSERT_EQ(prompts.pendingPrompts().size(), 1u);
        // Kept now, because the prompt is gone from the list by the time its late answer is given.
        const Uuid promptId = prompts.pendingPrompts().front().id;
        std::string id;
        {
            std::lock_guard guard(sessionMutex);
            id = sessionId;
        }
        ending.end(id);
        runMainUntil(scheduler, [&] { return prompts.pendingPrompts().empty(); });
        EXPECT_TRUE(prompts.pendingPrompts().empty()) << "no prompt waits on a session that has gone";
        // An answer given after that finds no prompt.
        prompts.resolve(promptId, MCPPermissionDecision::alwaysAllow);
        // The call that waited is answered (a refusal) or its connection closed.
        runMainUntil(scheduler, [&] { return done.load(); });
        // The thread works on variables of this round by reference, so it has to finish before
        // they go out of scope.
        client.join();
    }
}

// Candidates are tried in the order given. The first port is held by `taken` throughout, so the
// server has to move on to the second; with the held port as its sole candidate it fails and lists
// what it tried.
TEST_F(MCPServerSockets, TheFirstFreeCandidatePortIsTaken) {
    HeldLoopbackPort taken;
    HeldLoopbackPort free;
    const int freePort = free.port();
    free.release();
    MCPServer fallback(registry, auth, {taken.port(), freePort});
    ASSERT_EQ(startOnMain(scheduler, fallback), "");
    EXPECT_EQ(fallback.boundPort(), freePort);

    MCPServer none(registry, auth, {taken.port()});
    EXPECT_EQ(startOnMain(scheduler, none), "No free port in [" + std::to_string(taken.port()) + "]");
    fallback.stop();
}

// Only 127.0.0.1 listens: the machine's other addresses refuse the connection.
TEST_F(MCPServerSockets, NoOtherAddressOfTheMachineListens) {
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaces), 0);
    std::vector<in_addr> others;
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before the
        // family. Addresses other than IPv4 are passed over.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) != 127) others.push_back(address);
    }
    ::freeifaddrs(interfaces);
    if (others.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    for (const auto& address : others) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(port));
        target.sin_addr = address;
        // The port is the one the server listens on; the address is all that differs from a
        // connection that works.
        EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
        ::close(fd);
    }
    // Shows that the server was up all along, so the refusals above were not those of a stopped
    // one.
    EXPECT_EQ(exchange(httpPost(rpc(1, "ping"), authorized())).status, 200);
}

TEST_F(MCPServerSockets, EveryRequestLeavesATimingLineInTheDetailLog) {
    LogCapture log;
    // No initialize came first, so the name in the log line has to come from the header of this
    // request.
    call(1, "tools/call", json{{"name", "echo"}}, {"x-mcp-client: cursor"});
    // The text stops at the bar because the timings after it differ from run to run.
    EXPECT_TRUE(log.contains("MCP[cursor] tools/call name=echo | ")) << testing::PrintToString(log.lines());
}

namespace {

// Starts no server of its own: each test calls startServer with the limits it is about.
class MCPServerIdle : public MCPServerFixture {};

/// The server's ends of the connections to `port`, as the kernel lists them: those it
/// accepted (each costs it a file descriptor) and those waiting in its listen queue.
struct ServerSideConnections {
    int accepted = 0;
    int queued = 0;
};

// Counts by reading the kernel's table of IPv4 sockets, so it sees connections the server itself
// does not know of yet.
ServerSideConnections serverSideConnections(int port) {
    ServerSideConnections found;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    char wanted[8];
    // The table writes ports as four upper-case hex digits after a colon: 8080 becomes ":1F90".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // State 01 is an established connection, which leaves out the listening socket. Both ends
        // of a loopback connection are in the table; matching the local column keeps the server's
        // end, as the client's has this port in the remote one.
        if (!local.ends_with(wanted) || state != "01") continue;
        // A connection the server has not accepted yet has no file of its own.
        if (inode == "0") ++found.queued;
        else ++found.accepted;
    }
    return found;
}

/// A connection opened and left silent.
int silentConnection(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

}  // namespace

// A peer that sends a byte now and then never finishes its request, and one that sends
// request after request without the token never shows it: each is let go at the
// deadline, not held for as long as it keeps sending.
TEST_F(MCPServerIdle, APeerThatNeverGetsAnywhereIsCutOffAtTheDeadline) {
    MCPServerOptions options;
    // Short enough that the byte-wise sender has sent only a few bytes of its request when it runs
    // out.
    options.requestDeadlineSeconds = 0.5;
    startServer(options);
    const std::string authorizedPing = httpPost(rpc(1, "ping"), authorized());
    const std::string refusedPing = httpPost(rpc(1, "ping"), {"Host: 127.0.0.1:" + std::to_string(port)});
    struct Sender {
        const char* name;
        std::function<void(int fd, std::size_t round)> send;
    };
    // The first sender picks the byte at `round` modulo the request's length, so it moves through
    // the request one byte per round. MSG_NOSIGNAL turns a send on a closed connection into an
    // error; otherwise SIGPIPE would end the test program.
    const Sender senders[] = {
        {"a byte at a time",
         [&](int fd, std::size_t round) {
             ::send(fd, authorizedPing.data() + round % authorizedPing.size(), 1, MSG_NOSIGNAL);
         }},
        {"whole requests without the token",
         [&](int fd, std::size_t) { ::send(fd, refusedPing.data(), refusedPing.size(), MSG_NOSIGNAL); }},
    };
    for (const auto& sender : senders) {
        SCOPED_TRACE(sender.name);
        const bool cutOff = onClient([&] {
            const int fd = silentConnection(port);
            // Up to a minute of sending, something every tenth of a second.
            for (std::size_t round = 0; round < 600; ++round) {
                sender.send(fd, round);
                // Answers are read and dropped until a tenth of a second passes quietly; the
                // end of the connection ends the wait.
                pollfd watch{fd, POLLIN, 0};
                char chunk[4096];
                // Zero means 100 ms without anything to read, which ends the round and sets the
                // pace: 600 rounds come to about a minute.
                while (::poll(&watch, 1, 100) > 0) {
                    // Zero is an orderly close and a negative result a reset. Either one means the
                    // server has let the peer go.
                    if (::recv(fd, chunk, sizeof chunk, 0) <= 0) {
                        ::close(fd);
                        return true;
                    }
                }
            }
            ::close(fd);
            // Reached when the server was still holding the connection after all 600 rounds.
            return false;
        });
        EXPECT_TRUE(cutOff);
    }
}

// Strangers (connections that have shown no token) are held to a few at a time: a
// thousand of them cost the browser that many file descriptors, the rest wait in the
// listen queue; once they go, a client with the token is served again.
TEST_F(MCPServerIdle, ConnectionsWithoutTheTokenAreCapped) {
    MCPServerOptions options;
    options.maxUntrustedConnections = 4;
    // Long enough that the deadline does not drop a stranger while they are being counted; the cap
    // alone is at work.
    options.requestDeadlineSeconds = 120;
    startServer(options);
    std::vector<int> strangers;
    for (int i = 0; i < 10; ++i) strangers.push_back(silentConnection(port));
    ServerSideConnections seen;
    ASSERT_TRUE(waitFor(
        [&] {
            seen = serverSideConnections(port);
            // Ten accepted ends the wait too: a server without the cap then fails the checks below
            // at once and does not use up the whole waiting time.
            return seen.accepted == 10 || (seen.accepted == 4 && seen.queued == 6);
        },
        kProgramWaitSeconds));
    // Of ten strangers four fill the cap, and the other six stay in the listen queue.
    EXPECT_EQ(seen.accepted, 4);
    EXPECT_EQ(seen.queued, 6);
    for (const int fd : strangers) ::close(fd);
    // The closed strangers have to give their places back, and those still queued have to be
    // cleared, before this request can be served.
    EXPECT_EQ(exchange(httpPost(rpc(1, "ping"), authorized())).status, 200);
}

// A burst of clients with the token, all at once, is answered whole: the listen queue
// holds what the server has not accepted yet.
TEST_F(MCPServerIdle, ABurstOfClientsIsAllAnswered) {
    startServer();
    const std::string request = httpPost(rpc(1, "ping"), authorized());
    constexpr int kClients = 2000;
    const int answered = onClient([&] {
        // A client moves through three states: connecting, with `sent` false; waiting for its
        // answer, with `sent` true; and `done`, whether it was answered or failed.
        struct Client {
            int fd = -1;
            bool sent = false;
            std::string received;
            bool done = false;
        };
        std::vector<Client> clients(kClients);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (auto& client : clients) {
            // Non-blocking, so connect returns at once and all 2000 attempts are under way
            // together. Their outcome is read later, from SO_ERROR.
            client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        int finished = 0;
        int answers = 0;
        // Each round waits for any socket to move; a whole minute of nothing ends it.
        while (finished < kClients) {
            // Built anew each round from the clients not yet done. As those are skipped, positions
            // in `watch` and `clients` drift apart, and `index` leads back from one to the other.
            std::vector<pollfd> watch;
            std::vector<std::size_t> index;
            for (std::size_t i = 0; i < clients.size(); ++i) {
                if (clients[i].done) continue;
                // A pending connect reports its end as writable; after the request has gone out,
                // only the answer is of interest.
                watch.push_back({clients[i].fd, static_cast<short>(clients[i].sent ? POLLIN : POLLOUT), 0});
                index.push_back(i);
            }
            if (::poll(watch.data(), watch.size(), 60000) <= 0) break;
            for (std::size_t w = 0; w < watch.size(); ++w) {
                if (!watch[w].revents) continue;
                Client& client = clients[index[w]];
                if (!client.sent) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    // SO_ERROR is 0 once the connect has succeeded. A request that does not go out
                    // whole counts as a failure, with no second try.
                    client.sent = error == 0 && ::send(client.fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                                                    static_cast<ssize_t>(request.size());
                    // Counts as finished but not as answered, so the loop can end while the final
                    // comparison still fails.
                    if (!client.sent) client.done = true, ++finished;
                    continue;
                }
                char chunk[4096];
                const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
                if (n > 0) client.received.append(chunk, static_cast<std::size_t>(n));
                // The head's blank line has arrived and the text ends in a brace, as the JSON body
                // of a ping's answer does.
                const bool whole = client.received.find("\r\n\r\n") != std::string::npos &&
                                   client.received.ends_with("}");
                if (whole) ++answers;
                // A close or a real error ends this client too. EAGAIN only means that nothing was
                // there to read, so the client stays for the next round.
                if (whole || n == 0 || (n < 0 && errno != EAGAIN)) client.done = true, ++finished;
            }
        }
        for (auto& client : clients) ::close(client.fd);
        return answers;
    });
    // One client refused, reset or left waiting makes the count fall short.
    EXPECT_EQ(answered, kClients);
}

TEST_F(MCPServerIdle, APeerThatSendsNothingIsDropped) {
    MCPServerOptions options;
    options.idleTimeoutSeconds = 0.05;
    startServer(options);
    // One peer stays silent from the start; the other sends a head without its blank line and then
    // stops. The idle limit has to end both, before a request and in the middle of one.
    const std::vector<std::string> starts = {"", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"};
    for (const auto& start : starts) {
        EXPECT_TRUE(onClient([&] {
            TestConnection connection(port);
            if (!start.empty()) connection.send(start);
            return connection.closesWithoutMore();
        }));
    }
}
