#pragma once

#include "Platform/RawValueEnum.h"

namespace ombrel {

/// Whether the browser-import wizard has not been shown yet, was put off or was completed.
enum class MigrationWizardState { notSeen, deferred, completed };

inline constexpr auto kMigrationWizardStates =
    rawValuesInOrder<MigrationWizardState>("notSeen", "deferred", "completed");

inline constexpr RawValueOf<kMigrationWizardStates> migrationWizardStateRaw{};
inline constexpr CaseFromRaw<kMigrationWizardStates> migrationWizardStateFromRaw{};

}  // namespace ombrel
