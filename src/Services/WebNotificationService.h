#pragma once

#include "Platform/DesktopNotifications.h"
#include "Platform/Uuid.h"
#include "Services/WebNotificationMessage.h"

#include <map>
#include <memory>
#include <string>

namespace ombrel {

/// Posted on the main thread when the user clicks a system notification a page posted;
/// user info "webViewId" (the web view that posted it) and "notificationId" (the page's
/// own id of it). The browser brings that page forward.
inline constexpr const char* kWebNotificationClickedNotification = "WebNotificationClicked";

/// Which page posted a system notification: the page's own id of the notification,
/// the web view that posted it and its site.
struct WebNotificationOrigin {
    std::string notificationId;
    Uuid webViewId;
    std::string domain;
};

/// Shows the pages' notifications as desktop notifications and remembers which page
/// posted each, so a click can go back to it. Main thread only.
class WebNotificationService {
public:
    explicit WebNotificationService(std::unique_ptr<platform::DesktopNotifications> desktop);

    static WebNotificationService& shared();
    static void setSharedForTesting(WebNotificationService* service);

    /// Asks the desktop for its permission, once a run.
    void ensureAuthorization();
    bool authorizationRequested() const { return authorizationRequested_; }

    void show(const WebNotificationMessage::Show& show, const std::string& domain, const Uuid& webViewId);
    /// Takes down the page's notification `notificationId` of the site `domain`: a
    /// page closes its own site's notifications only.
    void close(const std::string& notificationId, const std::string& domain);

    /// The user clicked the notification `identifier`: its origin is consumed and, when
    /// there was one, `kWebNotificationClickedNotification` posted for it. False when
    /// no page's notification has that identifier.
    bool routeClick(const std::string& identifier);

    /// The origin of each shown notification, by the system notification's identifier.
    std::map<std::string, WebNotificationOrigin> origins;

private:
    std::unique_ptr<platform::DesktopNotifications> desktop_;
    bool authorizationRequested_ = false;
};

}  // namespace ombrel
