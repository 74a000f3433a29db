#pragma once

#include "App/HeldRecord.h"
#include "App/Import/MigrationWizardModel.h"

#include <cstddef>
#include <functional>

namespace ombrel::app {

class BrowserWindowModel;

/// What the import wizard over a window reaches: the user's home folder (or `home`),
/// the window's maps and topics, its AI backend, and the pipeline that builds maps from
/// the links (`pipeline`, else the window's own).
MigrationWizardModel::Environment migrationWizardEnvironment(BrowserWindowModel& window,
                                                             const HeldRecord<BrowserDetector::Home>& home,
                                                             ImportPipeline* pipeline);

/// Counts the other browsers in `home` (none: the user's home) off the main thread and
/// hands the count to `done` on it (the import wizard's launch offer).
void countBrowsersForImportOffer(const HeldRecord<BrowserDetector::Home>& home, std::function<void(std::size_t)> done);

}  // namespace ombrel::app
