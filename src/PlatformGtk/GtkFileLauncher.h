#pragma once

#include "Platform/FileLauncher.h"

namespace ombrel::platform::gtk {

/// The desktop's launcher: files open in the app the desktop has for their type; a
/// file is shown through the file manager's D-Bus interface (the call does not wait),
/// else its folder is opened.
class GtkFileLauncher final : public FileLauncher {
public:
    void open(const std::filesystem::path& file) override;
    void reveal(const std::filesystem::path& file) override;
};

}  // namespace ombrel::platform::gtk
