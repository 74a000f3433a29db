#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::platform {

/// Where the program keeps its files.
/// - application support: `$XDG_DATA_HOME/<application id>/` (database, caches, backups, models)
/// - configuration: `$XDG_CONFIG_HOME/<application id>/` (the defaults store)
/// Both are created owner-only (0700) by `prepareOwnerOnly`, at start.
class DataFolders {
public:
    /// Creates both folders owner-only, and tightens them to owner-only when they
    /// exist looser (other users must not list or read the user's browsing). Returns
    /// false when a folder could not be made or tightened (logged).
    static bool prepareOwnerOnly();

    static std::filesystem::path applicationSupport();
    static std::filesystem::path configuration();
    /// The user's home folder.
    static std::filesystem::path home();
    /// The user's configuration folder, shared by every program: `$XDG_CONFIG_HOME` when
    /// it is an absolute path, else the desktop's default (usually ~/.config).
    static std::filesystem::path userConfigHome();
    /// The user's download folder (the desktop's choice, else ~/Downloads).
    static std::filesystem::path downloads();

    /// Points both folders elsewhere (tests, tools); empty paths restore the defaults.
    static void overrideForTesting(const std::filesystem::path& applicationSupport,
                                   const std::filesystem::path& configuration);
};

/// Writes `contents` to `path` atomically (a temporary file in the same folder, then a
/// rename), creating the folder. `ownerOnly` makes the file mode 0600.
/// Throws std::filesystem::filesystem_error on failure.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, bool ownerOnly = false);

/// Reads a whole file; no value when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

/// The bytes a file takes on disk (its allocated blocks); 0 when it cannot be read.
std::uintmax_t allocatedFileSize(const std::filesystem::path& path);

}  // namespace ombrel::platform
