#pragma once

#include <gtkmm/window.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ombrel::views {

/// The desktop's file dialog for share files (".ombrelshare"), over `parent`: with
/// `proposedName` it asks where to save one under that name, without it which one to
/// open. `chosen` gets the file, or none when the user cancelled.
void chooseShareFile(Gtk::Window& parent, std::optional<std::string> proposedName,
                     std::function<void(std::optional<std::filesystem::path>)> chosen);

}  // namespace ombrel::views
