/*
 * Deletes softly by stamping `deleted_at`; a row already stamped keeps its first time, because the
 * WHERE clause skips it.
 */
#include "Database/GraphRowWrites.h"

namespace ombrel::db::graph_rows {

void softDelete(DatabaseManager& db, const char* table, const Uuid& id) {
    db.checkGraphWritable();
    auto s = db.prepare(std::string("UPDATE ") + table + " SET deleted_at = ? WHERE id = ? AND deleted_at IS NULL");
    s.bind(Date::now()).bind(id);
    s.stepWrite();
}

}  // namespace ombrel::db::graph_rows
