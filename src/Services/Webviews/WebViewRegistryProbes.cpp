// Probe bookkeeping of the pool: the record of a provisional navigation attached
// to a web view's entry, its redirect chain, settling, and the two timer scans.

#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Services/Webviews/WebViewLog.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <algorithm>
#include <cctype>

namespace ombrel {

using platform::logLine;

namespace {

// Counted from the probe's `startTime`, whether or not the engine has begun the load.
constexpr double kEarlyPromotionAge = 2.0;
// Counted from `loadStartTime`, so waiting for the engine to begin doesn't use up the time allowed
// for the answer.
constexpr double kNewSearchTimeout = 15.0;
/// A new search whose load the engine never began is given up this long after the click.
constexpr double kNewSearchStartLimit = 120.0;

bool isRealUrl(const Url& url) {
    const std::string scheme = url.scheme();
    return scheme == "http" || scheme == "https";
}

bool isBlankUrl(const Url& url) { return url.absoluteString() == "about:blank" || url.scheme() == "about"; }

// Returns a reference into the probe, so the record must outlive its use; callers that hand the
// address out copy it.
const Url& lastOrInitial(const ProbeNavigationInfo& probe) {
    return probe.redirectChain.empty() ? probe.initialClickURL : probe.redirectChain.back();
}

}  // namespace

std::string WebViewRegistry::probeBaseDomain(const std::string& host) { return SiteIdentity::registrableDomain(host); }

// Attaches a record to an entry already in the pool, replacing an earlier one. The key and the
// entry's state are left alone.
void WebViewRegistry::startProbe(const WebView& webView, const ProbeNavigationInfo& info) {
    WebViewEntry* e = entryFor(webView);
    if (!e) {
        logLine("⚠️ startProbe: webview not registered");
        return;
    }
    e->probeInfo = info;
    // What a probe settles at is filed: the address it was asked to load keeps its user
    // name and password only in the load.
    e->probeInfo->initialClickURL = info.initialClickURL.withoutUserInfo();
    for (auto& step : e->probeInfo->redirectChain) step = step.withoutUserInfo();
    if (WebViewLog::isEnabled())
        WebViewLog::log("🔬 Started probe for: " + e->probeInfo->initialClickURL.absoluteString() +
                        " (from: " + info.clickedFromHost.value_or("unknown") + ")");
}

void WebViewRegistry::updateProbeURL(const WebView& webView, const Url& url) {
    WebViewEntry* e = entryFor(webView);
    if (!e || !e->probeInfo) return;
    // Steps are kept in order of arrival, newest last, which is what the readers of the chain rely
    // on. Repeated addresses are not merged here.
    e->probeInfo->redirectChain.push_back(url.withoutUserInfo());
    if (WebViewLog::isEnabled())
        WebViewLog::log("🔬 Probe redirect " + std::to_string(e->probeInfo->redirectChain.size()) + ": " +
                        url.absoluteString());
}

// Marks the probe as settled and makes sure its final address ends the chain. With a chain of A,
// B, settling at B leaves two steps and settling at C makes three.
void WebViewRegistry::settleProbe(const WebView& webView, const Url& finalURL) {
    WebViewEntry* e = entryFor(webView);
    if (!e || !e->probeInfo) return;
    ProbeNavigationInfo probe = *e->probeInfo;
    // A blank page after a real address doesn't count as the destination. The chain is left as it
    // is, so getSettledProbeURL answers with its last real step.
    if (isBlankUrl(finalURL) && !probe.redirectChain.empty() && isRealUrl(probe.redirectChain.back())) {
        probe.state = ProbeNavigationInfo::ProbeState::settled;
        if (WebViewLog::isEnabled())
            WebViewLog::log("🔬 Probe ignoring about:blank settle (chain has real URL: " +
                            probe.redirectChain.back().absoluteString() + ")");
        e->probeInfo = std::move(probe);
        return;
    }
    probe.state = ProbeNavigationInfo::ProbeState::settled;
    const Url settled = finalURL.withoutUserInfo();
    // Compared after the user name and password are removed, since chain steps are stored without
    // them; otherwise the same address could be added twice.
    if (probe.redirectChain.empty() || probe.redirectChain.back().absoluteString() != settled.absoluteString())
        probe.redirectChain.push_back(settled);
    const auto length = probe.redirectChain.size();
    e->probeInfo = std::move(probe);
    if (WebViewLog::isEnabled())
        WebViewLog::log("🔬 Probe settled: " + settled.absoluteString() + " (redirects: " + std::to_string(length) +
                        ")");
}

std::optional<ProbeNavigationInfo> WebViewRegistry::getProbe(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e ? e->probeInfo : std::nullopt;
}

// True for a settled record as well, until it is consumed or cleared.
bool WebViewRegistry::hasActiveProbe(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e && e->probeInfo.has_value();
}

std::optional<Url> WebViewRegistry::getSettledProbeURL(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    if (!e || !e->probeInfo || e->probeInfo->state != ProbeNavigationInfo::ProbeState::settled) return std::nullopt;
    return lastOrInitial(*e->probeInfo);
}

// Hands the record over once. A probe that is still probing gives nothing and keeps its record, so
// calling too early loses nothing.
std::optional<ProbeNavigationInfo> WebViewRegistry::consumeSettledProbe(const WebView& webView) {
    WebViewEntry* e = entryFor(webView);
    if (!e || !e->probeInfo || e->probeInfo->state != ProbeNavigationInfo::ProbeState::settled) return std::nullopt;
    auto probe = std::move(e->probeInfo);
    e->probeInfo.reset();
    return probe;
}

// Walks back from the newest step, so a chain of a web page followed by a blank one yields the web
// page. Unlike getSettledProbeURL, it also answers while the probe is still running.
std::optional<Url> WebViewRegistry::getProbeLastRealURL(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    if (!e || !e->probeInfo) return std::nullopt;
    const auto& chain = e->probeInfo->redirectChain;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (isRealUrl(*it)) return *it;
    if (isRealUrl(e->probeInfo->initialClickURL)) return e->probeInfo->initialClickURL;
    return std::nullopt;
}

void WebViewRegistry::clearProbe(const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) e->probeInfo.reset();
}

// Drops the record alone: the view stays pooled under its key. disposeProbeWebView is the one that
// destroys the entry.
void WebViewRegistry::cancelProbe(const WebView& webView) {
    WebViewEntry* e = entryFor(webView);
    if (!e) return;
    if (e->probeInfo && WebViewLog::isEnabled())
        WebViewLog::log("🔬 Probe cancelled: " + e->probeInfo->initialClickURL.absoluteString());
    e->probeInfo.reset();
}

void WebViewRegistry::disposeProbeWebView(const WebView& webView) {
    const auto id = getWebViewId(webView);
    if (!id) return;
    _destroyEntry(*id);
}

void WebViewRegistry::markProbeEarlyPromoted(const WebView& webView) {
    WebViewEntry* e = entryFor(webView);
    if (!e || !e->probeInfo) return;
    // The flag takes the probe out of later getProbesNeedingEarlyPromotion scans, which would
    // otherwise return it again each time.
    e->probeInfo->earlyPromoted = true;
    if (WebViewLog::isEnabled())
        WebViewLog::log("🔬 Probe early-promoted: " + lastOrInitial(*e->probeInfo).absoluteString());
}

void WebViewRegistry::noteProbeLoadStarted(const WebView& webView) {
    WebViewEntry* e = entryFor(webView);
    // The first start is kept, so a later call, such as one for a redirect, can't restart the
    // timeout.
    if (!e || !e->probeInfo || e->probeInfo->loadStartTime) return;
    e->probeInfo->loadStartTime = Date::now();
}

std::vector<std::pair<WebViewRegistry::WebViewPtr, Url>> WebViewRegistry::getProbesNeedingEarlyPromotion() const {
    std::vector<std::pair<WebViewPtr, Url>> result;
    const Date now = Date::now();
    for (const auto& [id, e] : entries_) {
        if (!e.probeInfo) continue;
        const ProbeNavigationInfo& probe = *e.probeInfo;
        if (probe.earlyPromoted || probe.state != ProbeNavigationInfo::ProbeState::probing) continue;
        if (!probe.clickedFromHost || probe.clickedFromHost->empty()) continue;
        // The newest redirect tells best where the click leads; the clicked address stands in when
        // there is no chain or its last step has no host.
        std::optional<std::string> destination;
        if (!probe.redirectChain.empty()) destination = probe.redirectChain.back().host();
        if (!destination) destination = probe.initialClickURL.host();
        if (!destination) continue;
        if (probeBaseDomain(*probe.clickedFromHost) == probeBaseDomain(*destination)) continue;
        if (now.secondsSince(probe.startTime) < kEarlyPromotionAge) continue;
        if (probe.isNewSearch || probe.isExternalURLProbe) continue;
        // What the view shows now is preferred; the last redirect serves while the view has no
        // address. With neither, the probe is left for a later scan.
        std::optional<Url> current = e.webView->url();
        if (!current && !probe.redirectChain.empty()) current = probe.redirectChain.back();
        if (!current) continue;
        result.emplace_back(e.webView, *current);
    }
    return result;
}

std::vector<WebViewRegistry::WebViewPtr> WebViewRegistry::getTimedOutNewSearchProbes() const {
    std::vector<WebViewPtr> result;
    const Date now = Date::now();
    for (const auto& [id, e] : entries_) {
        if (!e.probeInfo) continue;
        const ProbeNavigationInfo& probe = *e.probeInfo;
        if (!probe.isNewSearch || probe.state != ProbeNavigationInfo::ProbeState::probing) continue;
        // With a load begun 4 s after the click, the probe times out at 19 s. The limit from the
        // click applies as well: a load begun at 110 s is given up at 120 s, not at 125 s.
        const bool answerDue = probe.loadStartTime && now.secondsSince(*probe.loadStartTime) >= kNewSearchTimeout;
        if (answerDue || now.secondsSince(probe.startTime) >= kNewSearchStartLimit) result.push_back(e.webView);
    }
    return result;
}

}  // namespace ombrel
