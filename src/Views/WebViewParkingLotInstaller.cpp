/*
 * Passes the window on with a callback that adds a park host to it.
 */
#include "Views/WebViewParkingLotInstaller.h"

#include "App/Webviews/ParkingLotHost.h"
#include "PlatformGtk/WebViewHostWidget.h"

namespace ombrel {

void installParkingLot(GtkWindow* window) {
    installParkingLotHost(window, [window] { return platform::gtk::addParkHost(window); });
}

}  // namespace ombrel
