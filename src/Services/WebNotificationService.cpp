/*
 * Passes page notifications to the desktop and routes clicks back through `origins`, keyed by the
 * desktop identifier. An entry lives from `show` until a click or a close removes it.
 */
#include "Services/WebNotificationService.h"

#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace ombrel {

namespace {
WebNotificationService* sharedWebNotificationOverride = nullptr;
}

WebNotificationService::WebNotificationService(std::unique_ptr<platform::DesktopNotifications> desktop)
    : desktop_(std::move(desktop)) {}

WebNotificationService& WebNotificationService::shared() {
    // Checked on every call, so passing null to the setter brings the normal service back. The
    // override is not owned and must outlive its use.
    if (sharedWebNotificationOverride) return *sharedWebNotificationOverride;
    static WebNotificationService service(platform::makeApplicationNotifications());
    return service;
}

void WebNotificationService::setSharedForTesting(WebNotificationService* service) {
    sharedWebNotificationOverride = service;
}

void WebNotificationService::ensureAuthorization() {
    if (authorizationRequested_) return;
    // Records that the question was asked, not its answer: a refusal is not asked again, and
    // `show` does not wait.
    authorizationRequested_ = true;
    desktop_->requestAuthorization([](bool granted, const std::string& error) {
        platform::logLine("🔔 WebNotifications: desktop authorization granted=" + std::to_string(granted ? 1 : 0) +
                          " error=" + (error.empty() ? std::string("nil") : error));
    });
}

void WebNotificationService::show(const WebNotificationMessage::Show& show, const std::string& domain,
                                  const Uuid& webViewId) {
    ensureAuthorization();
    const auto identifier = WebNotificationMessage::requestIdentifier(domain, show.tag, show.id);
    // A repeated tag overwrites the entry: after n-1 and n-2 both use "mail", a click reports n-2
    // and closing n-1 withdraws nothing.
    origins[identifier] = WebNotificationOrigin{show.id, webViewId, domain};
    desktop_->show(platform::DesktopNotification{identifier, show.title, show.body, domain, show.silent});
}

bool WebNotificationService::routeClick(const std::string& identifier) {
    const auto entry = origins.find(identifier);
    if (entry == origins.end()) return false;
    // Copied because erasing destroys the entry, which goes before the post so that observers
    // already find it consumed.
    const WebNotificationOrigin origin = entry->second;
    origins.erase(entry);
    platform::NotificationCenter::defaultCenter().post(
        kWebNotificationClickedNotification,
        nlohmann::json{{"webViewId", origin.webViewId.toString()}, {"notificationId", origin.notificationId}});
    return true;
}

void WebNotificationService::close(const std::string& notificationId, const std::string& domain) {
    // Collected first, since erasing inside the range loop would invalidate its iterator.
    std::vector<std::string> identifiers;
    for (const auto& [identifier, origin] : origins)
        if (origin.notificationId == notificationId && origin.domain == domain) identifiers.push_back(identifier);
    for (const auto& identifier : identifiers) {
        origins.erase(identifier);
        desktop_->withdraw(identifier);
    }
}

}  // namespace ombrel
