/*
 * Chooses the icon, title and explanation of a permission prompt by comparing the capability's
 * exact text.
 */
#include "App/SitePermissionPromptCopy.h"

namespace ombrel::app {

SitePermissionPromptCopy SitePermissionPromptCopy::forRequest(const std::string& domain, const std::string& capability) {
    if (capability == "geolocation")
        return {"location.fill", domain + " wants to know your location", "The site is asking for your current location"};
    if (capability == "notifications")
        return {"bell.badge", "Allow notifications from " + domain + "?", "The site wants to show you notifications"};
    // Any other capability appears in the title as given: "camera" yields "Allow <domain> to use
    // camera?".
    return {"hand.raised.fill", "Allow " + domain + " to use " + capability + "?", "The site is asking for permission"};
}

}  // namespace ombrel::app
