#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel {

/// The desktop AI client's configuration file (Claude Desktop's
/// `Claude/claude_desktop_config.json` under the user's configuration folder) and this
/// program's server entry in it, "ombrel" under "mcpServers". The entry has the client
/// run the bridge package, pinned to one version, through npx against the loopback
/// endpoint; the token reaches the bridge through the entry's environment, never its
/// command line, so no process list shows it.
///
/// Every operation reads the file afresh; writes keep every other key and entry, are
/// pretty-printed with sorted keys, owner-only, and atomic (a temporary file renamed
/// over the old one). Plain file work on the calling thread.
class DesktopClientConfig {
public:
    static constexpr const char* kServersKey = "mcpServers";
    static constexpr const char* kEntryName = "ombrel";
    /// The bridge package, pinned: the client never fetches a version nobody checked.
    static constexpr const char* kBridgePackage = "mcp-remote@0.15.1";
    /// The variable of the entry's environment that holds the authorization value.
    static constexpr const char* kAuthVariable = "OMBREL_MCP_AUTH_HEADER";

    /// A file that is there but cannot be used: unreadable, not JSON, not an object.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    /// The file under `userConfigHome` (`$XDG_CONFIG_HOME`, or ~/.config).
    static std::filesystem::path pathIn(const std::filesystem::path& userConfigHome);
    /// The file of this user.
    static std::filesystem::path defaultPath();

    /// "http://127.0.0.1:<port>/mcp".
    static std::string endpointURL(int port);
    /// The server entry; with `nodeBinDir` it names that folder's `node` and `npx` and
    /// puts the folder first on the bridge's PATH, without it runs a bare "npx".
    static nlohmann::json entry(int port, const std::string& token, const std::optional<std::filesystem::path>& nodeBinDir);
    /// {"mcpServers": {"ombrel": entry}}, pretty-printed with sorted keys, for copying.
    static std::string snippet(const nlohmann::json& entry);

    /// Whether the file's "mcpServers" holds an "ombrel" entry; false for any problem.
    static bool isInstalled(const std::filesystem::path& file);
    /// Writes the entry (creating the folder and the file, replacing an earlier entry).
    /// Throws `Error` for a file that is there but unusable (left untouched), or
    /// std::filesystem::filesystem_error when the folder or the file cannot be written.
    static void install(const std::filesystem::path& file, int port, const std::string& token,
                        const std::optional<std::filesystem::path>& nodeBinDir);
    /// Removes the entry; a missing or unusable file, or one without "mcpServers", is
    /// left as it is. Throws std::filesystem::filesystem_error when the write fails.
    static void uninstall(const std::filesystem::path& file);
    /// Writes the entry again with `port` and `token` when the file holds one; answers
    /// whether it did. Throws as `install` when the write fails.
    static bool rewriteIfInstalled(const std::filesystem::path& file, int port, const std::string& token,
                                   const std::optional<std::filesystem::path>& nodeBinDir);

    /// Whether the file holds an entry for another port or token than these (an entry
    /// the server no longer answers); false when it holds none or a current one.
    static bool isStale(const std::filesystem::path& file, int port, const std::string& token);

private:
    /// The file's object; none when the file does not exist. Throws `Error`.
    static std::optional<nlohmann::json> read(const std::filesystem::path& file);
    static void write(const std::filesystem::path& file, const nlohmann::json& contents);
};

}  // namespace ombrel
