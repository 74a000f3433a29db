#include "Views/WebViewParkingLotInstaller.h"

#include "PlatformGtk/WebViewHostWidget.h"
#include "Services/Webviews/WebViewParkingLot.h"

namespace ombrel {

void installParkingLot(GtkWindow* window) {
    WebViewParkingLot::shared().install(window, [window] { return platform::gtk::addParkHost(window); });
}

}  // namespace ombrel
