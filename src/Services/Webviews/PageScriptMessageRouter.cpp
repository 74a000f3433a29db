#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Models/OmbrelDocURL.h"
#include "Services/Webviews/DocumentToolbarActions.h"
#include "Services/Webviews/WebViewLog.h"

#include "Platform/Log.h"
#include "Platform/Scheduler.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logLine;

namespace {

std::optional<std::string> stringField(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Page text as a log line may hold it: control characters escaped, at most `limit` bytes
// (cut on a UTF-8 boundary).
std::string printableForLog(const std::string& text, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            static const char* const kHex = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.size() >= limit) {
        std::size_t cut = std::min(out.size(), limit);
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out += "…";
    }
    return out;
}

}  // namespace

platform::ScriptMessageLimits PageScriptMessageRouter::limitsFor(const std::string& name) {
    platform::ScriptMessageLimits limits;  // a few small messages a second
    if (name == "jsConsole") {
        limits.maxBytes = 16 * 1024;
        limits.perSecond = 50;
        limits.burst = 200;
    } else if (name == "cookieConsent") {
        // A banner's markup and buttons for the AI fallback are the largest it sends.
        limits.maxBytes = 256 * 1024;
        limits.perSecond = 5;
        limits.burst = 20;
    } else if (name == "topicSummaryAction" || name == "agentPageAction") {
        limits.maxBytes = 256 * 1024;
    } else if (name == "webGeolocation" || name == "webNotification") {
        // A page's requests and notifications: a few a second, each small.
        limits.maxBytes = 16 * 1024;
        limits.perSecond = 5;
        limits.burst = 20;
    } else if (name == "audioState") {
        limits.maxBytes = 256;
    } else if (name == "downloadAction") {
        // A button the user presses: a press a second or so at most.
        limits.maxBytes = 1024;
        limits.perSecond = 1;
        limits.burst = 3;
    }
    return limits;
}

const std::vector<std::string>& PageScriptMessageRouter::handlerNames() {
    static const std::vector<std::string> names = {
        "jsConsole",            "userClicked",           "middleClick",          "frameLinkClicked",
        "downloadAction",       "topicSummaryAction",  "agentPageAction",       "webNotification",
        "webGeolocation",       "audioState",          "webauthnHealth",
        "autofillFieldFocused", "autofillFieldBlurred", "autofillFormSubmitted", "autofillPasswordTyped",
        "autofillAddressSubmitted", "autofillCardSubmitted", "autofillPaymentDetected", "appFullscreen",
        "cookieConsent"};
    return names;
}

PageScriptMessageRouter::PageScriptMessageRouter(Handlers handlers) : handlers_(std::move(handlers)) {}

bool PageScriptMessageRouter::inIsolatedWorld(const std::string&) {
    // Every handler: the scripts of the page's world post through the relay.
    return true;
}

bool PageScriptMessageRouter::postedFromPagesWorld(const std::string& name) {
    // The autofill engine and payment scan post from the program's own world; only the
    // watch of a page's own fetch logins stands in the page's.
    if (name.starts_with("autofill")) return name == "autofillFormSubmitted";
    // The buttons of the program's documents post from its own world, for the user's clicks.
    if (DocumentToolbarActions::isToolbarHandler(name)) return false;
    // The audio observer reports from the program's own world: a page cannot claim to play.
    return name != "userClicked" && name != "middleClick" && name != "downloadAction" && name != "audioState" &&
           name != "frameLinkClicked";
}

bool PageScriptMessageRouter::mainFrameOnly(const std::string& name) {
    // A frame of another site inside the page must not ask for the page's site.
    return name.starts_with("autofill") || name == "webGeolocation" || name == "webNotification";
}

bool PageScriptMessageRouter::hasOwner(const std::string& name) const {
    const auto& h = handlers_;
    if (name == "jsConsole") return true;  // the opt-in web view log
    if (name == "userClicked") return bool(h.userClicked);
    if (name == "middleClick") return bool(h.middleClick);
    if (name == "frameLinkClicked") return bool(h.frameLinkClicked);
    if (name == "downloadAction") return bool(h.downloadAction);
    if (name == "appFullscreen") return bool(h.appFullscreen);
    if (name == "cookieConsent") return bool(h.cookieConsent);
    if (name == "webauthnHealth") return bool(h.webauthnHealth);
    if (name == "topicSummaryAction") return bool(h.topicSummaryAction);
    if (name == "agentPageAction") return bool(h.agentPageAction);
    if (name == "webNotification") return bool(h.webNotification);
    if (name == "webGeolocation") return bool(h.webGeolocation);
    if (name == "audioState") return bool(h.audioState);
    if (name == "autofillFieldFocused") return bool(h.autofillFieldFocused);
    if (name == "autofillFieldBlurred") return bool(h.autofillFieldBlurred);
    if (name == "autofillFormSubmitted") return bool(h.autofillFormSubmitted);
    if (name == "autofillPasswordTyped") return bool(h.autofillPasswordTyped);
    if (name == "autofillAddressSubmitted") return bool(h.autofillAddressSubmitted);
    // A payment form is noted in the log for the card autofill, once there is one.
    if (name == "autofillCardSubmitted" || name == "autofillPaymentDetected") return bool(h.autofillCardSubmitted);
    return false;
}

void PageScriptMessageRouter::install(platform::UserContent& content) {
    std::weak_ptr<const int> alive = lifetime_;
    for (const auto& name : handlerNames()) {
        if (!hasOwner(name)) {
            content.removeScriptMessageHandler(name);
            continue;
        }
        content.addScriptMessageHandler(
            name, inIsolatedWorld(name) ? std::optional<std::string>(kIsolatedWorld) : std::nullopt,
            [this, alive, name](platform::WebView& sender, const nlohmann::json& body) {
                if (!alive.expired()) route(name, sender, body);
            },
            limitsFor(name));
    }
}

void PageScriptMessageRouter::later(platform::WebView& sender, std::function<void(platform::WebView&)> job) {
    std::weak_ptr<platform::WebView> weakView = sender.weak_from_this();
    std::weak_ptr<const int> alive = lifetime_;
    auto run = [weakView, alive, job = std::move(job)] {
        if (alive.expired()) return;
        if (auto view = weakView.lock()) job(*view);
    };
    if (platform::Scheduler::hasMain()) platform::Scheduler::main().post(std::move(run));
    else run();
}

void PageScriptMessageRouter::route(const std::string& name, platform::WebView& sender, const nlohmann::json& body) {
    // A page an agent wrote reaches its own toolbar's handler and the console log, nothing else.
    if (name != "agentPageAction" && name != "jsConsole")
        if (const auto shown = sender.url())
            if (const auto document = OmbrelDocURL::parse(*shown); document && document->kind == OmbrelDocURL::Kind::agentPage)
                return;
    // A message whose handler takes one text field of it (the message is dropped without
    // it), the whole body and the sending view.
    const auto laterWithText = [&](const char* field, const auto& handler) {
        auto text = stringField(body, field);
        if (!text || !handler) return;
        later(sender, [h = handler, t = std::move(*text), body](platform::WebView& view) { h(t, body, view); });
    };
    if (name == "jsConsole") {
        if (!body.is_object()) return;
        if (!WebViewLog::isEnabled()) return;
        const auto level = printableForLog(upper(stringField(body, "level").value_or("log")), 8);
        const auto frame = stringField(body, "frame").value_or("") == "main" ? "main" : "iframe";
        const auto text = printableForLog(stringField(body, "msg").value_or(""), 500);
        // Page text: only in the opt-in web view log, escaped and cut; the address is the view's.
        const auto url = sender.url();
        WebViewLog::log("🟨[js:" + level + ":" + frame + "] " + text + " (" +
                        (url ? url->redactedForLog() : std::string("?")) + ")");
        return;
    }
    if (name == "webauthnHealth") {
        if (!body.is_object() || !body.contains("elapsedMs") || !body["elapsedMs"].is_number()) return;
        const double elapsed = body["elapsedMs"].get<double>();
        if (handlers_.webauthnHealth) later(sender, [h = handlers_.webauthnHealth, elapsed](platform::WebView&) { h(elapsed); });
        return;
    }
    if (name == "userClicked") {
        if (handlers_.userClicked) later(sender, handlers_.userClicked);
        return;
    }
    if (name == "frameLinkClicked") {
        if (!body.is_string()) return;
        const auto url = Url::parse(body.get<std::string>());
        if (url && handlers_.frameLinkClicked) handlers_.frameLinkClicked(*url, sender);
        return;
    }
    if (name == "middleClick") {
        if (!body.is_string()) return;
        auto url = Url::parse(body.get<std::string>());
        // A page can only ask for web addresses to be opened this way.
        if (!url || !url->isHttpOrHttps()) return;
        logLine("🖱️ Middle-click on link (via JS): " + url->redactedForLog());
        if (handlers_.middleClick)
            later(sender, [h = handlers_.middleClick, u = *url](platform::WebView& view) { h(u, view); });
        return;
    }
    if (name == "downloadAction") {
        if (!body.is_object()) return;
        for (const auto& [key, value] : body.items())
            if (!value.is_string()) return;
        auto action = stringField(body, "action");
        if (!action) return;
        if (handlers_.downloadAction)
            later(sender, [h = handlers_.downloadAction, a = *action,
                           p = stringField(body, "page").value_or("")](platform::WebView& view) { h(a, p, view); });
        return;
    }
    if (name == "appFullscreen") {
        laterWithText("action", handlers_.appFullscreen);
        return;
    }
    if (name == "topicSummaryAction" || name == "agentPageAction") {
        // Their owners check the page's origin and the payload themselves.
        const auto& handler = name == "topicSummaryAction" ? handlers_.topicSummaryAction : handlers_.agentPageAction;
        if (handler) later(sender, [h = handler, body](platform::WebView& view) { h(body, view); });
        return;
    }
    if (name == "webNotification" || name == "webGeolocation") {
        const auto& handler = name == "webNotification" ? handlers_.webNotification : handlers_.webGeolocation;
        if (handler)
            later(sender, [h = handler, body](platform::WebView& view) {
                // The asking site is the view's own, never what the page says it is.
                const auto url = view.url();
                h(body, url ? url->host().value_or("") : std::string(), view);
            });
        return;
    }
    if (name == "audioState") {
        if (!body.is_object() || !body.contains("playing") || !body["playing"].is_boolean()) return;
        const bool playing = body["playing"].get<bool>();
        auto frame = stringField(body, "frame").value_or("sub");
        if (frame.empty() || frame.size() > 32) frame = "sub";
        if (handlers_.audioState)
            later(sender, [h = handlers_.audioState, playing, frame](platform::WebView& view) { h(playing, frame, view); });
        return;
    }
    if (name == "autofillFieldFocused") {
        if (!body.is_object()) return;
        if (handlers_.autofillFieldFocused)
            later(sender, [h = handlers_.autofillFieldFocused, d = handlers_.isDisplayed, body](platform::WebView& view) {
                // A background pin or a view hidden behind a probe never raises a prompt.
                if (d && d(view)) h(body, view);
            });
        return;
    }
    if (name == "autofillFieldBlurred") {
        if (handlers_.autofillFieldBlurred)
            later(sender, [h = handlers_.autofillFieldBlurred, d = handlers_.isDisplayed](platform::WebView& view) {
                if (d && d(view)) h(view);
            });
        return;
    }
    if (name == "autofillFormSubmitted" || name == "autofillAddressSubmitted" || name == "autofillCardSubmitted") {
        if (!body.is_object()) return;
        const auto& handler = name == "autofillFormSubmitted"      ? handlers_.autofillFormSubmitted
                              : name == "autofillAddressSubmitted" ? handlers_.autofillAddressSubmitted
                                                                   : handlers_.autofillCardSubmitted;
        if (handler) later(sender, [h = handler, body](platform::WebView& view) { h(body, view); });
        return;
    }
    if (name == "autofillPasswordTyped") {
        auto password = stringField(body, "password");
        if (!password || password->empty()) return;
        TypedCredential typed{stringField(body, "domain").value_or(""), stringField(body, "username").value_or(""),
                              std::move(*password)};
        if (handlers_.autofillPasswordTyped)
            later(sender, [h = handlers_.autofillPasswordTyped, typed = std::move(typed)](platform::WebView& view) {
                h(typed, view);
            });
        return;
    }
    if (name == "autofillPaymentDetected") {
        if (!body.is_object()) return;
        // What the page names is not logged: the site is the view's own.
        const auto url = sender.url();
        logLine("💳 Payment form detected on " + (url ? url->host().value_or("") : std::string()));
        return;
    }
    if (name == "cookieConsent") {
        laterWithText("type", handlers_.cookieConsent);
        return;
    }
}

}  // namespace ombrel
