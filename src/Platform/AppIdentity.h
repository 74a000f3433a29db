#pragma once

#include <string>

namespace ombrel::platform {

/// The fixed reverse-DNS application identifier. It names the data and config
/// folders, the D-Bus name used for single-instance handling and the desktop file.
inline constexpr const char* kApplicationId = "app.ombrel.Ombrel";

/// The program's display name.
inline constexpr const char* kApplicationName = "Ombrel";

/// The program's short version (the project's version in CMakeLists.txt).
inline constexpr const char* kApplicationVersion = "0.1.0";

}  // namespace ombrel::platform
