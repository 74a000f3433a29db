#pragma once

#include <string>
#include <string_view>

namespace ombrel::chrome {

/// The icon theme name (Adwaita's symbolic icons) that stands for a symbol name the
/// views use; "image-missing-symbolic" for a name the table lacks. The one table of
/// the program.
std::string iconNameForSymbol(std::string_view symbol);

}  // namespace ombrel::chrome
