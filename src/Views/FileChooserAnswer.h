#pragma once

#include <gtkmm/filechoosernative.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace ombrel::views {

/// Shows the desktop's file dialog `chooser` and hands `chosen` the file the user
/// picked, or none when they cancelled. The dialog keeps itself alive until it has
/// answered.
void askFileChooser(const Glib::RefPtr<Gtk::FileChooserNative>& chooser,
                    std::function<void(std::optional<std::filesystem::path>)> chosen);

}  // namespace ombrel::views
