#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <sigc++/sigc++.h>

namespace ombrel::platform {

class WebView;

/// A script injected into every page of the views that carry it.
struct UserScript {
    enum class InjectionTime { documentStart, documentEnd };
    std::string source;
    InjectionTime injectionTime = InjectionTime::documentEnd;
    bool forMainFrameOnly = true;
    /// None: the page's own world; else an isolated world of that name.
    std::optional<std::string> worldName;
};

/// A compiled list of content-blocking rules (the JSON rule format).
class ContentRuleList {
public:
    virtual ~ContentRuleList() = default;
    virtual const std::string& identifier() const = 0;
};

/// Receives the messages a page posts to a named handler
/// (`window.webkit.messageHandlers.<name>.postMessage(value)`), with the view that sent it.
using ScriptMessageHandler = std::function<void(WebView& sender, const nlohmann::json& body)>;

/// What a handler takes from one view: a message longer than `maxBytes` as JSON text
/// is dropped, and so is every message beyond a run of `burst` at more than
/// `perSecond` (a token bucket per view and handler).
struct ScriptMessageLimits {
    std::size_t maxBytes = 64 * 1024;
    double perSecond = 20;
    double burst = 60;
};

/// The scripts, script-message handlers and content rules shared by the browser's
/// views. Each view mirrors them into a content manager of its own, so every message
/// is known to come from its view; a change here reaches every view at once.
/// Main thread only.
class UserContent {
public:
    struct Handler {
        std::string name;
        std::optional<std::string> worldName;
        ScriptMessageHandler handler;
        ScriptMessageLimits limits;
    };

    void addUserScript(UserScript script);
    void removeAllUserScripts();
    const std::vector<UserScript>& userScripts() const { return scripts_; }

    /// Replaces an earlier handler of the same name.
    void addScriptMessageHandler(std::string name, std::optional<std::string> worldName, ScriptMessageHandler handler,
                                 ScriptMessageLimits limits = {});
    void removeScriptMessageHandler(const std::string& name);
    const std::vector<Handler>& scriptMessageHandlers() const { return handlers_; }

    /// Replaces an earlier list with the same identifier.
    void addContentRuleList(std::shared_ptr<ContentRuleList> list);
    void removeContentRuleList(const std::string& identifier);
    const std::vector<std::shared_ptr<ContentRuleList>>& contentRuleLists() const { return ruleLists_; }

    /// Hands a page's message to the handler of that name; false when there is none.
    bool deliver(const std::string& name, WebView& sender, const nlohmann::json& body) const;

    /// Hands a message as the page sent it (its JSON text) to the handler of that name,
    /// within the handler's limits: a message too long, not JSON, or beyond the view's
    /// rate is dropped before it is read, with a log line that holds nothing of it
    /// (drops for rate: one line in `kDropLogInterval` seconds, with their count).
    /// False when it was not delivered.
    bool deliverMessageText(const std::string& name, WebView& sender, std::string_view json);

    static constexpr double kDropLogInterval = 10;

    /// Emitted after any change.
    sigc::signal<void()>& changed() { return changed_; }

private:
    struct Bucket {
        double tokens = 0;
        double refilledAt = 0;
        /// Messages dropped since the last line that said so, and when that was.
        std::size_t dropped = 0;
        std::optional<double> droppedLoggedAt;
    };
    /// Whether the view's rate lets one more message through (and counts it).
    bool admit(const Handler& handler, const WebView& sender);

    std::vector<UserScript> scripts_;
    std::map<std::pair<const WebView*, std::string>, Bucket> buckets_;
    std::vector<Handler> handlers_;
    std::vector<std::shared_ptr<ContentRuleList>> ruleLists_;
    sigc::signal<void()> changed_;
};

}  // namespace ombrel::platform
