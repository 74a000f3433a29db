#include "ViewModels/SitePermissions/WebNotificationMessageHandler.h"

#include "Platform/Log.h"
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
    const auto word = [](std::optional<SitePermissionDecision> decision) -> std::string {
        return decision ? toString(*decision) : "default";
    };
    if (const auto* status = std::get_if<WebNotificationMessage::Status>(&message->value)) {
        replyPermission(view, status->requestId, word(store_.decision(domain, capability)));
        return;
    }
    if (const auto* request = std::get_if<WebNotificationMessage::RequestPermission>(&message->value)) {
        if (const auto decision = store_.decision(domain, capability)) {
            replyPermission(view, request->requestId, word(decision));
            return;
        }
        const auto foreground = host_.foregroundWebView ? host_.foregroundWebView() : nullptr;
        if (foreground.get() != &view) return;  // a page in the background cannot raise the banner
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
        if (store_.decision(domain, capability) != SitePermissionDecision::granted) return;
        const auto id = host_.webViewId ? host_.webViewId(view) : std::nullopt;
        if (!id) return;
        service_.show(*show, domain, *id);
        return;
    }
    const auto& close = std::get<WebNotificationMessage::Close>(message->value);
    service_.close(close.id, domain);
}

}  // namespace ombrel
