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

}  // namespace ombrel::app
