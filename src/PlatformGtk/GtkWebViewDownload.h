#pragma once

#include "Platform/WebView.h"

#include <memory>

typedef struct _WebKitDownload WebKitDownload;

namespace ombrel::platform::gtk {

/// One engine download, handed to the web view's download delegate, which decides
/// the destination and follows it. Keeps itself alive until the download ends.
class GtkWebViewDownload final : public WebViewDownload, public std::enable_shared_from_this<GtkWebViewDownload> {
public:
    /// Follows `download` (a borrowed reference) for `delegate`.
    static void start(WebKitDownload* download, const Url& url, std::weak_ptr<WebViewDownloadDelegate> delegate,
                      std::weak_ptr<WebView> webView = {});

    GtkWebViewDownload(WebKitDownload* download, Url url, std::weak_ptr<WebViewDownloadDelegate> delegate,
                       std::weak_ptr<WebView> webView = {});
    ~GtkWebViewDownload() override;

    /// Whether a follower is already attached to `download`.
    static bool isFollowed(WebKitDownload* download);

    Url url() const override { return url_; }
    void cancel() override;
    std::int64_t receivedBytes() const override;
    std::int64_t expectedBytes() const override;
    std::string mimeType() const override;
    std::shared_ptr<WebViewDownload> retained() override { return shared_from_this(); }
    std::shared_ptr<WebView> webView() const override { return webView_.lock(); }

private:
    struct Signals;
    void end();

    WebKitDownload* download_;
    Url url_;
    std::weak_ptr<WebViewDownloadDelegate> delegate_;
    std::weak_ptr<WebView> webView_;
    std::shared_ptr<GtkWebViewDownload> self_;  // alive until finished or failed
};

}  // namespace ombrel::platform::gtk
