#pragma once

// The web view as the rest of the program sees it. Only src/PlatformGtk/ knows
// that it is a WebKitGTK view; the pool, the probes, the navigation state machine
// and the view model work through this interface and are tested against a fake.

#include "Platform/Url.h"
#include "Platform/WebViewConfiguration.h"
#include "Platform/WebViewDownloadDelegate.h"
#include "Platform/WebViewHost.h"
#include "Platform/WebViewNavigationDelegate.h"
#include "Platform/WebViewTypes.h"
#include "Platform/WebViewUIDelegate.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <sigc++/sigc++.h>

namespace ombrel::platform {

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
    /// The icon the engine's favicon database holds for the page shown (its declared
    /// icon, else the site's "/favicon.ico"); none until the engine has one.
    virtual std::shared_ptr<WebViewImage> favicon() const { return nullptr; }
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
    /// Whether the user typed text into the page since its last committed load (a
    /// form may hold text not yet sent; such a view is not released to save memory).
    virtual bool hasTypedInput() const { return false; }
    /// Ends the view's web content process now (a view released to save memory: the
    /// engine would otherwise keep the process for a while).
    virtual void terminateWebProcess() {}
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
