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
    static void start(WebKitDownload* download, const Url& url, std::weak_ptr<WebViewDownloadDelegate> delegate);

    GtkWebViewDownload(WebKitDownload* download, Url url, std::weak_ptr<WebViewDownloadDelegate> delegate);
    ~GtkWebViewDownload() override;

    Url url() const override { return url_; }
    void cancel() override;

private:
    struct Signals;
    void end();

    WebKitDownload* download_;
    Url url_;
    std::weak_ptr<WebViewDownloadDelegate> delegate_;
    std::shared_ptr<GtkWebViewDownload> self_;  // alive until finished or failed
};

}  // namespace ombrel::platform::gtk
