/*
 * Runs a real MCPServer inside a test. SetUp builds the stores and the tool registry, startServer
 * puts the server on a free loopback port and fetches its token, and exchange talks to it from a
 * second thread while the main thread keeps the scheduler going. Call startServer before exchange
 * or authorized, since both use the port and authorized also uses the token.
 */
#include "MCP/ServerTestClient.h"

namespace ombrel::test {

std::string startOnMain(platform::ManualScheduler& scheduler, MCPServer& server) {
    // The server is passed as a parameter because parameters are kept in the coroutine's frame,
    // while captures would live in the lambda object.
    auto starting = [](MCPServer& target) -> platform::Task<bool> {
        co_await target.start();
        co_return true;
    };
    return awaitTask(scheduler, starting(server)).errorText();
}

void MCPServerFixture::SetUp() {
    MainSchedulerTest::SetUp();
    platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
    secrets = std::make_shared<platform::EncryptedFileSecretStore>(dir / "secrets.bin", dir / "secrets.key");
    auth = std::make_shared<MCPAuth>(defaults, secrets);
    registry = std::make_shared<MCPToolRegistry>();
    MCPProtocolHandlers::registerIn(*registry);
    using Params = std::optional<nlohmann::json>;
    using Result = platform::Task<std::optional<nlohmann::json>>;
    registry->registerTool({"echo", MCPPermissionBucket::silent, MCPToolSensitivity::standard, "Returns its arguments"},
                           [](Params params, std::shared_ptr<MCPSession>) -> Result {
                               co_return params.value_or(nlohmann::json::object());
                           });
    registry->registerTool({"fail", MCPPermissionBucket::silent, MCPToolSensitivity::standard, "Fails"},
                           [](Params, std::shared_ptr<MCPSession>) -> Result {
                               throw MCPDispatchError(MCPErrorCode::notFound, "No such topic");
                               // Not reached, but it makes the lambda a coroutine, so the throw
                               // happens inside the task's body and not in a plain call.
                               co_return std::nullopt;
                           });
    registry->registerTool({"nothing", MCPPermissionBucket::silent, MCPToolSensitivity::standard, "Returns nothing"},
                           [](Params, std::shared_ptr<MCPSession>) -> Result { co_return std::nullopt; });
}

void MCPServerFixture::TearDown() {
    // The server goes before the folder overrides are lifted, so it does not run on with the real
    // folders. It is null in a test that did not start one.
    if (server) server->stop();
    server.reset();
    platform::DataFolders::overrideForTesting({}, {});
    MainSchedulerTest::TearDown();
}

void MCPServerFixture::startServer(MCPServerOptions options) {
    HeldLoopbackPort free;
    port = free.port();
    // The port has to be let go before the server can bind it.
    free.release();
    server = std::make_unique<MCPServer>(registry, auth, std::vector<int>{port}, options);
    ASSERT_EQ(startOnMain(scheduler, *server), "");
    ASSERT_TRUE(server->isListening());
    token = auth->ensureToken();
}

HttpReply MCPServerFixture::exchange(const std::string& request) {
    auto reply = onClient([&] {
        TestConnection connection(port);
        connection.send(request);
        return connection.read();
    });
    // A missing answer is recorded as a failure, and the caller goes on with an empty reply.
    EXPECT_TRUE(reply) << "no answer";
    return reply.value_or(HttpReply{});
}

std::vector<std::string> MCPServerFixture::authorized(std::vector<std::string> more) const {
    std::vector<std::string> headers{"Host: 127.0.0.1:" + std::to_string(port), "Authorization: Bearer " + token};
    headers.insert(headers.end(), more.begin(), more.end());
    return headers;
}

}  // namespace ombrel::test
