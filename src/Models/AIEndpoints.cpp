/*
 * Works out which base addresses AI requests go to and builds request addresses from them.
 * Settings are read first and the environment second, so a non-empty variable wins for the two
 * hosted services. The local model's address passes LocalModelAddress::check both when it is kept
 * and when it is read back, and another machine's address counts only while a second setting holds
 * the same text. Both sides rely on check giving the same normal form, so its trimming must stay
 * in step with what is stored.
 */
#include "Models/AIEndpoints.h"

#include "Platform/DefaultsStore.h"
#include "Platform/Url.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ombrel {

namespace {

// An absent or empty setting leaves `into` untouched, so the value it came with serves as the
// default.
void readSetting(const platform::DefaultsStore& defaults, const char* key, std::string& into) {
    if (auto value = defaults.stringValue(key); value && !value->empty()) into = *value;
}

// getenv gives null for an unset variable; a variable set to nothing is treated the same way and
// overrides nothing.
void readEnvironment(const char* name, std::string& into) {
    if (const char* value = std::getenv(name); value && *value) into = value;
}

std::string lowercasedAscii(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// 127.0.0.0/8 written as four decimal parts.
bool isLoopbackIPv4(std::string_view host) {
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto dot = host.find('.', start);
        const auto part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Must come before std::stoi, which throws on empty or non-numeric text; three digits at
        // most also keep the number well within int.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

// Compares text and looks nothing up, so a name that merely resolves to this computer counts as
// another machine. The IPv6 loopback is matched with or without brackets, but only in its short
// form.
bool isLoopbackHostName(const std::string& host) {
    const auto name = lowercasedAscii(host);
    return name == "localhost" || name == "[::1]" || name == "::1" || isLoopbackIPv4(name);
}

}  // namespace

// Each refusal returns the result as constructed; address, host and kind are filled in together,
// only after the last check.
LocalModelAddress LocalModelAddress::check(std::string_view typed) {
    LocalModelAddress result;
    std::string text(typed);
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isBlank(static_cast<unsigned char>(text.back()))) text.pop_back();
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), [&](unsigned char c) { return !isBlank(c); }));
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // A server's address never needs an escape: one could hide which host it names.
    if (text.find('%') != std::string::npos) return result;
    const auto url = Url::parse(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return result;
    const auto host = url->host();
    // A name and password in the address would be kept in the settings file in the clear.
    if (!host || host->empty() || url->user() || url->password() || url->query() || url->fragment()) return result;
    result.address = text;
    result.host = *host;
    result.kind = isLoopbackHostName(*host) ? Kind::thisComputer : Kind::otherMachine;
    return result;
}

void AIEndpoints::keepLocalModelAddress(platform::DefaultsStore& defaults, const LocalModelAddress& address) {
    // An unusable address changes nothing, so the one kept before stays in force.
    if (!address.isUsable()) return;
    // For another machine the same text goes under both keys, which is the match fromSettings
    // looks for. Keeping an address on this computer removes the second key, so an earlier
    // agreement does not linger.
    defaults.set(kLocalModelBaseKey, address.address);
    if (address.kind == LocalModelAddress::Kind::otherMachine)
        defaults.set(kLocalModelOtherMachineKey, address.address);
    else
        defaults.remove(kLocalModelOtherMachineKey);
}

AIEndpoints AIEndpoints::fromSettings(const platform::DefaultsStore& defaults) {
    AIEndpoints endpoints;
    readSetting(defaults, kAnthropicBaseKey, endpoints.anthropicBase);
    readSetting(defaults, kOpenAIBaseKey, endpoints.openaiBase);
    // The model server is this computer, or the other machine the user agreed to send
    // pages to; an address kept any other way is not used.
    std::string localModel;
    readSetting(defaults, kLocalModelBaseKey, localModel);
    if (!localModel.empty()) {
        const auto checked = LocalModelAddress::check(localModel);
        if (checked.kind == LocalModelAddress::Kind::thisComputer ||
            (checked.kind == LocalModelAddress::Kind::otherMachine &&
             defaults.stringValue(kLocalModelOtherMachineKey) == checked.address))
            endpoints.localModelBase = checked.address;
    }
    // Read after the settings so that the environment wins. No variable is read for the local
    // model, whose address comes from the settings alone.
    readEnvironment("ANTHROPIC_BASE_URL", endpoints.anthropicBase);
    readEnvironment("OPENAI_BASE_URL", endpoints.openaiBase);
    return endpoints;
}

// Reads the settings and environment afresh at each call, so a change shows at the next one.
AIEndpoints AIEndpoints::current() { return fromSettings(platform::DefaultsStore::standard()); }

std::string AIEndpoints::join(const std::string& base, const std::string& path) {
    std::string trimmed = base;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    // The OpenAI client libraries' base addresses end in "/v1"; accept both forms.
    if (trimmed.ends_with("/v1") && path.starts_with("/v1/")) trimmed.resize(trimmed.size() - 3);
    return trimmed + path;
}

}  // namespace ombrel
