#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ombrel::settings_text {

/// A folder as the settings show it: the home folder itself as "~", a folder below it
/// as "~/" and the rest of its path, any other folder as its full path. Only a whole
/// leading home folder is shortened: with the home "/home/al", "/home/alice" stays as
/// it is.
std::string displayedPath(const std::filesystem::path& folder, const std::filesystem::path& home);

/// An API key as the settings show it, never whole: under 16 characters, one "*" per
/// character; else its first 7 characters, "..." and its last 4. Characters are
/// the user-perceived ones, never split.
std::string maskedKey(std::string_view key);

/// The line under "Never-Save Sites": "3 sites excluded from save prompts", "1 site …",
/// or "No sites excluded from save prompts".
std::string neverSaveSummary(std::size_t count);

/// `text` without the spaces, tabs and line ends around it.
std::string trimmedKey(std::string_view text);

}  // namespace ombrel::settings_text
