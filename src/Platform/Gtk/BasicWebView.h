#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GtkWidget GtkWidget;

namespace ombrel::platform::gtk {

/// A WebKitGTK web view with its own user-content manager, so every script
/// message it receives is known to come from this view. Pages post JSON to a named
/// handler with `window.webkit.messageHandlers.<name>.postMessage(value)`.
class BasicWebView {
public:
    using MessageHandler = std::function<void(const nlohmann::json&)>;

    BasicWebView();
    ~BasicWebView();
    BasicWebView(const BasicWebView&) = delete;
    BasicWebView& operator=(const BasicWebView&) = delete;

    void loadUrl(const std::string& url);
    void loadHtml(const std::string& html, const std::string& baseUrl);

    /// Registers a script-message handler in the page's world.
    void addScriptMessageHandler(const std::string& name, MessageHandler handler);

    /// Current address and title ("" when none).
    std::string url() const;
    std::string title() const;
    bool isLoading() const;

    /// Called when a main-frame load finishes.
    void setLoadFinishedHandler(std::function<void()> handler) { loadFinished_ = std::move(handler); }

    GtkWidget* widget() const;
    WebKitWebView* webView() const { return view_; }

private:
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::map<std::string, std::unique_ptr<MessageHandler>> handlers_;
    std::function<void()> loadFinished_;
};

}  // namespace ombrel::platform::gtk
