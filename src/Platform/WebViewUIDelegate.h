#pragma once

#include "Platform/WebViewConfiguration.h"
#include "Platform/WebViewTypes.h"

namespace ombrel::platform {

class WebView;

/// A dialog a page's script opens.
struct JavaScriptDialog {
    enum class Kind { alert, confirm, prompt, beforeUnload };
    Kind kind = Kind::alert;
    std::string message;
    std::string defaultText;   // prompt only
    std::optional<Url> frameURL;
    /// The page has shown a dialog before: the user is offered to stop its dialogs.
    bool offersToStop = false;
};

struct JavaScriptDialogAnswer {
    bool confirmed = false;            // OK pressed (confirm, prompt, leave the page)
    std::optional<std::string> text;   // prompt only; none when cancelled
    bool stopDialogs = false;          // the user stopped the page's further dialogs
};

/// Camera and microphone requests.
struct MediaCaptureRequest {
    enum class Kind { camera = 0, microphone = 1, cameraAndMicrophone = 2 };
    Kind kind = Kind::camera;
    std::optional<Url> origin;
};

/// A file input asks for files.
struct OpenPanelRequest {
    bool allowsMultipleSelection = false;
    std::vector<std::string> mimeTypes;
};

/// Windows and dialogs a page asks for.
class WebViewUIDelegate {
public:
    virtual ~WebViewUIDelegate() = default;
    /// A page opens a new window. `configuration` is the one the new web view must be
    /// made with (it ties the new view to its opener); answer none to refuse.
    virtual std::shared_ptr<WebView> createWebView(WebView& opener, const WebViewConfiguration& configuration,
                                                   const NavigationAction& action) {
        (void)opener, (void)configuration, (void)action;
        return nullptr;
    }
    /// The page closed its own window (window.close()).
    virtual void webViewDidClose(WebView&) {}
    /// What the page that opened a window asked of its shape.
    struct WindowFeatures {
        /// It asked for a window of its own shape (a size or position), which comes
        /// without the browser's bars: a popup rather than a new browser window.
        bool sizeGiven = false;
    };
    /// A window made by `createWebView` is ready to be shown, with what its page asked of it.
    virtual void webViewReadyToShow(WebView& window, const WindowFeatures& features) { (void)window, (void)features; }

    /// A page's alert, confirm or prompt. Answer exactly once; without an answer of
    /// its own the delegate lets the engine show its standard dialog (return false).
    virtual bool runJavaScriptDialog(WebView&, const JavaScriptDialog& dialog,
                                     std::function<void(JavaScriptDialogAnswer)> answer) {
        (void)dialog, (void)answer;
        return false;
    }
    /// A page asks for camera or microphone. Answer exactly once; the default refuses.
    virtual void decideMediaCapturePermission(WebView&, const MediaCaptureRequest& request,
                                              std::function<void(bool granted)> decide) {
        (void)request;
        decide(false);
    }
    /// A page's file input opens the file chooser. Answer the chosen files exactly
    /// once (none: cancelled); return false to let the engine show its own chooser.
    virtual bool runOpenPanel(WebView&, const OpenPanelRequest& request,
                              std::function<void(std::optional<std::vector<std::filesystem::path>>)> choose) {
        (void)request, (void)choose;
        return false;
    }
};

}  // namespace ombrel::platform
