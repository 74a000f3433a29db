#include "App/AppDelegate.h"

#include "App/AppNotifications.h"
#include "MCP/Auth/MCPAuth.h"
#include "MCP/Hookup/DesktopClientHookup.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPToolRegistry.h"
#include "MCP/MCPProtocolHandlers.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "MCP/Tools/MCPReadTools.h"
#include "MCP/Tools/MCPWriteTools.h"
#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/WebNotificationService.h"
#include "ViewModels/BrowserViewModel.h"

#include <type_traits>

namespace ombrel::app {

using platform::logLine;
using platform::NotificationCenter;

static_assert(std::is_same_v<decltype(AppDelegate::mcpNameResolver), MCPToolRegistry::NameResolver>,
              "the delegate keeps the registry's own resolver type");

void AppDelegate::hookUpDesktopClient() { mcpClientHookup = &DesktopClientHookup::shared(); }

void AppDelegate::startMCPServerIfEnabled() {
    if (!SettingsManager::shared().mcpServerEnabled.get()) {
        logLine("MCP: disabled in settings; not starting server");
        return;
    }
    // At most one server: one that runs, or one whose start is still pending.
    if (mcpServer || mcpPendingServer_) return;

    auto& defaults = platform::DefaultsStore::standard();
    auto auth = std::make_shared<MCPAuth>(defaults);
    auto permissions = std::make_shared<MCPPermissionStore>(defaults, "ombrel.mcp.permissions");
    std::weak_ptr<AppDelegate> weakForResolver = weak_from_this();
    auto registry = std::make_shared<MCPToolRegistry>(
        permissions, &MCPPermissionPromptCoordinator::shared(),
        [] { return SettingsManager::shared().mcpPromptThreshold.get(); },
        [weakForResolver](std::string tool,
                          std::optional<nlohmann::json> params) -> platform::Task<std::optional<std::string>> {
            auto self = weakForResolver.lock();
            if (!self || !self->mcpNameResolver) co_return std::nullopt;
            auto resolver = self->mcpNameResolver;
            self.reset();
            auto resolving = resolver(std::move(tool), std::move(params));
            co_return co_await resolving;
        });
    MCPProtocolHandlers::registerIn(*registry);
    MCPReadTools::registerIn(*registry, mcpGraphProvider);
    MCPWriteTools::registerIn(*registry, mcpGraphMutator);
    auto server = std::make_shared<MCPServer>(registry, auth, mcpPortCandidates);
    mcpPendingServer_ = server;

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    ++mcpStartsUnfinished_;
    platform::spawn([weak, auth, registry, server]() -> platform::Task<void> {
        struct Finished {
            std::weak_ptr<AppDelegate> delegate;
            ~Finished() {
                if (auto self = delegate.lock()) --self->mcpStartsUnfinished_;
            }
        } finished{weak};
        std::string failure;
        try {
            auto starting = server->start();
            co_await starting;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        auto self = weak.lock();
        // A stop while the start was pending (or the delegate gone) cancels it: the
        // listener is closed and nothing is announced.
        const bool wanted = self && self->mcpPendingServer_ == server;
        if (self && wanted) self->mcpPendingServer_.reset();
        if (!wanted || !SettingsManager::shared().mcpServerEnabled.get()) {
            server->stop();
            if (failure.empty()) logLine("MCP: start cancelled before it finished; listener closed");
            co_return;
        }
        if (!failure.empty()) {
            logLine("MCP: failed to start: " + failure);
            co_return;
        }
        if (!server->isListening()) co_return;
        self->mcpAuth = auth;
        self->mcpRegistry = registry;
        self->mcpServer = server;
        logLine("MCP: server started on 127.0.0.1:" + std::to_string(server->boundPort().value_or(0)));
        // A client connected earlier may hold another port (this one was taken) or a
        // token that could not be kept.
        if (self->mcpClientHookup && server->boundPort() && auth->currentToken())
            self->mcpClientHookup->keepEntryCurrent(*server->boundPort(), *auth->currentToken());
        NotificationCenter::defaultCenter().post(notifications::ombrelMCPServerDidStart);
    });
}

void AppDelegate::stopMCPServer() {
    MCPPermissionPromptCoordinator::shared().cancelAll();  // its waiting calls are refused, once
    if (mcpPendingServer_) {
        // Nothing was announced yet: the pending start finds itself cancelled.
        mcpPendingServer_->stop();
        mcpPendingServer_.reset();
    }
    if (!mcpServer) return;
    // Closing the listener does not block, so it is done here rather than on a worker.
    mcpServer->stop();
    mcpServer.reset();
    mcpAuth.reset();
    mcpRegistry.reset();
    logLine("MCP: server stopped");
    NotificationCenter::defaultCenter().post(notifications::ombrelMCPServerDidStop);
}

void AppDelegate::openAgentsSettings() {
    NotificationCenter::defaultCenter().post(notifications::ombrelOpenSettings, nlohmann::json::object(),
                                             std::any(std::string("agents")));
}

void AppDelegate::userNotificationDidReceive(const std::string& identifier) {
    platform_.activateIgnoringOtherApps();
    after(0, [identifier](AppDelegate& self) {
        // A page's notification goes back to its page; any other brings the window.
        if (!WebNotificationService::shared().routeClick(identifier)) self.focusPrimaryWindow();
    });
}

}  // namespace ombrel::app
