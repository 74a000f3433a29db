/*
 * Turns a page's geolocation messages into location work and writes the answers back as scripts.
 * handle() settles clears and permission queries at once, and lets a position request pass the
 * foreground, domain and stored-decision checks before begin(), which is reached directly or
 * through the queue's resolver. begin() records the request in oneShots_ or watches_ under a key,
 * and the service's callbacks look that key up again, so a result whose entry has been erased is
 * dropped. Answers leave through reply(), which first checks that the view still shows the asking
 * page.
 */
#include "ViewModels/SitePermissions/GeolocationMessageHandler.h"

#include "Platform/Log.h"
#include "Services/SitePermissionStore.h"
#include "ViewModels/SitePermissions/SitePermissionQueue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logLine;
using namespace GeolocationBridge;

namespace {

std::string viewText(const platform::WebView* view) {
    if (!view) return "nil";
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(view));
    return text;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 could become.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A view without a URL, or a URL without a host, gives an empty string, so callers compare plain
// strings and need no null case.
std::string hostOf(const platform::WebView& view) {
    const auto url = view.url();
    return lowered(url ? url->host().value_or("") : std::string());
}

}  // namespace

GeolocationMessageHandler::GeolocationMessageHandler(Host host, SitePermissionStore& store, SitePermissionQueue& queue,
                                                     GeolocationService& service)
    : host_(std::move(host)), store_(store), queue_(queue), service_(service) {}

// The lifetime guard goes first, so a callback that still runs finds its token expired and returns
// before it touches a member. Streams are stopped under the keys begin() started them with.
GeolocationMessageHandler::~GeolocationMessageHandler() {
    alive_.reset();
    for (const auto& [key, watch] : watches_) service_.stopStream(key);
    if (platform::Scheduler::hasMain())
        for (const auto& [key, shot] : oneShots_) platform::Scheduler::main().cancel(shot.backstop);
}

std::string GeolocationMessageHandler::forHost(const std::string& host, const std::string& call) {
    // The page's location cannot be redefined by the page, and `===` not overridden:
    // a page of another site that took over the view never runs the call.
    return "if (window.location.hostname === " + encode(host) + ") { " + call + " }";
}

// For example, a view at 0x5a10 in page generation 3, asking for example.com under id 7, gives
// "0x5a10#3|example.com|7". The generation is the view's current one, so a clear sent after a
// navigation cannot match a watch of the page before.
std::string GeolocationMessageHandler::keyOf(const platform::WebView& view, const std::string& domain,
                                             const std::string& requestId) const {
    return viewText(&view) + "#" + std::to_string(pageOf(view)) + "|" + domain + "|" + requestId;
}

// A view that has not left a page yet has no entry and counts as generation 0. nextPage_ starts at
// 1, so no assigned generation equals that default.
std::uint64_t GeolocationMessageHandler::pageOf(const platform::WebView& view) const {
    const auto it = pages_.find(&view);
    return it == pages_.end() ? 0 : it->second;
}

void GeolocationMessageHandler::pageLeft(const platform::WebView& view) {
    // Moving the generation on also invalidates askers that sit in neither map, such as one held
    // by a resolver in the queue: stillShows() fails for them from here on.
    pages_[&view] = nextPage_++;
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->second.address != &view) {
            ++it;
            continue;
        }
        // The key is read from the entry itself, so the stream has to be stopped before the erase
        // destroys it.
        service_.stopStream(it->first);
        it = watches_.erase(it);
    }
    for (auto it = oneShots_.begin(); it != oneShots_.end();) {
        if (it->second.asker.address != &view) {
            ++it;
            continue;
        }
        if (platform::Scheduler::hasMain()) platform::Scheduler::main().cancel(it->second.backstop);
        it = oneShots_.erase(it);
    }
}

void GeolocationMessageHandler::webViewClosed(const platform::WebView& view) {
    // pageLeft() writes a new generation for the view, so the erase must follow it; the other way
    // round an entry for the closed view would stay in pages_.
    pageLeft(view);
    pages_.erase(&view);
}

// An empty domain reads as denied, in line with handle(), which refuses positions to it. No stored
// decision reads as prompt.
PermissionState GeolocationMessageHandler::permissionState(const std::string& domain) const {
    if (domain.empty()) return PermissionState::denied;
    const auto decision = store_.decision(domain, SitePermissionCapability::geolocation());
    if (!decision) return PermissionState::prompt;
    return *decision == SitePermissionDecision::granted ? PermissionState::granted : PermissionState::denied;
}

// The generation rules out a later page of the same site; the domain rules out a view whose URL
// already points elsewhere although pageLeft() has not been called.
bool GeolocationMessageHandler::stillShows(const Asker& asker, platform::WebView& view) const {
    return pageOf(view) == asker.page && SitePermissionStore::normalizedDomain(hostOf(view)) == asker.domain;
}

// An answer whose view is gone or has moved on is dropped silently, since nobody is left to hear
// it.
void GeolocationMessageHandler::reply(const Asker& asker, const std::string& call) {
    const auto view = asker.view.lock();
    if (!view || !stillShows(asker, *view)) return;
    view->evaluateJavaScript(forHost(asker.host, call));
}

// The codes follow the web Geolocation API: 1 is PERMISSION_DENIED, 2 is POSITION_UNAVAILABLE.
void GeolocationMessageHandler::fail(const Asker& asker, int code, const std::string& message) {
    reply(asker, errorCall(asker.requestId, code, message));
}

void GeolocationMessageHandler::handle(const nlohmann::json& body, const std::string& host, platform::WebView& view) {
    const auto request = parse(body);
    if (!request) {
        logLine("🛰️ Geolocation: malformed message ignored");
        return;
    }
    logLine("🛰️ Geolocation: request " + describe(*request) + " from " + host);
    const std::string domain = SitePermissionStore::normalizedDomain(host);
    // Fixes who asked at this moment, so a later answer is measured against this page and not the
    // one then on show. The weak pointer serves the answer; the raw address is there for
    // pageLeft() to compare.
    Asker asker{view.weak_from_this(), &view, pageOf(view), domain, lowered(host), GeolocationBridge::requestId(*request)};

    // Handled before the foreground check, so a page in the background can still end its watch. An
    // unknown id erases nothing and leaves the service alone.
    if (std::holds_alternative<ClearWatch>(*request)) {
        const auto key = keyOf(view, domain, asker.requestId);
        if (watches_.erase(key)) service_.stopStream(key);
        return;
    }
    if (std::holds_alternative<QueryPermission>(*request)) {
        // A query reads the stored state and never raises the banner, so it needs no foreground
        // check either.
        const auto state = permissionState(domain);
        logLine("🛰️ Geolocation: permissions.query(geolocation) from " + host + " -> " + toString(state));
        reply(asker, permissionStateCall(asker.requestId, state));
        return;
    }
    const bool isWatch = std::holds_alternative<StartWatch>(*request);
    const bool precise = isWatch ? std::get<StartWatch>(*request).enableHighAccuracy
                                 : std::get<GetCurrentPosition>(*request).enableHighAccuracy;
    const auto foreground = host_.foregroundWebView ? host_.foregroundWebView() : nullptr;
    // With no callback or no view on show, foreground is null and differs from &view, so the
    // request is refused.
    if (foreground.get() != &view) {
        logLine("🛰️ Geolocation: NOT-FOREGROUND drop — asking=" + viewText(&view) +
                " displayed=" + viewText(foreground.get()));
        fail(asker, 2, "Page is not in the foreground");
        return;
    }
    if (domain.empty()) {
        fail(asker, 2, "Geolocation is unavailable for this origin");
        return;
    }
    const auto decision = store_.decision(domain, SitePermissionCapability::geolocation());
    if (!decision) {
        logLine("🛰️ Geolocation: " + domain + " — no stored decision, raising the banner");
        // The resolver may run long after handle() has returned, so it holds a copy of the asker
        // and checks the handler, the view and the page again. Any word but "granted" becomes
        // error 1, including "default" for a dismissed banner; nothing is stored then, so a later
        // request asks anew.
        queue_.enqueue(domain, SitePermissionCapability::geolocation(),
                       [this, alive = alive_.token(), asker, precise, isWatch](const std::string& word) {
                           if (alive.expired()) return;
                           const auto view = asker.view.lock();
                           if (!view || !stillShows(asker, *view)) return;
                           if (word == "granted") begin(asker, precise, isWatch);
                           else fail(asker, 1, "User denied Geolocation");
                       },
                       &view);
        return;
    }
    logLine("🛰️ Geolocation: " + domain + " — stored decision " +
            (*decision == SitePermissionDecision::granted ? "GRANTED" : "DENIED") + " (no prompt)");
    if (*decision == SitePermissionDecision::denied) return fail(asker, 1, "User denied Geolocation");
    begin(asker, precise, isWatch);
}

void GeolocationMessageHandler::begin(const Asker& asker, bool highAccuracy, bool isWatch) {
    const auto view = asker.view.lock();
    if (!view) return;
    auto& source = service_.source();
    source.setHighAccuracy(highAccuracy);
    // The desktop's refusal outranks the site's grant. The page hears error 1, while the stored
    // decision stays as it is.
    if (source.authorization() == platform::LocationAuthorization::refused) {
        logLine("🛰️ Geolocation: the desktop's location services are off or refused — surfacing PERMISSION_DENIED");
        fail(asker, 1, "Location services are turned off for Ombrel in the system's privacy settings");
        return;
    }
    const auto key = keyOf(*view, asker.domain, asker.requestId);
    const auto alive = alive_.token();
    if (!isWatch) {
        if (oneShots_.count(key)) return;  // the same page asking again under the same id
        // Without a main scheduler the backstop stays 0 and the request waits with no time limit.
        OneShot shot{asker, 0};
        if (platform::Scheduler::hasMain())
            shot.backstop = platform::Scheduler::main().postDelayed(kOneShotBackstopSeconds, [this, alive, key] {
                if (alive.expired()) return;
                const auto it = oneShots_.find(key);
                if (it == oneShots_.end()) return;
                // Copied because the erase on the next line destroys the asker held in the entry.
                const Asker waiting = it->second.asker;
                oneShots_.erase(it);
                logLine("🛰️ Geolocation: one-shot timed out after 30s with no fix");
                emit(GeolocationService::GeoError::unavailable("Timed out waiting for a location fix"), waiting);
            });
        // Stored before the service is asked, so a result delivered during the call already finds
        // its entry. The backstop and the result both erase the entry before answering, so
        // whichever comes first is the page's one answer.
        oneShots_[key] = shot;
        service_.requestOneShot([this, alive, key](const GeolocationService::Result& result) {
            if (alive.expired()) return;
            const auto it = oneShots_.find(key);
            if (it == oneShots_.end()) return;  // answered by the backstop, or the page left
            const Asker waiting = it->second.asker;
            if (platform::Scheduler::hasMain()) platform::Scheduler::main().cancel(it->second.backstop);
            oneShots_.erase(it);
            emit(result, waiting);
        });
        return;
    }
    watches_[key] = asker;
    service_.startStream(key, [this, alive, key](const GeolocationService::Result& result) {
        if (alive.expired()) return;
        const auto it = watches_.find(key);
        if (it == watches_.end()) return;
        const Asker watching = it->second;
        // The decision is read again for each result, because it can change while a watch runs. A
        // missing decision also differs from granted, so a forgotten site ends its watch just as a
        // denied one does.
        if (store_.decision(watching.domain, SitePermissionCapability::geolocation()) !=
            SitePermissionDecision::granted) {
            watches_.erase(it);
            service_.stopStream(key);
            fail(watching, 1, "Permission revoked");
            return;
        }
        emit(result, watching);
    });
}

// A fix that position() cannot turn into a page position is answered with error 2. Among service
// errors, a denied authorization maps to 1 and the others to 2 with the service's own message.
void GeolocationMessageHandler::emit(const GeolocationService::Result& result, const Asker& asker) {
    if (const auto* fix = std::get_if<platform::LocationFix>(&result)) {
        const auto shown = position(*fix);
        if (!shown) return fail(asker, 2, "Location fix is invalid");
        reply(asker, positionCall(asker.requestId, *shown));
        return;
    }
    const auto& error = std::get<GeolocationService::GeoError>(result);
    if (error.kind == GeolocationService::GeoError::Kind::authorizationDenied)
        return fail(asker, 1, "Location access is not authorized");
    fail(asker, 2, error.message);
}

}  // namespace ombrel
