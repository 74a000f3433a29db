#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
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
    };

    void addUserScript(UserScript script);
    void removeAllUserScripts();
    const std::vector<UserScript>& userScripts() const { return scripts_; }

    /// Replaces an earlier handler of the same name.
    void addScriptMessageHandler(std::string name, std::optional<std::string> worldName, ScriptMessageHandler handler);
    void removeScriptMessageHandler(const std::string& name);
    const std::vector<Handler>& scriptMessageHandlers() const { return handlers_; }

    /// Replaces an earlier list with the same identifier.
    void addContentRuleList(std::shared_ptr<ContentRuleList> list);
    void removeContentRuleList(const std::string& identifier);
    const std::vector<std::shared_ptr<ContentRuleList>>& contentRuleLists() const { return ruleLists_; }

    /// Hands a page's message to the handler of that name; false when there is none.
    bool deliver(const std::string& name, WebView& sender, const nlohmann::json& body) const;

    /// Emitted after any change.
    sigc::signal<void()>& changed() { return changed_; }

private:
    std::vector<UserScript> scripts_;
    std::vector<Handler> handlers_;
    std::vector<std::shared_ptr<ContentRuleList>> ruleLists_;
    sigc::signal<void()> changed_;
};

}  // namespace ombrel::platform
