// The veil over the page pane while a clicked link loads, and the check that a page put
// on screen drew something.

#include "ViewModels/PagePane/LinkVeil.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageLoader.h"

namespace ombrel {

using platform::logLine;
using Phase = WebViewNavState::Phase;

// The answer is a number because the recovery below compares it with 1. Any element directly under
// the body counts as drawn, so a body holding a single empty div answers 0.
const char* const LinkVeil::kGhostBlankScript =
    "(function(){var b=document.body;return (!b||(b.children.length===0 && "
    "(b.innerText||'').trim().length===0))?1:0;})()";

LinkVeil::LinkVeil(LinkVeilHost& host, Parts parts) : host_(host), parts_(parts) {
    // A navigation that commits or fails lifts the veil.
    loaderEvents_.push_back(parts_.loader.navigationCommitted().connect([this](const platform::WebView&) { clear(); }));
    loaderEvents_.push_back(parts_.loader.navigationFailed().connect([this](const platform::WebView&) { clear(); }));
}

LinkVeil::~LinkVeil() {
    // The handlers hold a bare `this`, and a sigc::connection does not disconnect when it is
    // destroyed, so a later commit would call into a veil that is gone.
    for (auto& connection : loaderEvents_) connection.disconnect();
}

// ---- The veil ---------------------------------------------------------------------------

void LinkVeil::begin(bool crossSiteNode) {
    isLinkNavigationLoading = true;
    isCrossSiteNodeNavLoading = crossSiteNode;
    // An earlier click's timer must not lift this veil early: with clicks at 0 s and 4 s, the
    // time-out falls at 10 s, not at 6 s.
    timeout_.cancel();
    auto& clock = platform::Scheduler::main();
    const auto id = clock.postDelayed(kLinkVeilTimeoutSeconds, alive_.guard([this] {
        // A navigation that never commits or fails does not leave the page covered.
        isLinkNavigationLoading = false;
        isCrossSiteNodeNavLoading = false;
    }));
    timeout_ = platform::ScopedTimer(clock, id);
}

void LinkVeil::clear() {
    timeout_.cancel();
    // Commits with no veil up arrive here too, and they leave the published values unwritten.
    if (isLinkNavigationLoading.get()) isLinkNavigationLoading = false;
    if (isCrossSiteNodeNavLoading.get()) isCrossSiteNodeNavLoading = false;
}

// ---- Blank-page recovery ----------------------------------------------------------------

void LinkVeil::scheduleGhostBlankRecovery(const platform::WebViewPtr& webView, const Url& url) {
    if (!webView || !url.isHttpOrHttps()) return;
    const platform::WeakWebViewPtr weakView = webView;
    platform::Scheduler::main().postDelayed(kGhostBlankDelaySeconds, [weak = alive_.token(), this, weakView, url] {
        if (weak.expired()) return;
        const auto view = weakView.lock();
        // The pane may have moved on during the delay, so the check goes on only for the web view
        // still on screen and at rest.
        if (!view || host_.visibleWebView() != view || view->isLoading() || parts_.isHotRestoring.get()) return;
        if (const auto id = host_.registry().getWebViewId(*view)) {
            const auto phase = host_.navigationStates().phase(*id);
            if (!phase.is<Phase::Idle>() && !phase.is<Phase::Destroying>()) return;
        }
        if (const auto shown = view->url(); !shown || !shown->isHttpOrHttps()) return;
        // The script answers later, so the lifetime, the web view on screen and its loading state
        // are all tested again in the callback.
        view->evaluateJavaScript(kGhostBlankScript, [weak, this, weakView, url](platform::JavaScriptResult result) {
            if (weak.expired() || !result.ok()) return;
            // A failed script or an answer that is not a number is no proof of a blank page, and
            // nothing is reloaded.
            if (!result.value.is_number() || result.value.get<double>() != 1.0) return;
            const auto shown = weakView.lock();
            if (!shown || host_.visibleWebView() != shown || shown->isLoading()) return;
            logLine("👻 Ghost-blank recovery: " + shown->url().value_or(url).redactedForLog() +
                    " reports its URL but renders empty — forcing a fresh load");
            parts_.loader.loadAfresh(*shown, url);
        });
    });
}

}  // namespace ombrel
