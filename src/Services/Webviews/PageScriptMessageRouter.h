#pragma once

#include "Platform/Url.h"
#include "Platform/UserContent.h"
#include "Platform/WebView.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

/// Receives what the injected page scripts post and hands each message to its owner.
/// A message is known to come from the web view whose content manager received it, or
/// from a window that view's page opened (the engine hands a window's messages to its
/// opener's manager); a site is taken from that view's address, never from the message. Each handler
/// accepts only the shape it expects; anything else is dropped. All but the console
/// lines run as jobs on the main thread after the router has returned, holding the
/// view weakly. Main thread only.
class PageScriptMessageRouter {
public:
    /// The program's own script world: every handler is registered there, out of the
    /// page's reach (see `inIsolatedWorld`).
    static constexpr const char* kIsolatedWorld = "ombrel";
    /// A password the user typed into a page, kept until the page is left.
    struct TypedCredential {
        std::string domain;
        std::string username;
        std::string password;
    };

    /// The owners of the messages; a missing owner drops its messages.
    struct Handlers {
        std::function<void(platform::WebView&)> userClicked;
        std::function<void(const Url&, platform::WebView&)> middleClick;
        /// The user clicked a link of a frame of the view's page that loads in the frame.
        /// Told at once, inside the router: the engine's question about the navigation
        /// the click starts comes next.
        std::function<void(const Url&, platform::WebView&)> frameLinkClicked;
        /// A button of the download page `page` (its address) pressed.
        std::function<void(const std::string& action, const std::string& page, platform::WebView&)> downloadAction;
        std::function<void(const std::string& action, const nlohmann::json& body, platform::WebView&)> appFullscreen;
        std::function<void(const std::string& type, const nlohmann::json& body, platform::WebView&)> cookieConsent;
        std::function<void(double elapsedMs)> webauthnHealth;

        // The messages of features with owners elsewhere (topic summaries, agent pages,
        // site permissions, audio, autofill). A page's host is always its view's.
        std::function<void(const nlohmann::json& body, platform::WebView&)> topicSummaryAction;
        std::function<void(const nlohmann::json& body, platform::WebView&)> agentPageAction;
        std::function<void(const nlohmann::json& body, const std::string& host, platform::WebView&)> webNotification;
        std::function<void(const nlohmann::json& body, const std::string& host, platform::WebView&)> webGeolocation;
        std::function<void(bool playing, const std::string& frameKey, platform::WebView&)> audioState;
        /// Whether the view is the one the page viewer shows (autofill prompts only there).
        std::function<bool(platform::WebView&)> isDisplayed;
        std::function<void(const nlohmann::json& fields, platform::WebView&)> autofillFieldFocused;
        std::function<void(platform::WebView&)> autofillFieldBlurred;
        std::function<void(const nlohmann::json& form, platform::WebView&)> autofillFormSubmitted;
        std::function<void(const TypedCredential&, platform::WebView&)> autofillPasswordTyped;
        std::function<void(const nlohmann::json& address, platform::WebView&)> autofillAddressSubmitted;
        std::function<void(const nlohmann::json& card, platform::WebView&)> autofillCardSubmitted;
    };

    explicit PageScriptMessageRouter(Handlers handlers);

    /// Registers on `content` the handlers whose messages have an owner here, each in
    /// its world; a handler of a subsystem not built yet (its `Handlers` member left
    /// empty) is not registered at all, so a page cannot even post to it. Setting the
    /// member and installing again is all a subsystem needs to receive its messages.
    void install(platform::UserContent& content);

    /// Whether the router has an owner for a handler's messages (so registers it).
    bool hasOwner(const std::string& name) const;

    /// Whether a handler is registered in the program's own world (`kIsolatedWorld`),
    /// out of every page's reach, rather than in the page's: every one is, and the
    /// scripts that must run in the page's world post through `PageScriptRelay`, which
    /// holds each handler to its limits before a message leaves the page's process.
    static bool inIsolatedWorld(const std::string& name);

    /// Whether a handler's messages come from scripts of the page's world, which post
    /// through the relay; the others (the click tracker, the middle-click catcher, the
    /// download page's buttons) only from the program's own scripts, so a page cannot
    /// forge them even through the relay.
    static bool postedFromPagesWorld(const std::string& name);

    /// Whether a handler takes messages of the top frame only (the relay drops those a
    /// frame inside the page sends): a frame of another site must not speak for the page.
    static bool mainFrameOnly(const std::string& name);

    /// Checks one message and starts its job (public for tests).
    void route(const std::string& name, platform::WebView& sender, const nlohmann::json& body);

    /// The names this router answers when their owners are there.
    static const std::vector<std::string>& handlerNames();

    /// What each handler takes from a page, in size and rate.
    static platform::ScriptMessageLimits limitsFor(const std::string& name);

private:
    void later(platform::WebView& sender, std::function<void(platform::WebView&)> job);

    Handlers handlers_;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ombrel
