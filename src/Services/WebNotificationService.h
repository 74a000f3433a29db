#pragma once

#include "Platform/Uuid.h"

#include <map>
#include <string>

namespace ombrel {

/// Posted on the main thread when the user clicks a system notification a page posted;
/// user info "webViewId" (the web view that posted it) and "notificationId" (the page's
/// own id of it). The browser brings that page forward.
inline constexpr const char* kWebNotificationClickedNotification = "WebNotificationClicked";

/// Which page posted a system notification: the page's own id of the notification
/// and the web view that posted it.
struct WebNotificationOrigin {
    std::string notificationId;
    Uuid webViewId;
};

/// Shows the pages' notifications as system notifications. Main thread only.
class WebNotificationService {
public:
    static WebNotificationService& shared();

    /// The origin of each shown notification, by the system notification's identifier.
    std::map<std::string, WebNotificationOrigin> origins;
};

}  // namespace ombrel
