/*
 * Passes the window identity and the host factory on to the shared parking lot, keeping no state
 * here.
 */
#include "App/Webviews/ParkingLotHost.h"

#include "Services/Webviews/WebViewParkingLot.h"

namespace ombrel {

void installParkingLotHost(const void* window, const std::function<platform::WebViewHost*()>& makeHost) {
    WebViewParkingLot::shared().install(window, makeHost);
}

}  // namespace ombrel
