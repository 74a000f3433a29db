/*
 * Runs the delegate's real MCP server on loopback ports and checks when it starts, which port it
 * takes, what it announces and what it leaves behind after a stop. A start completes through work
 * posted to the main scheduler, so the tests wait for a post and then run the scheduler before
 * they look at the delegate. Secrets and data folders are redirected into the test's temporary
 * folder for the length of each test. Two further tests follow a notification click to its page or
 * window and the request to open the agents settings.
 */
#include "App/AppDelegateTestSupport.h"
#include "App/AppNotifications.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "Platform/DataFolders.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Services/WebNotificationService.h"
#include "Support/HeldLoopbackPort.h"
#include "ViewModels/BrowserViewModel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ombrel;
using namespace ombrel::app;

namespace {

using HeldPort = ombrel::test::HeldLoopbackPort;

// Keeps the arguments of each activation instead of acting on them, so a test can tell both how
// often a click arrived and for which page.
class RecordingViewModel final : public BrowserViewModel {
public:
    void activateWebNotificationOrigin(const Uuid& webViewId, const std::string& notificationId) override {
        activated.emplace_back(webViewId, notificationId);
    }
    std::vector<std::pair<Uuid, std::string>> activated;
};

class AppDelegateServices : public test::AppDelegateTest {
protected:
    // The redirections are in place before any test body calls launch, so whatever the launch
    // reads or writes goes to the temporary folder.
    void SetUp() override {
        test::AppDelegateTest::SetUp();
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        platform::SecretStore::setSharedForTesting(secretStore);
    }
    void TearDown() override {
        // The base goes first: it destroys the delegate and drains the scheduler, and that last
        // work must still find the test's secret store and folders rather than the shared ones.
        test::AppDelegateTest::TearDown();
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::DataFolders::overrideForTesting({}, {});
    }
    // Base class members are constructed before this one, so dir already exists when the two paths
    // are built from it.
    std::shared_ptr<platform::EncryptedFileSecretStore> secretStore =
        std::make_shared<platform::EncryptedFileSecretStore>(dir / "secrets.bin", dir / "secrets.key");
    // Tries the ports in the given order and returns once the first posted work has run. A failed
    // wait ends only this helper, not the calling test, so callers still assert on the delegate
    // before they dereference its server or registry.
    void startWith(std::vector<int> ports) {
        delegate->mcpPortCandidates = std::move(ports);
        settings->mcpServerEnabled = true;
        delegate->startMCPServerIfEnabled();
        ASSERT_TRUE(scheduler.waitForPosted());
        scheduler.runUntilIdle();
    }
    // Lives in the fixture, so it is observing before any test can start a server.
    test::NotificationRecorder serverPosts{{notifications::ombrelMCPServerDidStart, notifications::ombrelMCPServerDidStop}};
};

}  // namespace

TEST_F(AppDelegateServices, StartsOnTheFirstFreePortAnnouncesItAndStops) {
    launch();
    // One port stays held for the whole test and the other is released just before the start. With
    // candidates {taken, free} the server has to step over the first and bind the second.
    HeldPort taken;
    HeldPort free;
    const int freePort = free.port();
    free.release();
    startWith({taken.port(), freePort});

    ASSERT_TRUE(delegate->mcpServer);
    EXPECT_TRUE(delegate->mcpAuth);
    ASSERT_TRUE(delegate->mcpRegistry);
    EXPECT_EQ(delegate->mcpServer->boundPort(), freePort);
    EXPECT_TRUE(log.contains("MCP: server started on 127.0.0.1:" + std::to_string(freePort)));
    EXPECT_EQ(serverPosts.count(notifications::ombrelMCPServerDidStart), 1u);
    EXPECT_EQ(delegate->mcpRegistry->permissionStore()->topLevelKey, "ombrel.mcp.permissions");
    EXPECT_TRUE(delegate->mcpRegistry->hasHandler("initialize"));
    // Changed after the start on purpose: the registry must report the new threshold, so it cannot
    // have kept the value it saw when it was created.
    settings->mcpPromptThreshold = MCPPromptThreshold::all;
    EXPECT_EQ(delegate->mcpRegistry->promptThreshold(), MCPPromptThreshold::all);

    // A second start while one runs does nothing.
    delegate->startMCPServerIfEnabled();
    EXPECT_EQ(serverPosts.posts.size(), 1u);

    // A second handle to the server, so that its listening state can still be asked after the
    // delegate has dropped its own.
    auto server = delegate->mcpServer;
    delegate->applicationWillTerminate();
    EXPECT_FALSE(delegate->mcpServer);
    EXPECT_FALSE(delegate->mcpRegistry);
    EXPECT_FALSE(server->isListening());
    EXPECT_TRUE(log.contains("MCP: server stopped"));
    EXPECT_EQ(serverPosts.count(notifications::ombrelMCPServerDidStop), 1u);

    // Stopping again finds nothing.
    log.clear();
    delegate->stopMCPServer();
    // Two posts in total, one start and one stop; the repeated stop adds neither a post nor a log
    // line.
    EXPECT_EQ(serverPosts.posts.size(), 2u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AppDelegateServices, TheServerIsOffUntilTheSettingTurnsItOn) {
    EXPECT_FALSE(settings->mcpServerEnabled.get());
    launch();
    scheduler.runUntilIdle();
    EXPECT_FALSE(delegate->mcpServer);
    EXPECT_FALSE(delegate->isMCPServerStarting());
    EXPECT_TRUE(log.contains("MCP: disabled in settings; not starting server"));
}

TEST_F(AppDelegateServices, AllPortsTakenLogsTheServersMessageAndStoresNothing) {
    launch();
    // Both holders live until the end of the test, so neither port can become free while the start
    // tries them.
    HeldPort a, b;
    startWith({a.port(), b.port()});
    EXPECT_FALSE(delegate->mcpServer);
    EXPECT_TRUE(serverPosts.posts.empty());
    // The message lists the candidates in the order tried: ports 5001 and 5002 would give "No free
    // port in [5001, 5002]".
    EXPECT_TRUE(log.contains("MCP: failed to start: No free port in [" + std::to_string(a.port()) + ", " +
                             std::to_string(b.port()) + "]"));
    // A failed start leaves the user's setting on.
    EXPECT_TRUE(settings->mcpServerEnabled.get());
}

TEST_F(AppDelegateServices, NameResolverGoesThroughTheDelegatesCurrentResolver) {
    launch();
    HeldPort free;
    const int port = free.port();
    free.release();
    startWith({port});
    ASSERT_TRUE(delegate->mcpRegistry);
    // Fetched once and used for both questions. The second answer differs only because the
    // delegate's own resolver was set in between, which shows that it is looked up at each call.
    auto resolver = delegate->mcpRegistry->nameResolver();
    // The outer optional tells whether the coroutine finished, the inner one is the resolver's
    // answer. A set outer with an empty inner therefore means that it finished and found no name.
    std::optional<std::optional<std::string>> result;
    auto ask = [&] {
        platform::spawn([&]() -> platform::Task<void> {
            auto resolving = resolver("close_page", std::nullopt);
            result = co_await resolving;
        });
        scheduler.runUntilIdle();
    };
    ask();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    delegate->mcpNameResolver = [](std::string tool, std::optional<nlohmann::json>)
        -> platform::Task<std::optional<std::string>> { co_return "Page of " + tool; };
    ask();
    EXPECT_EQ(*result, "Page of close_page");
}

TEST_F(AppDelegateServices, NotificationClickReachesThePageOnceThenTheWindow) {
    launch();
    auto window = fakePlatform.addWindow(1);
    delegate->adoptContentWindow(window);
    scheduler.runUntilIdle();
    // Reset after adoption, so the later checks count only what the clicks do.
    window->broughtToFront = 0;
    // Never handed to the delegate; the click has to reach it without a direct reference.
    RecordingViewModel viewModel;
    const Uuid webView = Uuid::random();
    // Ties the system's request id to the page's own notification id and web view. The first click
    // uses the entry up, so the second click with the same id finds none and brings the window
    // forward instead.
    WebNotificationService::shared().origins["req-1"] = {"page-note-7", webView, "news.example"};

    delegate->userNotificationDidReceive("req-1");
    EXPECT_EQ(fakePlatform.activations, 1);
    scheduler.runUntilIdle();
    ASSERT_EQ(viewModel.activated.size(), 1u);
    EXPECT_EQ(viewModel.activated[0].first, webView);
    EXPECT_EQ(viewModel.activated[0].second, "page-note-7");
    EXPECT_EQ(window->broughtToFront, 0);
    EXPECT_TRUE(WebNotificationService::shared().origins.empty());

    delegate->userNotificationDidReceive("req-1");
    scheduler.runUntilIdle();
    EXPECT_EQ(viewModel.activated.size(), 1u);
    EXPECT_EQ(window->broughtToFront, 1);
}

TEST_F(AppDelegateServices, ConnectAgentAsksForTheAgentsSection) {
    test::NotificationRecorder settingsPosts({notifications::ombrelOpenSettings});
    delegate->openAgentsSettings();
    ASSERT_EQ(settingsPosts.posts.size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(settingsPosts.posts[0].object), "agents");
}

namespace {

/// Whether nothing listens on the loopback port (binding it succeeds; closed
/// connections still waiting out their time do not count).
bool portIsFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is taken before the descriptor is closed. The probe never listens, and closing it
    // gives up its own claim on the port, so asking does not change the answer for the next
    // caller.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// Gives a port number that was free a moment ago. The holder goes out of scope on return, so
// nothing reserves the number until a server binds it.
int freePort() {
    HeldPort held;
    return held.port();
}

}  // namespace

// Starts and stops that overlap a pending start: at most one server ever listens, a
// stop wins over the start it overtook, and only a server that really listens is
// announced.
TEST_F(AppDelegateServices, OverlappingStartsAndStopsLeaveAtMostOneAnnouncedServer) {
    struct Case {
        const char* name;
        std::vector<const char*> steps;  // "start" / "stop", all before the first start finishes
        bool running;
    };
    const Case cases[] = {
        {"second start while pending", {"start", "start"}, true},
        {"stop while pending", {"start", "stop"}, false},
        {"stop then start while pending", {"start", "stop", "start"}, true},
        {"setting turned off while pending", {"start", "off"}, false},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder and the log outlast a single case, so they are emptied for the counts below
        // to belong to this case alone.
        serverPosts.posts.clear();
        log.clear();
        const int first = freePort(), second = freePort();
        delegate->mcpPortCandidates = {first, second};
        settings->mcpServerEnabled = true;
        for (const char* step : c.steps) {
            // Any word other than "start" and "stop" reaches the last branch, so "off" only clears
            // the setting and never calls the delegate directly.
            if (std::string(step) == "start") delegate->startMCPServerIfEnabled();
            else if (std::string(step) == "stop") delegate->stopMCPServer();
            else settings->mcpServerEnabled = false;
        }
        // Each start, a cancelled one too, ends on a thread of its own and then on the main thread.
        while (delegate->unfinishedMCPServerStarts() > 0 && scheduler.waitForPosted(120.0)) scheduler.runUntilIdle();
        scheduler.runUntilIdle();
        EXPECT_EQ(delegate->unfinishedMCPServerStarts(), 0);

        // Fatal on a mismatch, because the port check below dereferences mcpServer whenever the
        // case expects it to run.
        ASSERT_EQ(static_cast<bool>(delegate->mcpServer), c.running);
        EXPECT_FALSE(delegate->isMCPServerStarting());
        EXPECT_EQ(serverPosts.count(notifications::ombrelMCPServerDidStart), c.running ? 1u : 0u);
        // A stop that overtakes a pending start posts nothing, since no start had been announced.
        EXPECT_EQ(serverPosts.count(notifications::ombrelMCPServerDidStop), 0u);
        // Exactly the announced server's port is taken (a cancelled start may have
        // held the first port while the next start bound).
        for (const int port : {first, second}) {
            // If the server runs on the first port, the first must be taken and the second free;
            // in a case that ends without a server both must be free.
            const bool announced = c.running && delegate->mcpServer->boundPort() == port;
            EXPECT_EQ(portIsFree(port), !announced) << "port " << port << (announced ? " not listening" : " left open");
        }
        if (c.running) {
            EXPECT_TRUE(delegate->mcpServer->isListening());
        }
        // Ends the case with nothing listening, so the next one starts from the same state.
        delegate->stopMCPServer();
        EXPECT_TRUE(portIsFree(first));
        EXPECT_TRUE(portIsFree(second));
    }
}

// The announced server really answers: a client without the token is turned away at
// once (and the token it needs is in the secret store); after a stop nothing listens.
TEST_F(AppDelegateServices, TheAnnouncedServerAnswersItsClients) {
    launch();
    const int port = freePort();
    startWith({port});
    ASSERT_TRUE(delegate->mcpServer);
    const auto stored = secretStore->get(MCPAuth::kSecretService, MCPAuth::kSecretAccount);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 64u);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{30, 0};  // a hang guard only
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A complete request whose Content-Length of 2 matches the body "{}". It carries no
    // Authorization header, so the missing token is the reason for the refusal.
    const std::string request =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    // The write side is shut after the send, which tells the server that no more input follows
    // while the reply can still be read.
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[1024];
    // Reads until the server closes its side, when recv returns 0. An error or the timeout returns
    // -1 and ends the loop too, leaving what has arrived so far for the checks.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << reply;
    EXPECT_TRUE(reply.ends_with("{\"error\":\"unauthorized\"}")) << reply;

    delegate->stopMCPServer();
    EXPECT_TRUE(portIsFree(port));
}
