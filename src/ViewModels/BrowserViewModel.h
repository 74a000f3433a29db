#pragma once

#include "Platform/Uuid.h"

#include <string>

namespace ombrel {

/// The one browser view model, owned by the application object for the whole run.
/// Only what the application shell calls on it is here yet; loading, the web view
/// pool and the map arrive with the view model's own subsystem.
class BrowserViewModel {
public:
    BrowserViewModel();
    virtual ~BrowserViewModel();
    BrowserViewModel(const BrowserViewModel&) = delete;
    BrowserViewModel& operator=(const BrowserViewModel&) = delete;

    /// The live view model, if any (not owned).
    static BrowserViewModel* current();

    /// Brings the page bound to `webViewId` to the front and hands it the click of
    /// its notification `notificationId`. A web view that no longer exists is ignored.
    virtual void activateWebNotificationOrigin(const Uuid& webViewId, const std::string& notificationId);
};

}  // namespace ombrel
