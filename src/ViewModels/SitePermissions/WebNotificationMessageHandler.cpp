/*
 * Decodes a page's notification messages and answers, shows or closes accordingly. handle() reads
 * the stored decision afresh, sends an undecided request to the banner queue, and lets a
 * notification through when the site is granted, the view has an id and takeShowSlot() agrees. A
 * site over its cap enters overCap_ and is treated as denied until siteOpened() removes it; its
 * stored grant is left untouched.
 */
#include "ViewModels/SitePermissions/WebNotificationMessageHandler.h"

#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/SitePermissionStore.h"
#include "Services/WebNotificationService.h"
#include "ViewModels/SitePermissions/SitePermissionQueue.h"

#include <nlohmann/json.hpp>

namespace ombrel {

WebNotificationMessageHandler::WebNotificationMessageHandler(Host host, SitePermissionStore& store,
                                                             SitePermissionQueue& queue,
                                                             WebNotificationService& service)
    : host_(std::move(host)), store_(store), queue_(queue), service_(service) {}

void WebNotificationMessageHandler::replyPermission(platform::WebView& view, const std::string& requestId,
                                                    const std::string& word) {
    view.evaluateJavaScript(WebNotificationMessage::permissionReplyScript(requestId, word));
}

// Without a clock from the host, this needs the main scheduler to exist. Its time is monotonic, so
// changing the system clock cannot stretch or shorten the window.
double WebNotificationMessageHandler::now() const {
    if (host_.now) return host_.now();
    return platform::Scheduler::main().monotonicNow();
}

bool WebNotificationMessageHandler::takeShowSlot(const std::string& domain, platform::WebView& view) {
    if (overCap_.count(domain)) return false;
    auto& times = shownAt_[domain];
    // The window slides: times that have aged out are dropped from the front, which works because
    // they are appended in order. If the limit were 3 in 60 seconds, shows at 0, 10 and 20 would
    // fill it; a fourth at 59 would go over the cap, while one at 60 would push out the first and
    // pass.
    const double at = now();
    while (!times.empty() && at - times.front() >= kWindowSeconds) times.pop_front();
    if (times.size() < kMaxPerWindow) {
        times.push_back(at);
        return true;
    }
    overCap_.insert(domain);
    // The old times go as well, so a site that is opened again starts with an empty window.
    shownAt_.erase(domain);
    platform::logLine("🔔 WebNotifications: " + domain + " posted more than " + std::to_string(kMaxPerWindow) +
                      " notifications a minute: denied until the user opens it again");
    // Any reply sets the page's permission word, whatever its request id.
    replyPermission(view, "over-cap", "denied");
    return false;
}

// Expects the normalized domain, the form handle() files sites under. For a site that is not over
// its cap the erase removes nothing and the call has no effect.
void WebNotificationMessageHandler::siteOpened(const std::string& domain) {
    if (overCap_.erase(domain)) platform::logLine("🔔 WebNotifications: " + domain + " opened again: it may notify");
}

void WebNotificationMessageHandler::handle(const nlohmann::json& body, const std::string& host,
                                           platform::WebView& view) {
    const auto message = WebNotificationMessage::decode(body);
    if (!message) {
        platform::logLine("🔔 WebNotifications: malformed message ignored");
        return;
    }
    const auto domain = SitePermissionStore::normalizedDomain(host);
    if (domain.empty()) return;
    const auto capability = SitePermissionCapability::notifications();
    // The cap overrides a grant alone; a stored denial or a missing decision is reported as it
    // stands.
    const auto word = [this, &domain](std::optional<SitePermissionDecision> decision) -> std::string {
        if (decision == SitePermissionDecision::granted && overCap_.count(domain)) return "denied";
        return decision ? toString(*decision) : "default";
    };
    if (const auto* status = std::get_if<WebNotificationMessage::Status>(&message->value)) {
        replyPermission(view, status->requestId, word(store_.decision(domain, capability)));
        return;
    }
    if (const auto* request = std::get_if<WebNotificationMessage::RequestPermission>(&message->value)) {
        // A decided site gets its answer without a banner, even from the background, as the
        // foreground check comes later.
        if (const auto decision = store_.decision(domain, capability)) {
            replyPermission(view, request->requestId, word(decision));
            return;
        }
        const auto foreground = host_.foregroundWebView ? host_.foregroundWebView() : nullptr;
        if (foreground.get() != &view) return;  // a page in the background cannot raise the banner
        // The answer can come after the view has closed, so the resolver holds the view weakly and
        // owns copies of the request id and domain.
        queue_.enqueue(domain, capability,
                       [weak = view.weak_from_this(), requestId = request->requestId, domain](const std::string& answer) {
                           const auto asking = weak.lock();
                           if (!asking) return;
                           // The page that asked may have gone: another site gets no answer.
                           const auto url = asking->url();
                           if (SitePermissionStore::normalizedDomain(url ? url->host().value_or("") : "") != domain)
                               return;
                           asking->evaluateJavaScript(WebNotificationMessage::permissionReplyScript(requestId, answer));
                       },
                       &view);
        return;
    }
    if (const auto* show = std::get_if<WebNotificationMessage::Show>(&message->value)) {
        // The store decides here, not the permission word the page holds, which may be out of
        // date.
        if (store_.decision(domain, capability) != SitePermissionDecision::granted) return;
        const auto id = host_.webViewId ? host_.webViewId(view) : std::nullopt;
        // The id is tested first, so a view without one uses up no slot and cannot push its site
        // over the cap.
        if (!id || !takeShowSlot(domain, view)) return;
        service_.show(*show, domain, *id);
        return;
    }
    // Close is the one kind left at this point. It needs no grant, so a site can still take down
    // its notifications after losing permission.
    const auto& close = std::get<WebNotificationMessage::Close>(message->value);
    service_.close(close.id, domain);
}

}  // namespace ombrel
