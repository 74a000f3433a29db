#pragma once

#include <string>

namespace ombrel::platform::gtk {

/// Opens the address (a web link, a mail link, a file or folder) in the app the
/// desktop has for it, started with the user's own toolkit settings. A failure is
/// logged (the address redacted) and returns false.
bool openInDefaultApp(const std::string& uri);

}  // namespace ombrel::platform::gtk
