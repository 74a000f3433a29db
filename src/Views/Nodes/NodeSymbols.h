#pragma once

#include <string_view>

namespace ombrel::views {

/// The icon-theme name that stands for a symbol name used by the node menus and
/// badges ("xmark", "pin.fill", …). Every symbol is looked up here, in this one
/// table; an unknown symbol gives "image-missing-symbolic".
const char* symbolIconName(std::string_view symbol);

}  // namespace ombrel::views
