#pragma once

#include "Database/DatabaseManager.h"

#include <cstdint>
#include <string>

namespace ombrel::db {

/// The highest id an AUTOINCREMENT table ever gave out (its sequence, or its largest id
/// when that is higher; 0 for none): a caller that gives out ids itself starts above it,
/// so no id is ever used twice. `table` is a fixed name of the caller's, never outside
/// input.
inline std::int64_t highestRowIdEverGiven(DatabaseManager& db, const std::string& table) {
    auto st = db.prepare("SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = '" + table +
                         "'), 0), COALESCE((SELECT MAX(id) FROM " + table + "), 0))");
    if (!st.step().isRow()) return 0;
    return st.int64(0).value_or(0);
}

}  // namespace ombrel::db
