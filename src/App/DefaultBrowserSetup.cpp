/*
 * Asks the registry to make one desktop entry the handler for http, https and text/html, reads
 * each handler back, and turns the result into a log line and a message for the user. Only the two
 * schemes decide acceptance: a refused text/html is recorded in the outcome but changes neither
 * the log line nor the message.
 */
#include "App/DefaultBrowserSetup.h"

#include "Platform/AppIdentity.h"
#include "Platform/Log.h"

namespace ombrel::app {

std::string ombrelDesktopId() { return std::string(platform::kApplicationId) + ".desktop"; }

DefaultBrowserOutcome makeDefaultBrowser(platform::DefaultBrowserRegistry& registry, const std::string& desktopId) {
    DefaultBrowserOutcome outcome;
    for (const char* scheme : {"http", "https"}) {
        const std::string type = std::string("x-scheme-handler/") + scheme;
        const bool asked = registry.setDefaultHandlerForType(type, desktopId);
        const auto handler = registry.defaultHandlerForType(type);
        // Either sign counts as a refusal: a call that reports failure, or a read-back that names
        // another entry.
        if (!asked || handler != desktopId) outcome.refusedSchemes.emplace_back(scheme);
    }
    constexpr const char* kHtmlType = "text/html";
    const bool askedHtml = registry.setDefaultHandlerForType(kHtmlType, desktopId);
    outcome.htmlFilesRefused = !askedHtml || registry.defaultHandlerForType(kHtmlType) != desktopId;
    // Looked up only after a refusal, so `entryMissing` stays false whenever the schemes were
    // accepted.
    if (!outcome.accepted()) outcome.entryMissing = !registry.knowsApplication(desktopId);
    if (outcome.accepted())
        platform::logLine("✅ Set Ombrel as default browser");
    else
        platform::logLine("⚠️ The desktop did not make Ombrel the default browser");
    return outcome;
}

std::string defaultBrowserRefusalMessage(const DefaultBrowserOutcome& outcome) {
    if (outcome.accepted()) return "";
    if (outcome.entryMissing)
        return "Your desktop does not know Ombrel: its desktop entry (" + ombrelDesktopId() +
               ") is not installed. Install Ombrel from its package, then try again.";
    std::string schemes;
    // Both refused gives "http and https"; one alone gets no separator.
    for (const auto& scheme : outcome.refusedSchemes) schemes += (schemes.empty() ? "" : " and ") + scheme;
    return "Your desktop did not make Ombrel the default browser for " + schemes +
           " addresses. Choose it in your desktop's default applications settings.";
}

}  // namespace ombrel::app
