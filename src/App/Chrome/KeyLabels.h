#pragma once

#include <string>
#include <string_view>

namespace ombrel::chrome::keys {

/// The desktop's standard browser keys for the page viewer's steps, in GTK's
/// accelerator syntax: the View menu binds them and the tooltips name them.
inline constexpr const char* kBack = "<Alt>Left";
inline constexpr const char* kForward = "<Alt>Right";
inline constexpr const char* kReload = "F5";

/// How a key written in GTK's accelerator syntax reads to the user: "<Alt>Left" is
/// "Alt+Left", "<Control><Shift>f" is "Ctrl+Shift+F", "<Control>period" is "Ctrl+.".
/// Modifiers in a fixed order (Ctrl, Alt, Shift, Super); text it cannot read is
/// returned as it stands.
std::string label(std::string_view accelerator);

}  // namespace ombrel::chrome::keys
