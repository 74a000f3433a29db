#pragma once

// The web view as the rest of the program sees it. Only src/Platform/Gtk/ knows
// that it is a WebKitGTK view; the pool, the probes, the navigation state machine
// and the view model work through this interface and are tested against a fake.

#include "Platform/Url.h"
#include "Platform/WebViewConfiguration.h"
#include "Platform/WebViewHost.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sigc++/sigc++.h>

namespace ombrel::platform {

class WebView;
class WebViewDownload;

/// A still image of a page.
class WebViewImage {
public:
    virtual ~WebViewImage() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    /// The image as PNG bytes (for caches and tests).
    virtual std::string pngData() const = 0;
};

/// The answer of a script run in a page: a JSON value, or an error text.
struct JavaScriptResult {
    nlohmann::json value;
    std::optional<std::string> error;
    bool ok() const { return !error.has_value(); }
};
using JavaScriptCallback = std::function<void(JavaScriptResult)>;

/// Element fullscreen of a page, with the engine's numbering.
enum class FullscreenState { notInFullscreen = 0, entering = 1, inFullscreen = 2, exiting = 3 };

/// Which observable value of a web view changed.
enum class WebViewProperty { url, title, estimatedProgress, isLoading, canGoBack, canGoForward, isPlayingAudio, fullscreenState };

struct BackForwardItem {
    Url url;
    std::string title;
    /// Names the item within its view's list for as long as the item is in it (0: unknown).
    std::uint64_t identity = 0;
};

/// What kind of navigation a page asked for.
enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

/// Modifier keys held during a click: Command is Ctrl, Option is Alt.
enum KeyModifier : unsigned {
    modifierShift = 1u << 0,
    modifierControl = 1u << 1,
    modifierAlt = 1u << 2,
    modifierSuper = 1u << 3,
    modifierCapsLock = 1u << 4,
};

struct NavigationAction {
    Url url;
    NavigationType type = NavigationType::other;
    bool isMainFrame = true;      // the target is the main frame (false for subframes and new windows)
    bool isUserGesture = false;
    bool isRedirect = false;
    unsigned modifiers = 0;       // KeyModifier bits
    unsigned mouseButton = 0;     // 0 none, 1 primary, 2 middle, 3 secondary
    std::optional<std::string> targetFrameName;
};

enum class NavigationPolicy { allow, cancel, download };

struct NavigationResponse {
    Url url;
    int statusCode = 0;
    std::string mimeType;
    bool isMainFrame = true;
    bool canShowMimeType = true;
    std::optional<std::string> suggestedFilename;
    /// An HTTP(S) response, with its "Content-Disposition" header when it has one.
    bool isHttp = false;
    std::optional<std::string> contentDisposition;
};

enum class ResponsePolicy { allow, cancel, download };

struct WebViewError {
    std::string domain;
    int code = 0;
    std::string message;
    std::optional<Url> failingUrl;
    bool isCancellation = false;
};

/// Receives the navigation events of the web views it is given to. Every method has
/// a neutral default, so a delegate overrides only what it decides.
class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    virtual void decidePolicyForNavigationAction(WebView&, const NavigationAction&,
                                                 std::function<void(NavigationPolicy)> decide) {
        decide(NavigationPolicy::allow);
    }
    virtual void decidePolicyForResponse(WebView&, const NavigationResponse&, std::function<void(ResponsePolicy)> decide) {
        decide(ResponsePolicy::allow);
    }
    virtual void didStartProvisionalNavigation(WebView&) {}
    virtual void didReceiveServerRedirect(WebView&) {}
    virtual void didCommitNavigation(WebView&) {}
    virtual void didFinishNavigation(WebView&) {}
    virtual void didFailNavigation(WebView&, const WebViewError&) {}
    virtual void webContentProcessDidTerminate(WebView&) {}
};

/// A dialog a page's script opens.
struct JavaScriptDialog {
    enum class Kind { alert, confirm, prompt, beforeUnload };
    Kind kind = Kind::alert;
    std::string message;
    std::string defaultText;   // prompt only
    std::optional<Url> frameURL;
};

struct JavaScriptDialogAnswer {
    bool confirmed = false;            // OK pressed (confirm, prompt, leave the page)
    std::optional<std::string> text;   // prompt only; none when cancelled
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

/// One download started by a web view.
class WebViewDownload {
public:
    virtual ~WebViewDownload() = default;
    virtual Url url() const = 0;
    virtual void cancel() = 0;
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

struct FindOptions {
    bool caseSensitive = false;
    bool backwards = false;
    bool wrapAround = true;
};

/// A browser web view. Main thread only. Web views are shared objects compared by
/// identity (the object's address); bookkeeping that outlives a call holds them
/// through `std::weak_ptr`.
class WebView : public std::enable_shared_from_this<WebView> {
public:
    virtual ~WebView() = default;
    WebView() = default;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Loading
    virtual void load(const Url& url) = 0;
    /// Loads a request with the protocol's default cache policy and a time-out.
    virtual void load(const Url& url, double timeoutSeconds) { (void)timeoutSeconds, load(url); }
    /// Loads HTML text; `baseUrl` none loads it with no base address.
    virtual void loadHtml(const std::string& html, const std::optional<Url>& baseUrl) = 0;
    /// Loads bytes of a given MIME type (a saved page: "multipart/related") as if they
    /// came from `baseUrl`.
    virtual void loadData(const std::string& bytes, const std::string& mimeType, const std::optional<Url>& baseUrl) = 0;
    virtual void stopLoading() = 0;
    virtual void reload() = 0;
    virtual void reloadFromOrigin() = 0;

    // Back and forward
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    /// Nearest first.
    virtual std::vector<BackForwardItem> backList() const = 0;
    virtual std::vector<BackForwardItem> forwardList() const = 0;
    /// Goes to an item: negative steps back, positive forward.
    virtual void goToBackForwardItem(int offset) = 0;
    /// The item the view stands at; none when its list is empty.
    virtual std::optional<BackForwardItem> currentItem() const { return std::nullopt; }

    // What is shown
    virtual std::optional<Url> url() const = 0;
    virtual std::string title() const = 0;
    virtual double estimatedProgress() const = 0;
    virtual bool isLoading() const = 0;
    /// Emitted after an observable value changed.
    virtual sigc::signal<void(WebViewProperty)>& propertyChanged() = 0;

    // Scripts
    /// Runs a script in the page's world, or in the named isolated world.
    virtual void evaluateJavaScript(const std::string& script, const std::optional<std::string>& worldName,
                                    JavaScriptCallback completion) = 0;
    void evaluateJavaScript(const std::string& script, JavaScriptCallback completion = {}) {
        evaluateJavaScript(script, std::nullopt, std::move(completion));
    }

    // Delegates (held weakly)
    virtual void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) = 0;
    virtual void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) = 0;
    virtual void setDownloadDelegate(std::weak_ptr<WebViewDownloadDelegate> delegate) = 0;
    virtual std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const = 0;
    virtual std::shared_ptr<WebViewUIDelegate> uiDelegate() const = 0;
    virtual std::shared_ptr<WebViewDownloadDelegate> downloadDelegate() const = 0;

    // Downloads
    /// Starts a download of `url` in this view's session, handed to the download delegate.
    virtual void startDownload(const Url& url) = 0;

    // Middle-clicked links, reported to the owner
    virtual void setMiddleClickLinkHandler(std::function<void(const Url&)> handler) = 0;

    // Configuration
    virtual void setCustomUserAgent(const std::string& userAgent) = 0;
    virtual std::string customUserAgent() const = 0;
    virtual void setInspectable(bool inspectable) = 0;
    /// The session the view was built in (cookies, storage); fixed for its life.
    virtual std::shared_ptr<WebsiteDataStore> dataStore() const = 0;
    /// The configuration the view was built with.
    virtual const WebViewConfiguration& configuration() const = 0;

    // Snapshots, saving, session state
    /// A still image of the visible area; none when it cannot be taken.
    virtual void takeSnapshot(std::function<void(std::shared_ptr<WebViewImage>)> completion) = 0;
    /// Saves the page as a single-file web archive (MHTML).
    virtual void saveWebArchive(const std::filesystem::path& file, std::function<void(bool)> completion) = 0;
    /// The back/forward list and position as bytes, to restore in a later run.
    virtual std::optional<std::string> sessionState() const = 0;
    virtual bool restoreSessionState(const std::string& data) = 0;

    // Find in page
    /// Highlights matches; the completion gets the number found (0 when none).
    virtual void find(const std::string& text, const FindOptions& options, std::function<void(unsigned)> completion) = 0;
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;
    virtual void finishFind() = 0;

    // Audio and fullscreen
    virtual bool isPlayingAudio() const = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual FullscreenState fullscreenState() const = 0;
    /// Emitted when the web content process of this view ended unexpectedly.
    virtual sigc::signal<void()>& webProcessTerminated() = 0;

    // Placement in the view tree (parking lot and page viewer)
    /// The host the view sits in, or none (detached, or inside something else).
    virtual WebViewHost* host() const = 0;
    /// Takes the view out of whatever it sits in.
    virtual void removeFromHost() = 0;
    virtual bool isHidden() const = 0;
    virtual void setHidden(bool hidden) = 0;
    /// While true the view neither takes the pointer nor changes the cursor.
    virtual bool isCursorTrackingSuppressed() const = 0;
    virtual void setCursorTrackingSuppressed(bool suppressed) = 0;
};

using WebViewPtr = std::shared_ptr<WebView>;
using WeakWebViewPtr = std::weak_ptr<WebView>;

}  // namespace ombrel::platform
