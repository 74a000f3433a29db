#pragma once

#include "Platform/WebViewTypes.h"

#include <cstdint>
#include <memory>

namespace ombrel::platform {

class WebView;

/// One download started by a web view.
class WebViewDownload {
public:
    virtual ~WebViewDownload() = default;
    virtual Url url() const = 0;
    virtual void cancel() = 0;
    /// Bytes received so far.
    virtual std::int64_t receivedBytes() const { return 0; }
    /// Bytes the server announced; 0 or less when it announced none.
    virtual std::int64_t expectedBytes() const { return 0; }
    /// The media type of what is downloaded, once its response came; empty when unknown.
    virtual std::string mimeType() const { return {}; }
    /// A reference that keeps the download object alive while it is held (none when
    /// the owner keeps it alive some other way).
    virtual std::shared_ptr<WebViewDownload> retained() { return nullptr; }
    /// The web view the download started in, while it lives.
    virtual std::shared_ptr<WebView> webView() const { return nullptr; }
};

/// Decides where downloads go and follows them.
class WebViewDownloadDelegate {
public:
    virtual ~WebViewDownloadDelegate() = default;
    /// Answer the destination file, or none to cancel the download. The file may
    /// already exist (the delegate reserves it): the download fills it.
    virtual void decideDestination(WebViewDownload&, const std::string& suggestedFilename,
                                   std::function<void(std::optional<std::filesystem::path>)> decide) {
        (void)suggestedFilename;
        decide(std::nullopt);
    }
    virtual void downloadProgressed(WebViewDownload&, double fraction) { (void)fraction; }
    virtual void downloadFinished(WebViewDownload&) {}
    virtual void downloadFailed(WebViewDownload&, const WebViewError&) {}
};

}  // namespace ombrel::platform
