/*
 * Turns requests into jobs on one worker queue, which read and write the desktop client's
 * configuration file and hand answers to the caller's callback. Jobs that build or write an entry
 * first ask the locator for a Node folder, so the earliest of them may have to wait for its
 * search. Because jobs run one after another, a check for an existing entry and the write that
 * follows it are not interleaved with another job of the same object. A failed write becomes a
 * text for the caller of connect and a log line in the other operations.
 */
#include "MCP/Hookup/DesktopClientHookup.h"

#include "MCP/Auth/MCPAuth.h"
#include "MCP/Hookup/DesktopClientConfig.h"
#include "Platform/Log.h"
#include "Platform/ProcessRunner.h"

#include <cstdlib>
#include <sstream>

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
                // When the locator finds no suitable Node folder it answers none, and the entry
                // then runs a bare npx; that is not reported as a failure.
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
            // The job has to yield some bool, which the wrapper below drops. A failed removal
            // therefore still leads to done and shows up in the log alone.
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

void DesktopClientHookup::checkEntryStarts(std::function<void(EntryStart)> done) {
    worker_.submit<EntryStart>([this] { return entryStarts(locator_.resolve()); }, std::move(done));
}

DesktopClientHookup::EntryStart DesktopClientHookup::entryStarts(
    const std::optional<std::filesystem::path>& nodeBinDir) {
    std::optional<std::filesystem::path> npx;
    if (nodeBinDir) {
        npx = *nodeBinDir / "npx";
    } else if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        // Stops at the first hit, as a PATH lookup does. With "/a::/b" it tries /a/npx, skips the
        // empty element and then tries /b/npx.
        for (std::string dir; !npx && std::getline(dirs, dir, ':');)
            if (!dir.empty() && platform::ProcessRunner::isExecutableFile(std::filesystem::path(dir) / "npx"))
                npx = std::filesystem::path(dir) / "npx";
    }
    if (!npx || !platform::ProcessRunner::isExecutableFile(*npx)) return EntryStart::noRuntime;
    // Offline: npx runs the command only when the pinned bridge is in its cache, and
    // fetches nothing; no log or update check is left behind.
    const auto answer = platform::ProcessRunner::runCapturing(
        *npx,
        {"--offline", "--yes", "--no-update-notifier", "--logs-max=0", "--loglevel=silent",
         std::string("--package=") + DesktopClientConfig::kBridgePackage, "--", "node", "--version"},
        std::chrono::duration_cast<std::chrono::milliseconds>(kStartCheckTimeout));
    // Node prints a version such as v20.11.0, so a leading v shows that npx got as far as running
    // the command. No answer, or a different one, counts as needsNetwork.
    return answer && answer->starts_with("v") ? EntryStart::ready : EntryStart::needsNetwork;
}

void DesktopClientHookup::keepEntryCurrent(int port, std::string token) {
    worker_.submit([this, port, token = std::move(token)] {
        try {
            // This also returns when the file holds no entry. Without that, install would create
            // one and connect a client that is not connected.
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
            // The token is renewed before the file is touched, so a failed write below is logged
            // and the caller still receives the new token.
            std::string token = auth->regenerateToken();
            // install would add a missing entry, so renewing the token must first make sure that
            // one exists.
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
