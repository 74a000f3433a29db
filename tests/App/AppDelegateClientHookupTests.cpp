/*
 * Checks that starting the MCP server rewrites a desktop client's outdated entry with the port and
 * token now in use. The config file lies in a temporary home.
 */
#include "App/AppDelegateTestSupport.h"
#include "MCP/Hookup/DesktopClientConfig.h"
#include "MCP/Hookup/DesktopClientHookup.h"
#include "Platform/DataFolders.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

class AppDelegateClientHookup : public AppDelegateTest {
protected:
    // The order of these members matters: the config path and the locator are built from the home,
    // and the hookup from both.
    TempDir home;
    std::filesystem::path configFile = DesktopClientConfig::pathIn(home / ".config");
    NodeRuntimeLocator locator{{.fixedDirs = {}, .home = home.path()}};
    DesktopClientHookup hookup{configFile, locator};
};

// The desktop client was connected while the server listened on 45871; this start
// finds another port: the client's entry is written for the server as it now is.
TEST_F(AppDelegateClientHookup, AStartBringsTheDesktopClientsEntryUpToDate) {
    DesktopClientConfig::install(configFile, 45871, "an-older-token", std::nullopt);
    launch();
    // Set before the start, so that the delegate works on the temporary config file.
    delegate->mcpClientHookup = &hookup;
    delegate->mcpPortCandidates = {LocalHttpServer::unusedPort()};
    settings->mcpServerEnabled = true;
    delegate->startMCPServerIfEnabled();
    runMainUntil(scheduler, [&] { return static_cast<bool>(delegate->mcpServer); });
    // The server being up does not mean the entry is written: the file is read after the hookup
    // has finished its work.
    hookup.waitUntilIdle();
    const auto port = delegate->mcpServer->boundPort().value();
    const auto token = delegate->mcpAuth->currentToken().value();
    EXPECT_FALSE(DesktopClientConfig::isStale(configFile, port, token));
    EXPECT_EQ(nlohmann::json::parse(platform::readFile(configFile).value())["mcpServers"]["ombrel"],
              DesktopClientConfig::entry(port, token, std::nullopt));
    delegate->stopMCPServer();
}

}  // namespace
}  // namespace ombrel::test
