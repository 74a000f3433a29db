#pragma once

#include "Platform/Url.h"
#include "Platform/WebView.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>
#include <string>

namespace ombrel::platform {

/// What the web view delegates ask of the user and of the desktop: confirmations,
/// a page's dialogs, and opening files the user chose to open. The GTK front end
/// implements it with the window's dialogs; tests answer it themselves. Main thread.
class WebViewPrompts {
public:
    virtual ~WebViewPrompts() = default;

    /// Asks whether to hand `url` to the application that owns its scheme.
    virtual void confirmOpenExternal(const Url& url, std::function<void(bool)> decide) = 0;
    /// Hands `url` to the desktop's handler for its scheme.
    virtual void openExternal(const Url& url) = 0;
    /// Shows a page's alert, confirm or prompt; `host` names the page that asks.
    virtual void runJavaScriptDialog(const JavaScriptDialog& dialog, const std::string& host,
                                     std::function<void(JavaScriptDialogAnswer)> answer) = 0;
    /// Asks whether `host` may use the camera or the microphone.
    virtual void askMediaCapture(const MediaCaptureRequest& request, const std::string& host,
                                 std::function<void(bool)> decide) = 0;
    /// Lets the user choose files for a page's file input: several only when the
    /// request allows it. Answers exactly once; none when the user cancelled.
    virtual void chooseFiles(const OpenPanelRequest& request,
                             std::function<void(std::optional<std::vector<std::filesystem::path>>)> choose) = 0;
    /// Opens a file with its default application (only ever on the user's request).
    virtual void openFile(const std::filesystem::path& file) = 0;
    /// Shows a file selected in the file manager.
    virtual void revealFile(const std::filesystem::path& file) = 0;
    /// Opens a folder in the file manager.
    virtual void openFolder(const std::filesystem::path& folder) = 0;
};

}  // namespace ombrel::platform
