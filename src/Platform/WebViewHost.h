#pragma once

#include <memory>
#include <vector>

namespace ombrel::platform {

class WebView;

/// Something web views sit in: the parking lot's hidden host or a page viewer.
/// A view sits in at most one host; adding it to another takes it out of the first.
class WebViewHost {
public:
    virtual ~WebViewHost() = default;
    WebViewHost() = default;
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    /// The identity of the window the host is in; nullptr when it is in none.
    virtual const void* window() const = 0;
    /// Adds the view on top of the others, taking it out of wherever it was.
    virtual void addWebView(WebView& view) = 0;
    /// The views in this host, bottom to top.
    virtual std::vector<WebView*> webViews() const = 0;

    /// Expires when the host goes away, for holders that must not keep it alive.
    std::weak_ptr<const void> lifetime() const { return lifetime_; }

private:
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ombrel::platform
