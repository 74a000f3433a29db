// Settlement of probes after their load finished, the stability wait, the
// blank-page test, early promotion of slow cross-domain probes and the time-out of
// new searches that load nothing. Every task runs on the main loop, carries the
// identity of the probe it serves and stops when that probe is gone or replaced.

#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Services/CacheService.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Shared/ProbeDestination.h"

namespace ombrel {

using platform::logLine;
using platform::Task;
using platform::WebViewPtr;

namespace {

constexpr double kStabilityInterval = 0.2;
constexpr int kStabilityPolls = 15;
constexpr int kStablePollsNeeded = 3;
constexpr double kShortSettleDelay = 0.5;
constexpr double kFormChainQuiet = 10.0;
constexpr double kBlankRecheckDelay = 0.4;
constexpr double kEarlyPromotionInterval = 0.5;

/// The answer of a script, none when it failed.
Task<std::optional<nlohmann::json>> evaluate(platform::WebViewPtr webView, std::string script) {
    auto answer = platform::awaitCallback<platform::JavaScriptResult>(
        [webView, script](std::function<void(platform::JavaScriptResult)> done) {
            webView->evaluateJavaScript(script, std::move(done));
        });
    platform::JavaScriptResult result = co_await answer;
    if (!result.ok()) co_return std::nullopt;
    co_return std::move(result.value);
}

/// A sleep whose cancellation is not an error: the task goes on.
Task<void> pause(double seconds, platform::CancellationToken token) {
    try {
        auto sleeping = platform::sleepFor(seconds, token);
        co_await sleeping;
    } catch (const platform::CancelledError&) {
    }
}

std::string urlOrNil(const std::optional<Url>& url) { return url ? url->absoluteString() : "nil"; }

/// Whether the probe's web view began another load since its page held still. That
/// load goes on under the probe, and its end settles the probe again, on the page it
/// lands on (settleFinishedLoad). It is not settled now: the engine says the web view
/// is loading a moment before it gives the address it goes to, so the address read
/// now is the page being left, and the page the load lands on would be left to a load
/// no probe follows.
bool loadGoesOn(const platform::WebView& webView, const char* probeKind) {
    if (!webView.isLoading()) return false;
    logLine(std::string("🔬 ") + probeKind +
            ": its web view began another load while settling - that load's end settles it");
    return true;
}

}  // namespace

std::optional<ProbeNavigator::ProbeToken> ProbeNavigator::probeToken(const platform::WebView& webView) const {
    const auto info = host_.registry().getProbe(webView);
    if (!info) return std::nullopt;
    return ProbeToken{info->startTime, info->initialClickURL};
}

bool ProbeNavigator::probeStillCurrent(const platform::WebView& webView, const std::optional<ProbeToken>& token) const {
    const auto now = probeToken(webView);
    return now && (!token || *now == *token);
}

bool ProbeNavigator::hasPendingSettlement(const platform::WebView& webView) const {
    return settlementTasks_.count(&webView) > 0;
}

void ProbeNavigator::cancelSettlement(const platform::WebView& webView) {
    const auto found = settlementTasks_.find(&webView);
    if (found == settlementTasks_.end()) return;
    found->second.cancel.cancel();
    settlementTasks_.erase(found);
}

std::uint64_t ProbeNavigator::enterSettlement(const platform::WebView& webView, platform::CancellationSource source) {
    cancelSettlement(webView);
    const auto serial = nextSettlementSerial_++;
    settlementTasks_[&webView] = SettlementTask{std::move(source), serial};
    return serial;
}

void ProbeNavigator::leaveSettlement(const platform::WebView& webView, std::uint64_t serial) {
    const auto found = settlementTasks_.find(&webView);
    if (found != settlementTasks_.end() && found->second.serial == serial) settlementTasks_.erase(found);
}

void ProbeNavigator::settleFinishedLoad(const WebViewPtr& webView) {
    auto& registry = host_.registry();
    const auto webViewId = registry.getWebViewId(*webView);
    if (webViewId) {
        const auto phase = host_.navigationStates().phase(*webViewId);
        if (const auto* navigating = phase.as<WebViewNavState::Phase::UserNavigating>();
            navigating && navigating->formChain) {
            logLine("🔬 Form chain in probe — deferring settlement for: " + urlOrNil(webView->url()));
            if (const auto url = webView->url())
                host_.navigationStates().transition(*webViewId, NavigationEvent::probeSettled(navigating->probeId, *url));
            platform::CancellationSource source;
            const auto token = source.token();
            const auto serial = enterSettlement(*webView, std::move(source));
            settlementTasks_[webView.get()].formChain = true;
            platform::spawn(runFormChainSettleTask(webView, token, serial));
            return;
        }
    }
    const auto info = registry.getProbe(*webView);
    if (info && info->isExternalURLProbe) {
        platform::spawn(runDelayedSettleTask(webView, false));
        return;
    }
    if (info && info->isNewSearch) {
        platform::spawn(runDelayedSettleTask(webView, true));
        return;
    }
    startChildSettlement(webView);
}

void ProbeNavigator::startChildSettlement(const WebViewPtr& webView) {
    platform::CancellationSource source;
    const auto token = source.token();
    const auto serial = enterSettlement(*webView, std::move(source));
    platform::spawn(runChildSettleTask(webView, token, serial));
}

Task<bool> ProbeNavigator::waitForProbeStability(WebViewPtr webView, platform::CancellationToken token) {
    const auto alive = alive_.token();
    std::optional<Url> lastURL = webView->url();
    auto first = evaluate(webView, probe::kResourceCountScript);
    long long lastCount = probe::resourceCountFrom(co_await first, 0);
    int stablePolls = 0;
    for (int poll = 0; poll < kStabilityPolls; ++poll) {
        auto sleeping = pause(kStabilityInterval, token);
        co_await sleeping;
        if (token.isCancelled() || alive.expired()) co_return false;
        const std::optional<Url> url = webView->url();
        auto reading = evaluate(webView, probe::kResourceCountScript);
        const long long count = probe::resourceCountFrom(co_await reading, lastCount);
        if (url == lastURL && count == lastCount) {
            if (++stablePolls >= kStablePollsNeeded) break;
            continue;
        }
        logLine("🔬 Probe settlement reset: URL=" + urlOrNil(url) + " resources=" + std::to_string(lastCount) + "→" +
                std::to_string(count));
        stablePolls = 0;
        lastURL = url;
        lastCount = count;
    }
    co_return !token.isCancelled() && !alive.expired();
}

Task<bool> ProbeNavigator::probeRenderedBlank(WebViewPtr webView) {
    if (const auto url = webView->url(); url && probe::isAboutURL(*url)) co_return true;
    auto answer = evaluate(webView, probe::kBlankTestScript);
    co_return probe::isBlankRenderAnswer(co_await answer);
}

void ProbeNavigator::discardBlankProbe(const WebViewPtr& webView) {
    auto& registry = host_.registry();
    (void)registry.consumeSettledProbe(*webView);
    if (state_.probeWebView.get() == webView) state_.probeWebView = nullptr;
    registry.disposeProbeWebView(*webView);
    parts_.loader.refreshLoadingState();
}

Task<void> ProbeNavigator::runChildSettleTask(WebViewPtr webView, platform::CancellationToken token,
                                                std::uint64_t serial) {
    const auto alive = alive_.token();
    const auto startedFor = probeToken(*webView);
    auto waiting = waitForProbeStability(webView, token);
    if (!co_await waiting) co_return;
    auto& registry = host_.registry();
    const auto finish = [&] { leaveSettlement(*webView, serial); };
    // A newer probe of the same web view has its own task.
    if (!probeStillCurrent(*webView, startedFor)) {
        logLine("🔬 Child page probe was cancelled during settlement - skipping promotion");
        finish();
        co_return;
    }
    if (loadGoesOn(*webView, "Child page probe")) {
        finish();
        co_return;
    }
    const auto url = webView->url();
    if (!url) {
        finish();
        co_return;
    }
    registry.settleProbe(*webView, *url);
    if (registry.getActiveWebView() != webView) {
        auto firstTest = probeRenderedBlank(webView);
        bool blank = co_await firstTest;
        if (alive.expired()) co_return;
        if (blank) {
            auto recheckDelay = host_.pauseWhileOpen(kBlankRecheckDelay);
            co_await recheckDelay;
            auto secondTest = probeRenderedBlank(webView);
            blank = co_await secondTest;
            if (alive.expired()) co_return;
        }
        // The probe may have been replaced, or its page gone on, while the page was
        // tested: the answer is the page's that was left, and the web view goes on.
        if (!probeStillCurrent(*webView, startedFor) || loadGoesOn(*webView, "Child page probe")) {
            finish();
            co_return;
        }
        if (blank) {
            logLine("🔬 Probe settled with no content (" + url->absoluteString() +
                    ") — discarding instead of creating a blank SiteNode");
            discardBlankProbe(webView);
            finish();
            co_return;
        }
    }
    const auto result = promoteSettledProbe(webView);
    runPromotionFollowUp(webView, *url, result);
    (void)registry.consumePendingNavigation(*webView);
    if (const auto webViewId = registry.getWebViewId(*webView))
        if (const auto probeId = host_.navigationStates().phase(*webViewId).probe())
            host_.navigationStates().transition(*webViewId, NavigationEvent::probeSettled(*probeId, *url));
    parts_.loader.refreshLoadingState();
    finish();
}

Task<void> ProbeNavigator::runDelayedSettleTask(WebViewPtr webView, bool promote) {
    const auto alive = alive_.token();
    const auto startedFor = probeToken(*webView);
    auto delay = host_.pauseWhileOpen(kShortSettleDelay);
    co_await delay;
    if (alive.expired()) co_return;
    if (!probeStillCurrent(*webView, startedFor)) {
        logLine(promote ? "🔬 New search probe was cancelled during delay - skipping promotion"
                        : "🔬 External URL probe was cancelled during delay - skipping");
        co_return;
    }
    // A script's redirect began in the wait: the page it lands on is settled when it finishes.
    if (loadGoesOn(*webView, promote ? "New search probe" : "External URL probe")) co_return;
    const auto url = webView->url();
    if (!url) co_return;
    auto& registry = host_.registry();
    registry.settleProbe(*webView, *url);
    if (!promote) {
        logLine("🔬 External URL probe settled to: " + url->absoluteString());
        co_return;
    }
    const auto result = promoteSettledProbe(webView);
    (void)registry.consumePendingNavigation(*webView);
    runPromotionFollowUp(webView, *url, result);
}

Task<void> ProbeNavigator::runFormChainSettleTask(WebViewPtr webView, platform::CancellationToken token,
                                                    std::uint64_t serial) {
    const auto alive = alive_.token();
    const auto startedFor = probeToken(*webView);
    auto quiet = pause(kFormChainQuiet, token);
    co_await quiet;
    if (token.isCancelled() || alive.expired()) co_return;
    const auto url = webView->url();
    if (!probeStillCurrent(*webView, startedFor) || webView->isLoading() || !url) {
        leaveSettlement(*webView, serial);
        co_return;
    }
    logLine("🔬 Form chain went quiet — settling probe at: " + url->absoluteString());
    auto& registry = host_.registry();
    registry.settleProbe(*webView, *url);
    const auto result = promoteSettledProbe(webView);
    (void)registry.consumePendingNavigation(*webView);
    runPromotionFollowUp(webView, *url, result);
    leaveSettlement(*webView, serial);
}

void ProbeNavigator::runPromotionFollowUp(const WebViewPtr& webView, const Url& url,
                                            const std::optional<ProbePromotionResult>& result) {
    // Page analysis, pin metadata and tile captures run where their services live;
    // what the map needs now is what the page says about itself: the title the
    // engine reports at once, then the page's own reading of title, description and
    // hero image.
    if (result) parts_.loader.handleTitleChange(webView->title(), webView);
    // A page new to the map names its topic or gives its record its title.
    if (result && result->addedNewPage)
        platform::spawn(parts_.upkeep.triggerPageAnalysis(webView, url, result->siteNodeId, result->branchId));
    platform::spawn(
        parts_.capture.extractPageInfo(webView, url, result ? std::optional<Uuid>(result->siteNodeId) : std::nullopt));
    // The page a probe filed is kept in the page cache as a later load of it would be.
    if (result) platform::spawn(capturePromotedPage(webView, url));
    // A pin that settled in its own web view takes its title and picture from it.
    if (result && result->pinCapturePageId)
        platform::spawn(parts_.pins.capturePinnedPageMetadata(webView, url, result->siteNodeId, *result->pinCapturePageId));
}

Task<void> ProbeNavigator::capturePromotedPage(WebViewPtr webView, Url url) {
    const auto alive = alive_.token();
    auto html = evaluate(webView, "document.documentElement.outerHTML");
    const auto page = co_await html;
    if (alive.expired() || !page || !page->is_string()) co_return;
    const auto shown = webView->url();
    if (!shown || shown->normalizedWithoutFragment() != url.normalizedWithoutFragment()) co_return;
    if (CacheService::keepsContentOf(url)) {
        CacheService::shared().cachePage(url, page->get<std::string>(), webView->title());
        parts_.loader.captureWebArchive(webView, url);
    }
    parts_.capture.captureActiveLiveThumbnail(webView, kShortSettleDelay);
    platform::spawn(parts_.capture.runLoadHeroTask(webView, url));
}

void ProbeNavigator::startEarlyPromotionTimer() {
    if (earlyPromotionTimer_.isScheduled() || !platform::Scheduler::hasMain()) return;
    auto& scheduler = platform::Scheduler::main();
    const auto alive = alive_.token();
    earlyPromotionTimer_ = platform::ScopedTimer(scheduler, scheduler.postRepeating(kEarlyPromotionInterval, [this, alive] {
        if (!alive.expired()) checkForEarlyPromotions();
    }));
}

void ProbeNavigator::checkForEarlyPromotions() {
    auto& registry = host_.registry();
    for (const auto& [webView, url] : registry.getProbesNeedingEarlyPromotion()) {
        // Only a page is filed early: a load whose response has not come may still turn
        // out to be a download, whose address is never filed.
        if (parts_.loader.isAwaitingResponse(*webView)) continue;
        // A form chain waiting for its quiet time is settled by its own task; the
        // state store has already left the chain's phase at its first finished load.
        if (const auto task = settlementTasks_.find(webView.get());
            task != settlementTasks_.end() && task->second.formChain)
            continue;
        if (const auto id = registry.getWebViewId(*webView)) {
            const auto state = host_.navigationStates().state(*id);
            const auto* navigating = state ? state->phase.as<WebViewNavState::Phase::UserNavigating>() : nullptr;
            if (navigating && navigating->formChain) continue;
        }
        earlyPromoteCrossDomainProbe(webView, url);
    }
    for (const auto& webView : registry.getTimedOutNewSearchProbes()) {
        if (webView->url() && webView->estimatedProgress() > 0.1) continue;
        logLine("⏱️ New search probe timed out with no content loaded — disposing");
        rollBackFailedNewSearch();
        state_.newSearchProbeError = "Connection timed out";
        const auto asked = registry.getProbe(*webView);
        const std::string host = asked ? asked->initialClickURL.effectiveHost() : std::string();
        platform::NotificationCenter::defaultCenter().post(
            kPageLoadFailedNotificationName,
            {{"title", "The page could not be opened"},
             {"message", (host.empty() ? std::string("The page") : host) +
                             " did not answer in time. Check the address and your connection, then try again."}});
        state_.probeWebView = nullptr;
        registry.disposeProbeWebView(*webView);
    }
}

void ProbeNavigator::earlyPromoteCrossDomainProbe(const WebViewPtr& webView, const Url& currentURL) {
    auto& registry = host_.registry();
    cancelSettlement(*webView);
    const auto info = registry.getProbe(*webView);
    if (!info) {
        logLine("⚠️ earlyPromoteCrossDomainProbe: No probe found");
        return;
    }
    logLine("⏱️ Early-promoting cross-domain probe after timeout: " + currentURL.absoluteString() +
            " (from: " + info->clickedFromHost.value_or("unknown") + ")");
    registry.markProbeEarlyPromoted(*webView);
    const auto result = resolveProbeDestination(*info, currentURL, webView);
    if (!result.pageId)
        logLine("⚠️ Early promotion: no pageId from resolveProbeDestination — skipping history push");
    else
        parts_.history.push(currentURL, result.siteNodeId, *result.pageId, info->spawnedByPageGesture);
    if (!result.probeWebViewDisposed) {
        registry.associateWebViewWithSiteNode(*webView, result.siteNodeId, currentURL);
        if (!info->isBackgroundLoad)
            registry.setWebViewActive(*webView, WebViewRegistry::DisplacedWebViewDisposition::keep);
        registry.clearProbe(*webView);
        parts_.pins.pending().resolvePendingPin(webView, PendingPinOutcome::discard);
    }
    state_.probeWebView = nullptr;
    // A title the page reported while it was still probed went unheard: the page filed takes it now.
    if (!result.probeWebViewDisposed) parts_.loader.handleTitleChange(webView->title(), webView);
    if (result.addedNewPage && !result.probeWebViewDisposed)
        platform::spawn(parts_.upkeep.triggerPageAnalysis(webView, currentURL, result.siteNodeId, result.branchId));
}

}  // namespace ombrel
