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

/// A message as the engine holds it, read only as far as its handler's limits allow.
class ScriptMessageBody {
public:
    virtual ~ScriptMessageBody() = default;
    /// About how long its JSON text is, found without writing it: the exact length or
    /// more while it is within `limit`, and any number past `limit` once it is known to
    /// exceed it (so a walk stops there).
    virtual std::size_t sizeWithin(std::size_t limit) const = 0;
    /// Its JSON text; empty when it has none.
    virtual std::string json() const = 0;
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

    /// The same for a message the engine holds: its rate is checked before it is looked
    /// at, its size (`ScriptMessageBody::sizeWithin`) before its JSON text is written.
    /// Drops for size are logged as those for rate are.
    bool deliverMessage(const std::string& name, WebView& sender, const ScriptMessageBody& message);

    /// Whether a view's page floods a handler so far past its limits that the handler
    /// is best closed to that page, so that its messages are not even sent: more drops
    /// within `kDropLogInterval` than `floodDrops` of the handler's limits.
    bool isFlooding(const std::string& name, const WebView& sender) const;
    static std::size_t floodDrops(const ScriptMessageLimits& limits);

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
        /// The same for messages too long.
        std::size_t oversized = 0;
        std::optional<double> oversizedLoggedAt;
        /// Drops of either kind since `windowStart`, a window of `kDropLogInterval`.
        std::size_t windowDrops = 0;
        double windowStart = 0;
    };
    static void countDrop(Bucket& bucket, double now);
    /// The view's bucket for the handler, refilled to now.
    Bucket& bucket(const Handler& handler, const WebView& sender, double now);
    /// Whether the view's rate lets one more message through (and counts it).
    bool admit(const Handler& handler, const WebView& sender);
    /// Counts a message too long and says so, at most once in `kDropLogInterval`.
    void noteOversized(const Handler& handler, const WebView& sender, std::size_t size);

    std::vector<UserScript> scripts_;
    std::map<std::pair<const WebView*, std::string>, Bucket> buckets_;
    std::vector<Handler> handlers_;
    std::vector<std::shared_ptr<ContentRuleList>> ruleLists_;
    sigc::signal<void()> changed_;
};

}  // namespace ombrel::platform
