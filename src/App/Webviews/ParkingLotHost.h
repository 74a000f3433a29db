#pragma once

#include "Platform/WebView.h"

#include <functional>

namespace ombrel {

/// Gives the window `window` (a window identity) the host of the web-view parking lot,
/// where the views not on screen stay loaded: `makeHost` builds one in that window when
/// it is needed; a host already in this window is kept. Main thread only.
void installParkingLotHost(const void* window, const std::function<platform::WebViewHost*()>& makeHost);

}  // namespace ombrel
