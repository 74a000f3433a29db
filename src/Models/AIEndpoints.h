#pragma once

#include <string>
#include <string_view>

namespace ombrel {

namespace platform {
class DefaultsStore;
}

/// An address given for the model server "on this machine", as the wizard and the
/// settings both check it: an http or https address with a host and no user name or
/// password in it. A loopback host (127.0.0.0/8, ::1, "localhost") is this computer;
/// any other host is another machine, to which pages would be sent to be named, and is
/// used only once the user has agreed to that.
struct LocalModelAddress {
    enum class Kind { invalid, thisComputer, otherMachine };
    Kind kind = Kind::invalid;
    /// The address as it is kept: trimmed, without trailing slashes.
    std::string address;
    /// The machine it names as the user reads it ("192.0.2.10", "[::1]").
    std::string host;

    static LocalModelAddress check(std::string_view typed);
    bool isUsable() const { return kind != Kind::invalid; }
};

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
    /// The address of another machine the user agreed to send pages to as their model
    /// server; the model server's address is used only while it is this computer or
    /// that address.
    static constexpr const char* kLocalModelOtherMachineKey = "settings.ai.localModelOtherMachineAgreed";

    /// Keeps `address` as the model server's address in `defaults`, with the user's
    /// agreement when it is another machine (only a checked, usable address is kept).
    static void keepLocalModelAddress(platform::DefaultsStore& defaults, const LocalModelAddress& address);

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
