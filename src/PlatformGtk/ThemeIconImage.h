#pragma once

#include <optional>
#include <string>

namespace ombrel::platform::gtk {

/// The image of an icon of the display's icon theme as a data address a web page can
/// show ("data:image/svg+xml;base64,…" or "data:image/png;base64,…"); none when the
/// theme lacks the icon or its file cannot be read. Main thread, with a display.
std::optional<std::string> themeIconDataAddress(const std::string& iconName, int size = 64);

}  // namespace ombrel::platform::gtk
