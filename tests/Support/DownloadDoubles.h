#pragma once

#include "Models/DownloadItem.h"
#include "Platform/FileLauncher.h"
#include "Platform/WebViewDownloadDelegate.h"

#include <string>
#include <vector>

namespace ombrel::test {

/// An engine download that counts the cancels asked of it (of `source`, in `view`).
class RecordingDownload final : public platform::WebViewDownload {
public:
    Url url() const override { return source; }
    void cancel() override { ++cancels; }
    std::string mimeType() const override { return type; }
    std::shared_ptr<platform::WebView> webView() const override { return view.lock(); }
    int cancels = 0;
    Url source = *Url::parse("https://files.example/file");
    std::string type;
    std::weak_ptr<platform::WebView> view;
};

/// A desktop launcher that notes the names of the files it is handed.
class RecordingLauncher final : public platform::FileLauncher {
public:
    void open(const std::filesystem::path& file) override { opened.push_back(file.filename().string()); }
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file.filename().string()); }
    std::vector<std::string> opened, revealed;
};

/// A record with the counts the rows and the derived values read.
inline DownloadItem downloadItem(DownloadItem::State state, std::int64_t total, std::int64_t received, double rate,
                                 std::optional<std::string> error = std::nullopt) {
    DownloadItem item;
    item.state = state;
    item.totalBytes = total;
    item.receivedBytes = received;
    item.bytesPerSecond = rate;
    item.errorMessage = std::move(error);
    return item;
}

}  // namespace ombrel::test
