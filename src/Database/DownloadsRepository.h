#pragma once

#include "Database/DatabaseManager.h"
#include "Models/DownloadItem.h"

#include <vector>

namespace ombrel::db {

/// The rows of the `downloads` table, one per download, so the downloads list
/// survives restarts. No operation throws: a statement that cannot be prepared is
/// logged and the operation does nothing; rows that do not make a record are skipped.
/// Called from the downloads manager's worker thread, never the main thread.
class DownloadsRepository {
public:
    explicit DownloadsRepository(DatabaseManager& db) : db_(db) {}

    /// Every stored record, newest start first; rates read as 0.
    std::vector<DownloadItem> all();
    /// Inserts the record's row, or replaces every column of the row with its id.
    void upsert(const DownloadItem& item);
    void remove(const Uuid& id);
    /// Deletes every row whose state is not "downloading".
    void clearInactive();

private:
    DatabaseManager& db_;
};

}  // namespace ombrel::db
