#pragma once

#include "App/Import/MigrationWizardModel.h"

namespace ombrel::app {

class BrowserWindowModel;

/// What the import wizard over a window reaches: the user's home folder (or `home`),
/// the window's maps and topics, its AI backend, and the pipeline that builds maps from
/// the links (`pipeline`, else the window's own).
MigrationWizardModel::Environment migrationWizardEnvironment(BrowserWindowModel& window,
                                                             std::optional<BrowserDetector::Home> home,
                                                             ImportPipeline* pipeline);

}  // namespace ombrel::app
