#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/WebViewConfiguration.h"

namespace ombrel {

/// The application's side of cookie-consent rejection: the question put to the AI
/// backend when the engine's rules found no reject control, the reading of its
/// answer, and which stored consent cookies the launch clean-up may delete.
class CookieConsentService {
public:
    /// The cookie names that consent platforms use to remember a choice.
    static const std::vector<std::string>& consentCookieNames();

    /// The prompt for the AI backend. The page's own text (its buttons and HTML) is
    /// data, so it travels between the untrusted-content markers.
    static std::string aiPrompt(const std::string& dialogHTML, const nlohmann::json& buttons);

    /// The selector in the AI's reply, or none ("NONE", empty, or anything that is not
    /// a single plain selector).
    static std::optional<std::string> selectorFromReply(const std::string& reply);

    /// The page call that presses the selector inside the banner the engine last saw.
    static std::string clickScript(const std::string& selector);

    /// Whether the launch clean-up may delete this cookie: one of the consent names,
    /// but never one that records a refusal (the engine writes those on purpose).
    static bool shouldDeleteAtLaunch(const std::string& name, const std::string& value);

    /// Deletes the consent cookies of `store` that `shouldDeleteAtLaunch` allows, and logs.
    static void cleanupPreemptiveConsentCookies(const std::shared_ptr<platform::WebsiteDataStore>& store);

    /// A JavaScript string literal for any text (quotes, backslashes and line breaks escaped).
    static std::string javaScriptStringLiteral(const std::string& text);
};

}  // namespace ombrel
