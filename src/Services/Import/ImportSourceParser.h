#pragma once

#include "Models/DetectedBrowser.h"
#include "Models/ImportedItem.h"

#include <optional>
#include <string>

namespace ombrel {

/// Turns a detected browser (optionally one of its Chromium profiles) into the links to
/// import, bookmarks first, then tabs; tells refused access (a locked record, a Safari
/// reading error, a bookmarks file the system will not open) apart from a source that
/// holds nothing importable, and names a damaged file as the source's problem while the
/// rest of it still reads. Stateless; blocks its caller while it reads (run it off the
/// main thread).
namespace ImportSourceParser {

ImportReadResult parseAll(const DetectedBrowser& browser, const std::optional<std::string>& profileDirectory);

}  // namespace ImportSourceParser

}  // namespace ombrel
