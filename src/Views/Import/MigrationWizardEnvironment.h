#pragma once

#include "ViewModels/Import/MigrationWizardModel.h"

namespace ombrel {
class BrowserViewModel;
}

namespace ombrel::views {

/// What the import wizard over a window reaches: the user's home folder (or `home`),
/// the window's maps and topics, its AI backend, and the pipeline that builds maps from
/// the links (`pipeline`, else the view model's own).
MigrationWizardModel::Environment migrationWizardEnvironment(BrowserViewModel& viewModel,
                                                             std::optional<BrowserDetector::Home> home,
                                                             ImportPipeline* pipeline);

}  // namespace ombrel::views
