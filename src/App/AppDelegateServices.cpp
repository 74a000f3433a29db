#include "App/AppDelegate.h"

#include "App/AppNotifications.h"
#include "MCP/MCPProtocolHandlers.h"
#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/WebNotificationService.h"
#include "ViewModels/BrowserViewModel.h"

namespace ombrel::app {

using platform::logLine;
using platform::NotificationCenter;

void AppDelegate::startMCPServerIfEnabled() {
    if (!SettingsManager::shared().mcpServerEnabled.get()) {
        logLine("MCP: disabled in settings; not starting server");
        return;
    }
    if (mcpServer) return;

    auto& defaults = platform::DefaultsStore::standard();
    auto auth = std::make_shared<MCPAuth>(defaults);
    auto permissions = std::make_shared<MCPPermissionStore>(defaults, "ombrel.mcp.permissions");
    auto registry = std::make_shared<MCPToolRegistry>();
    registry->permissionStore = permissions;
    registry->promptCoordinator = &MCPPermissionPromptCoordinator::shared();
    registry->promptThreshold = [] { return SettingsManager::shared().mcpPromptThreshold.get(); };
    std::weak_ptr<AppDelegate> weakForResolver = weak_from_this();
    registry->nameResolver = [weakForResolver](std::string tool, std::optional<nlohmann::json> params)
        -> platform::Task<std::optional<std::string>> {
        auto self = weakForResolver.lock();
        if (!self || !self->mcpNameResolver) co_return std::nullopt;
        auto resolver = self->mcpNameResolver;
        self.reset();
        auto resolving = resolver(std::move(tool), std::move(params));
        co_return co_await resolving;
    };
    MCPProtocolHandlers::registerIn(*registry);
    auto server = std::make_shared<MCPServer>(registry, auth, mcpPortCandidates);

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform::spawn([weak, auth, registry, server]() -> platform::Task<void> {
        try {
            auto starting = server->start();
            co_await starting;
        } catch (const std::exception& error) {
            logLine(std::string("MCP: failed to start: ") + error.what());
            co_return;
        }
        auto self = weak.lock();
        if (!self) co_return;
        self->mcpAuth = auth;
        self->mcpRegistry = registry;
        self->mcpServer = server;
        logLine("MCP: server started on 127.0.0.1:" + std::to_string(server->boundPort().value_or(0)));
        NotificationCenter::defaultCenter().post(notifications::ombrelMCPServerDidStart);
    });
}

void AppDelegate::stopMCPServer() {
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
    logLine("📋 Menu: Connect Agent triggered");
    NotificationCenter::defaultCenter().post(notifications::ombrelOpenSettings, nlohmann::json::object(),
                                             std::any(std::string("agents")));
}

void AppDelegate::userNotificationDidReceive(const std::string& identifier) {
    platform_.activateIgnoringOtherApps();
    after(0, [identifier](AppDelegate& self) {
        auto& origins = WebNotificationService::shared().origins;
        const auto entry = origins.find(identifier);
        if (entry == origins.end()) {
            self.focusPrimaryWindow();
            return;
        }
        const WebNotificationOrigin origin = entry->second;
        origins.erase(entry);
        if (auto* viewModel = BrowserViewModel::current())
            viewModel->activateWebNotificationOrigin(origin.webViewId, origin.notificationId);
    });
}

}  // namespace ombrel::app
