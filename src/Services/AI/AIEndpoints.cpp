/*
 * Settles each base address in layers, a later non-empty value replacing an earlier one: initial
 * value, stored setting, then environment; join puts a request path on the result.
 */
#include "Services/AI/AIEndpoints.h"

#include "Platform/DefaultsStore.h"

#include <cstdlib>

namespace ombrel {

namespace {

// A missing or empty setting leaves `into` untouched.
void readSetting(const platform::DefaultsStore& defaults, const char* key, std::string& into) {
    if (auto value = defaults.stringValue(key); value && !value->empty()) into = *value;
}

void readEnvironment(const char* name, std::string& into) {
    if (const char* value = std::getenv(name); value && *value) into = value;
}

}  // namespace

AIEndpoints AIEndpoints::fromSettings(const platform::DefaultsStore& defaults) {
    AIEndpoints endpoints;
    readSetting(defaults, kAnthropicBaseKey, endpoints.anthropicBase);
    readSetting(defaults, kOpenAIBaseKey, endpoints.openaiBase);
    readSetting(defaults, kLocalModelBaseKey, endpoints.localModelBase);
    // Read last so the environment wins over the settings; the local model's base has no variable
    // here.
    readEnvironment("ANTHROPIC_BASE_URL", endpoints.anthropicBase);
    readEnvironment("OPENAI_BASE_URL", endpoints.openaiBase);
    return endpoints;
}

AIEndpoints AIEndpoints::current() { return fromSettings(platform::DefaultsStore::standard()); }

// Base "host/v1/" with path "/v1/models" loses its slash, then its "/v1", giving "host/v1/models";
// no slash is added before a path lacking one.
std::string AIEndpoints::join(const std::string& base, const std::string& path) {
    std::string trimmed = base;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    // The OpenAI client libraries' base addresses end in "/v1"; accept both forms.
    if (trimmed.ends_with("/v1") && path.starts_with("/v1/")) trimmed.resize(trimmed.size() - 3);
    return trimmed + path;
}

}  // namespace ombrel
