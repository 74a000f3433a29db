#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {
namespace platform {
class DefaultsStore;
class SecretStore;
}  // namespace platform

/// The MCP server's bearer token: 64 lower-case hexadecimal characters (32 random
/// bytes), made on first need and kept in the secret store, so it stays the same
/// across launches. An older installation's token (the user default "mcp.authToken",
/// or the file "mcp.json" in the application support folder) is moved into the store
/// once and then removed from where it was.
///
/// Thread-safe: every operation holds one lock from its first read of the token to its
/// last write. The secret store may be slow (a D-Bus round trip): the server calls
/// `ensureToken` on its own worker, never the main thread.
class MCPAuth {
public:
    /// The secret store item that holds the token.
    static constexpr const char* kSecretService = "app.ombrel.Ombrel.mcp";
    static constexpr const char* kSecretAccount = "bearer-token";
    static constexpr const char* kLegacyDefaultsKey = "mcp.authToken";

    /// `secrets`: the store to keep the token in (the process-wide one when null,
    /// looked up on first need).
    explicit MCPAuth(platform::DefaultsStore& defaults, std::shared_ptr<platform::SecretStore> secrets = nullptr);

    /// The token, made and stored when there is none.
    std::string ensureToken();
    /// The token as far as it is known, without asking the secret store: none before
    /// the first `ensureToken` (the running server has made that call).
    std::optional<std::string> currentToken() const;
    /// A new token in place of the old one, which stops working at once.
    std::string regenerateToken();
    /// Takes the token of an older installation's file when there is no token yet,
    /// then removes the file. An unreadable or malformed file changes nothing.
    void adoptLegacyTokenIfNeeded(const std::filesystem::path& file);
    /// Where older installations kept the token file.
    static std::filesystem::path defaultConfigURL();

    /// Whether `presented` is the current token (compared in constant time); false
    /// while there is none.
    bool accepts(std::string_view presented) const;

    /// Why the token could not be stored, when the last write failed (without the
    /// token): the token then holds for this run only.
    std::optional<std::string> storeFailure() const;

    /// Equal byte strings, compared without stopping at the first difference.
    static bool constantTimeEquals(std::string_view a, std::string_view b);

    platform::DefaultsStore& defaults() const { return defaults_; }

private:
    std::optional<std::string> loadLocked();
    void storeLocked(const std::string& token);
    platform::SecretStore& secretsLocked();

    platform::DefaultsStore& defaults_;
    std::shared_ptr<platform::SecretStore> secrets_;
    mutable std::mutex lock_;
    std::optional<std::string> token_;
    std::optional<std::string> storeFailure_;
};

}  // namespace ombrel
