#pragma once

#include <string>

namespace ombrel {

namespace platform {
class DefaultsStore;
}

/// Where the AI backends talk to, and how long they wait. The base addresses are
/// settings ("settings.ai.anthropicBaseURL", "settings.ai.openaiBaseURL",
/// "settings.ai.localModelURL"); `ANTHROPIC_BASE_URL` and `OPENAI_BASE_URL` in the
/// environment override the two providers' (the names their own client libraries read).
struct AIEndpoints {
    std::string anthropicBase = "https://api.anthropic.com";
    std::string openaiBase = "https://api.openai.com";
    /// The OpenAI-compatible model server on this machine (llama.cpp's server, Ollama, …).
    std::string localModelBase = "http://127.0.0.1:8080";
    /// Multiplies every request's time-out (tests shorten them).
    double timeoutScale = 1.0;

    static constexpr const char* kAnthropicBaseKey = "settings.ai.anthropicBaseURL";
    static constexpr const char* kOpenAIBaseKey = "settings.ai.openaiBaseURL";
    static constexpr const char* kLocalModelBaseKey = "settings.ai.localModelURL";

    /// The settings of `defaults`, then the environment.
    static AIEndpoints fromSettings(const platform::DefaultsStore& defaults);
    /// `fromSettings` of the standard defaults.
    static AIEndpoints current();

    /// `base` without trailing slashes, followed by `path`.
    static std::string join(const std::string& base, const std::string& path);
};

/// Addresses the wizard and the error texts name.
namespace AIProviderPages {
inline constexpr const char* anthropicConsole = "https://console.anthropic.com";
inline constexpr const char* anthropicKeys = "https://console.anthropic.com/settings/keys";
inline constexpr const char* openaiConsole = "https://platform.openai.com/settings/organization";
inline constexpr const char* openaiKeys = "https://platform.openai.com/api-keys";
inline constexpr const char* anthropicKeyPrefix = "sk-ant-";
inline constexpr const char* openaiKeyPrefix = "sk-";
}  // namespace AIProviderPages

}  // namespace ombrel
