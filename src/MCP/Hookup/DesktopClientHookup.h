#pragma once

#include "MCP/Hookup/NodeRuntimeLocator.h"
#include "Platform/SerialWorker.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel {

class MCPAuth;

/// The one-click hook-up of the desktop AI client, for the settings pane: connects and
/// disconnects it (`DesktopClientConfig`), tells whether it is connected, builds the
/// snippet for copying, and renews the server's token, writing the client's entry
/// again with the new one so the client keeps working.
///
/// The file work, the search for Node and the secret store run on a worker of their
/// own, in the order asked; every answer comes back on the main thread. Main thread.
class DesktopClientHookup {
public:
    /// Whether the client's entry can start the bridge on this computer as it stands.
    enum class EntryStart {
        /// npx finds the pinned bridge in its cache: it starts offline too.
        ready,
        /// npx has not fetched the pinned bridge yet: the first start needs the network.
        needsNetwork,
        /// No npx to run it (Node.js 18 or later is not installed where the entry looks).
        noRuntime,
    };
    /// How long the check waits for npx.
    static constexpr std::chrono::seconds kStartCheckTimeout{30};

    DesktopClientHookup(std::filesystem::path configFile, NodeRuntimeLocator& locator);

    /// The program's: this user's configuration file and the shared locator.
    static DesktopClientHookup& shared();

    const std::filesystem::path& configFile() const { return configFile_; }

    void detect(std::function<void(bool connected)> done);
    /// `done` gets the failure's text, or none when the entry is written.
    void connect(int port, std::string token, std::function<void(std::optional<std::string> failure)> done);
    void disconnect(std::function<void()> done);
    void snippet(int port, std::string token, std::function<void(std::string)> done);
    /// A new token for `auth`; when the client holds an entry and `port` is known, the
    /// entry is written again with it. `done` gets the new token.
    void regenerateToken(std::shared_ptr<MCPAuth> auth, std::optional<int> port, std::function<void(std::string)> done);

    /// Checks on the worker whether the entry can start (`entryStarts` with the folder
    /// the entry names).
    void checkEntryStarts(std::function<void(EntryStart)> done);
    /// The check, on the calling thread: the npx the entry runs (`nodeBinDir`'s, else the
    /// first on PATH) resolves the pinned bridge offline, asked never to fetch anything.
    static EntryStart entryStarts(const std::optional<std::filesystem::path>& nodeBinDir);

    /// Writes the client's entry again when it names another port or token than these
    /// (the server came up on another port, or the token could not be kept across
    /// launches); an entry already current, or none, is left alone.
    void keepEntryCurrent(int port, std::string token);

    /// Blocks until everything asked so far has run (tests).
    void waitUntilIdle() { worker_.waitUntilIdle(); }

private:
    std::filesystem::path configFile_;
    NodeRuntimeLocator& locator_;
    platform::SerialWorker worker_{"mcp-hookup"};
};

}  // namespace ombrel
