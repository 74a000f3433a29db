#pragma once

#include <filesystem>

namespace ombrel::platform {

/// Hands files to the desktop: open one in the application it has for the file's
/// type, or show it selected in the file manager. The program installs the desktop's
/// own (`PlatformGtk/GtkFileLauncher`); tests install a recording double. Main thread.
class FileLauncher {
public:
    virtual ~FileLauncher() = default;
    virtual void open(const std::filesystem::path& file) = 0;
    virtual void reveal(const std::filesystem::path& file) = 0;

    /// Opens a document, but never runs anything: a program, a script, a launcher
    /// (".desktop") or a file marked executable is shown in the file manager instead.
    void openWithoutRunning(const std::filesystem::path& file);

    /// Whether opening `file` could run it: its executable bit, its name or its
    /// content (as the desktop's type detection reads it) says it is a program or script.
    static bool couldRun(const std::filesystem::path& file);

    /// The launcher installed with `setShared`; one that only logs until then.
    static FileLauncher& shared();
    static void setShared(FileLauncher* launcher);
};

}  // namespace ombrel::platform
