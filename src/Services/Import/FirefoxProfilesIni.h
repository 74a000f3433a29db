#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ombrel {

/// Reads Firefox's "profiles.ini" and tells which profile folder Firefox itself would
/// open: the first install section's Default, else the profile section marked
/// Default=1, else the first profile section (its Path joined to `root` unless
/// IsRelative=0). Section names and keys match in any letter case; values keep theirs.
namespace FirefoxProfilesIni {

std::optional<std::filesystem::path> activeProfileDirectory(std::string_view iniContents,
                                                            const std::filesystem::path& root);

}  // namespace FirefoxProfilesIni

}  // namespace ombrel
