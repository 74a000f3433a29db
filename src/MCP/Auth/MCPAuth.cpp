/*
 * Holds the server's bearer token in memory and backs it with the secret store. The first need
 * loads it, moves it from an older place or makes it; after that the copy in memory decides what
 * is accepted, even when storing it failed. An older token file has to be adopted before the first
 * ensureToken, since a token already in memory makes adoption return at once. The mutex is not
 * recursive: the helpers ending in Locked expect it to be held and must not call the public
 * operations that take it.
 */
#include "MCP/Auth/MCPAuth.h"

#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/SecretStore.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace ombrel {

namespace {

std::string newToken() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    // Each byte gives two digits, high half first: 0xa7 becomes "a7", so 32 bytes make 64
    // characters.
    for (std::uint8_t byte : crypto::randomKey256()) {
        token += kHex[byte >> 4];
        token += kHex[byte & 0x0f];
    }
    return token;
}

}  // namespace

MCPAuth::MCPAuth(platform::DefaultsStore& defaults, std::shared_ptr<platform::SecretStore> secrets)
    : defaults_(defaults), secrets_(std::move(secrets)) {}

platform::SecretStore& MCPAuth::secretsLocked() {
    if (!secrets_) secrets_ = platform::SecretStore::shared();
    return *secrets_;
}

std::optional<std::string> MCPAuth::loadLocked() {
    try {
        // An empty stored value counts as none, so the search goes on to the older user default.
        if (auto stored = secretsLocked().get(kSecretService, kSecretAccount); stored && !stored->empty()) return stored;
    } catch (const std::exception& error) {
        platform::logLine(std::string("MCP: could not read the access token from the secret store: ") + error.what());
    }
    auto legacy = defaults_.stringValue(kLegacyDefaultsKey);
    if (!legacy || legacy->empty()) return std::nullopt;
    storeLocked(*legacy);
    defaults_.remove(kLegacyDefaultsKey);
    return legacy;
}

void MCPAuth::storeLocked(const std::string& token) {
    try {
        secretsLocked().set(kSecretService, kSecretAccount, token);
        // A successful write clears an earlier failure, so the stored reason always concerns the
        // latest attempt.
        storeFailure_.reset();
    } catch (const std::exception& error) {
        storeFailure_ = error.what();
        platform::logLine("MCP: could not store the access token in the secret store (" + secretsLocked().backendName() +
                          "): " + *storeFailure_ + "; it holds until the program quits");
    }
}

std::string MCPAuth::ensureToken() {
    std::lock_guard guard(lock_);
    if (token_) return *token_;
    token_ = loadLocked();
    if (!token_) {
        token_ = newToken();
        storeLocked(*token_);
    }
    return *token_;
}

std::optional<std::string> MCPAuth::currentToken() const {
    std::lock_guard guard(lock_);
    return token_;
}

std::string MCPAuth::regenerateToken() {
    std::lock_guard guard(lock_);
    token_ = newToken();
    storeLocked(*token_);
    // Without this, a later launch that found the secret store empty would bring the replaced
    // token back from the user default.
    if (defaults_.contains(kLegacyDefaultsKey)) defaults_.remove(kLegacyDefaultsKey);
    return *token_;
}

void MCPAuth::adoptLegacyTokenIfNeeded(const std::filesystem::path& file) {
    std::lock_guard guard(lock_);
    if (token_) return;
    if (auto existing = loadLocked()) {
        token_ = std::move(existing);
        return;
    }
    const auto contents = platform::readFile(file);
    if (!contents) return;
    // With exceptions turned off, malformed text parses to a discarded value, which fails the
    // object check below.
    const auto json = nlohmann::json::parse(*contents, nullptr, false);
    if (!json.is_object()) return;
    const auto token = json.find("token");
    if (token == json.end() || !token->is_string() || token->get<std::string>().empty()) return;
    token_ = token->get<std::string>();
    storeLocked(*token_);
    if (storeFailure_) return;  // the file stays the token's only lasting copy
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

std::filesystem::path MCPAuth::defaultConfigURL() { return platform::DataFolders::applicationSupport() / "mcp.json"; }

bool MCPAuth::accepts(std::string_view presented) const {
    std::lock_guard guard(lock_);
    // An empty string is refused before the comparison, and while no token is loaded nothing
    // matches.
    return token_ && !presented.empty() && constantTimeEquals(presented, *token_);
}

std::optional<std::string> MCPAuth::storeFailure() const {
    std::lock_guard guard(lock_);
    return storeFailure_;
}

bool MCPAuth::constantTimeEquals(std::string_view a, std::string_view b) {
    // Only strings of equal length reach the constant-time comparison; two empty ones are equal
    // without it.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return crypto::constantTimeEquals(a, b);
}

}  // namespace ombrel
