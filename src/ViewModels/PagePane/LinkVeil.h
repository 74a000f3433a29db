#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Platform/Published.h"
#include "ViewModels/PagePane/LinkVeilHost.h"

#include <sigc++/sigc++.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ombrel {

class PageLoader;

/// What covers and mends the page pane around a load: the veil over the page while a
/// clicked link loads (lifted when the navigation commits or fails, or after a time-out),
/// the forward item a click into another site node left behind (hidden from the web
/// view's own forward step until its list moves on), and the check, a moment after a
/// page is put on screen, that it drew something (a page left blank is loaded afresh).
/// Owns the veil's published state; hears of commits and failures from the page loader
/// and loads a blank page afresh through it. Split by job:
/// the veil and the blank-page check (LinkVeil.cpp), the forward clips
/// (…ForwardClips.cpp). Main thread only.
class LinkVeil {
public:
    /// What the veil reads and calls below it.
    struct Parts {
        /// Its navigations lift the veil; it loads a page left blank afresh.
        PageLoader& loader;
        /// A hot restore's still image stands in for the page on screen.
        const Published<bool>& isHotRestoring;
    };
    LinkVeil(LinkVeilHost& host, Parts parts);
    ~LinkVeil();
    LinkVeil(const LinkVeil&) = delete;
    LinkVeil& operator=(const LinkVeil&) = delete;

    // ---- The veil (LinkVeil.cpp) -------------------------------------------------------
    /// The veil over the page pane while a clicked link loads.
    Published<bool> isLinkNavigationLoading{false};
    /// The veiled navigation leads into another site node.
    Published<bool> isCrossSiteNodeNavLoading{false};
    /// How long a veil stays up at most without its navigation committing.
    static constexpr double kLinkVeilTimeoutSeconds = 6.0;
    /// Shows the veil (again), restarting its time-out.
    void begin(bool crossSiteNode);
    /// Hides the veil: its navigation committed or failed.
    void clear();

    // ---- Blank-page recovery (LinkVeil.cpp) --------------------------------------------
    /// How long after a page is shown it is checked for having drawn nothing.
    static constexpr double kGhostBlankDelaySeconds = 2.5;
    /// Answers 1 when the page has no body, or a body without elements and visible text.
    static const char* const kGhostBlankScript;
    /// Checks, a moment after `webView` is put on screen, that a web page it reports
    /// really drew something; a page left blank is loaded afresh from `url`, once.
    void scheduleGhostBlankRecovery(const platform::WebViewPtr& webView, const Url& url);

    // ---- Forward clips (LinkVeilForwardClips.cpp) --------------------------------------
    /// Remembers that the active list of `webView` must no longer offer its current
    /// forward item: the user left the page for another site node by a click.
    void recordForwardClip(const platform::WebView& webView);
    /// Whether the forward arrow may step forward inside the web view's own list (a clip
    /// whose item is gone from the list, or that the list moved past, is dropped).
    bool nativeForwardAvailable(const platform::WebView& webView);
    bool hasForwardClip(const platform::WebView& webView) const;
    std::size_t forwardClipCount() const { return forwardClips_.size(); }
    /// Forgets the clips of web views no longer in the pool.
    void dropClipsOfGoneWebViews();

private:
    struct ForwardClip {
        std::uint64_t item = 0;
        std::uint64_t staleSuccessor = 0;
    };

    LinkVeilHost& host_;
    Parts parts_;
    std::vector<sigc::connection> loaderEvents_;
    platform::ScopedTimer timeout_;
    std::unordered_map<Uuid, ForwardClip> forwardClips_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
