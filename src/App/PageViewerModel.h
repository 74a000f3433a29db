#pragma once

#include "Platform/Uuid.h"
#include "Platform/Published.h"
#include "Platform/WebView.h"

#include <sigc++/sigc++.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class BrowserViewModel;
}

namespace ombrel::app {

/// Which web view the window's page viewer shows, without its widgets: the window's
/// placeholder (the view model's fallback web view, else a new one) is the pool's
/// active entry until a page of the map shows; then the probe of a load, else the
/// pool's active web view. Also the viewer's page commands that need no toolkit (the
/// page given at launch, the live pages kept for a hot restore, saving the page).
/// Main thread only.
class PageViewerModel {
public:
    explicit PageViewerModel(BrowserViewModel& viewModel);
    ~PageViewerModel();
    PageViewerModel(const PageViewerModel&) = delete;
    PageViewerModel& operator=(const PageViewerModel&) = delete;

    /// The window's placeholder (the view model's fallback web view, else a new one),
    /// registered as the pool's active entry; the pool decides how long it lives.
    platform::WebViewPtr makePlaceholder();
    /// Takes the placeholder out of the pool (the window goes), if it is still there.
    void releasePlaceholder();

    /// The web view the viewer shows now (the pool hands one out when none is active).
    platform::WebViewPtr webViewToShow();
    /// The web view whose page is on screen now: the probe of a load, else the pool's
    /// active web view (none while the pool has none).
    platform::WebViewPtr visibleWebView() const;
    /// Emitted when the web view to show may have changed.
    sigc::signal<void()>& shownWebViewChanged() { return shownWebViewChanged_; }

    /// A page given on the command line opens as a new search would, and wins over the
    /// page last on show.
    void openStartAddress(const std::string& url);
    /// Keeps the live pages for a hot restore (the window closes or goes to the background).
    void keepLivePagesForHotRestore();
    /// The file name offered for saving the page on show (none: nothing to save).
    std::optional<std::string> suggestedSaveName() const;
    void savePage(const std::filesystem::path& file);
    /// Whether an address from outside (another program, a window-opening click) is
    /// still being probed.
    bool isProbingOutsideAddress() const;

    /// What the viewer lays over the page: the saved picture of a restored page while it
    /// draws itself, the page's TL;DR card and the veil over a link's load.
    Published<std::optional<std::string>>& previewScreenshot();
    Published<bool>& isHotRestoring();
    /// The TL;DR card: shown, its summary, a summary being made; `refreshTLDR` makes it again.
    Published<bool>& isTLDRVisible();
    Published<std::optional<std::string>>& tldrSummary();
    Published<bool>& isGeneratingTLDR();
    void refreshTLDR();
    Published<bool>& isLinkNavigationLoading();

private:
    BrowserViewModel& viewModel_;
    std::optional<Uuid> placeholderEntryId_;
    sigc::signal<void()> shownWebViewChanged_;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::app
