#pragma once

#include "Services/Import/BrowserDetector.h"
#include "Models/DetectedBrowser.h"
#include "Models/ImportedItem.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ombrel {

/// The one thread the import reads other browsers' files on, for the whole run
/// ("browser-import"): a reading under way when its wizard closes ends there, and nobody
/// waits for it. Answers come back on the main thread.
namespace ImportReadWorker {

/// Detects the other browsers in `home` and hands their number to `onMain`.
void countBrowsers(BrowserDetector::Home home, std::function<void(std::size_t)> onMain);
/// Reads a source (`ImportSourceParser::parseAll`) and hands the reading to `onMain`.
void read(DetectedBrowser browser, std::optional<std::string> profile, std::function<void(ImportReadResult)> onMain);

}  // namespace ImportReadWorker

}  // namespace ombrel
