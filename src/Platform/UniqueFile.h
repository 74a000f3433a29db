#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ombrel::platform {

/// The name a download is saved under: the last path component of `suggested`,
/// never empty, "." or "..", with no control characters.
std::string safeFileName(const std::string& suggested);

/// The n-th alternative of a name: "report.pdf" → "report (n).pdf", "LICENSE" →
/// "LICENSE (n)", "archive.tar.gz" → "archive.tar (n).gz", ".profile" → ".profile (n)".
std::string numberedFileName(const std::string& name, int n);

/// Creates an empty file in `folder` under `name`, or under the first numbered
/// alternative that is free, and returns its path. The creation is atomic: a name
/// another writer takes at the same moment is never overwritten. None when the
/// folder cannot be written.
std::optional<std::filesystem::path> createUniqueFile(const std::filesystem::path& folder, const std::string& name);

}  // namespace ombrel::platform
