#include "MCP/Hookup/DesktopClientHookup.h"

#include "MCP/Auth/MCPAuth.h"
#include "MCP/Hookup/DesktopClientConfig.h"
#include "Platform/Log.h"

namespace ombrel {

DesktopClientHookup::DesktopClientHookup(std::filesystem::path configFile, NodeRuntimeLocator& locator)
    : configFile_(std::move(configFile)), locator_(locator) {}

DesktopClientHookup& DesktopClientHookup::shared() {
    // Kept for the run: its worker may still be busy when the program exits.
    static auto* hookup = new DesktopClientHookup(DesktopClientConfig::defaultPath(), NodeRuntimeLocator::shared());
    return *hookup;
}

void DesktopClientHookup::detect(std::function<void(bool)> done) {
    worker_.submit<bool>([file = configFile_] { return DesktopClientConfig::isInstalled(file); }, std::move(done));
}

void DesktopClientHookup::connect(int port, std::string token, std::function<void(std::optional<std::string>)> done) {
    worker_.submit<std::optional<std::string>>(
        [this, port, token = std::move(token)]() -> std::optional<std::string> {
            try {
                DesktopClientConfig::install(configFile_, port, token, locator_.resolve());
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        },
        std::move(done));
}

void DesktopClientHookup::disconnect(std::function<void()> done) {
    worker_.submit<bool>(
        [file = configFile_] {
            try {
                DesktopClientConfig::uninstall(file);
            } catch (const std::exception& error) {
                platform::logLine(std::string("MCP: could not remove the desktop client's entry: ") + error.what());
            }
            return true;
        },
        [done = std::move(done)](bool) { done(); });
}

void DesktopClientHookup::snippet(int port, std::string token, std::function<void(std::string)> done) {
    worker_.submit<std::string>(
        [this, port, token = std::move(token)] {
            return DesktopClientConfig::snippet(DesktopClientConfig::entry(port, token, locator_.resolve()));
        },
        std::move(done));
}

void DesktopClientHookup::keepEntryCurrent(int port, std::string token) {
    worker_.submit([this, port, token = std::move(token)] {
        try {
            if (!DesktopClientConfig::isStale(configFile_, port, token)) return;
            DesktopClientConfig::install(configFile_, port, token, locator_.resolve());
            platform::logLine("MCP: gave the desktop client the server's current address and token");
        } catch (const std::exception& error) {
            platform::logLine(std::string("MCP: could not bring the desktop client's entry up to date: ") + error.what());
        }
    });
}

void DesktopClientHookup::regenerateToken(std::shared_ptr<MCPAuth> auth, std::optional<int> port,
                                          std::function<void(std::string)> done) {
    worker_.submit<std::string>(
        [this, auth = std::move(auth), port] {
            std::string token = auth->regenerateToken();
            if (port && DesktopClientConfig::isInstalled(configFile_)) {
                try {
                    DesktopClientConfig::install(configFile_, *port, token, locator_.resolve());
                } catch (const std::exception& error) {
                    platform::logLine(std::string("MCP: could not give the desktop client the new token: ") +
                                      error.what());
                }
            }
            return token;
        },
        std::move(done));
}

}  // namespace ombrel
