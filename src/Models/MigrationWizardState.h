#pragma once

#include "Models/RawValueEnum.h"

namespace ombrel {

/// Whether the browser-import wizard has not been shown yet, was put off or was completed.
enum class MigrationWizardState { notSeen, deferred, completed };

inline constexpr RawValueTable<MigrationWizardState, 3> kMigrationWizardStates{{{
    {MigrationWizardState::notSeen, "notSeen"},
    {MigrationWizardState::deferred, "deferred"},
    {MigrationWizardState::completed, "completed"},
}}};

inline constexpr std::string_view migrationWizardStateRaw(MigrationWizardState v) {
    return kMigrationWizardStates.raw(v);
}
inline constexpr std::optional<MigrationWizardState> migrationWizardStateFromRaw(std::string_view raw) {
    return kMigrationWizardStates.fromRaw(raw);
}

}  // namespace ombrel
