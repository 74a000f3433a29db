/*
 * Keeps download records in the `downloads` table through four operations that share no state but
 * the connection. Each prepares its own statement inside a best-effort wrapper, so a database
 * failure is logged and does not reach the caller. Reading and writing meet in the column order:
 * the SELECT's indexes and the INSERT's bindings both follow it, so a new column must be added to
 * both.
 */
#include "Database/DownloadsRepository.h"

#include "Database/BestEffortStatements.h"

#include <mutex>

namespace ombrel::db {

std::vector<DownloadItem> DownloadsRepository::all() {
    // Declared outside the lambda so that a failed prepare still answers a list, an empty one.
    std::vector<DownloadItem> items;
    bestEffort("📥 DownloadsRepository.all failed: ", [&] {
        auto statement = db_.prepare(
            "SELECT id, filename, destination_path, source_url, total_bytes, received_bytes, state, started_at, "
            "finished_at, error_message FROM downloads ORDER BY started_at DESC");
        while (statement.step().isRow()) {
            const auto id = statement.uuid(0);
            const auto filename = statement.string(1);
            const auto path = statement.string(2);
            const auto stateText = statement.string(6);
            const auto state = stateText ? DownloadItem::stateFromText(*stateText) : std::nullopt;
            const auto started = statement.date(7);
            // These five fields are required, and a state text that `stateFromText` does not know
            // drops the row like a NULL would. The remaining columns may be NULL: byte counts then
            // read as 0, the others stay empty.
            if (!id || !filename || !path || !state || !started) continue;
            DownloadItem item;
            item.id = *id;
            item.filename = *filename;
            item.destination = *path;
            item.sourceURL = statement.url(3);
            item.totalBytes = statement.int64(4).value_or(0);
            item.receivedBytes = statement.int64(5).value_or(0);
            item.state = *state;
            item.startedAt = *started;
            item.finishedAt = statement.date(8);
            item.errorMessage = statement.string(9);
            items.push_back(std::move(item));
        }
    });
    return items;
}

void DownloadsRepository::upsert(const DownloadItem& item) {
    bestEffortWrite(db_, "📥 DownloadsRepository.upsert failed: ", [&] {
        // A conflict on `id` updates the row in place, so saving one download with 100 and then
        // 500 received bytes leaves a single row holding 500.
        auto statement = db_.prepare(
            "INSERT INTO downloads (id, filename, destination_path, source_url, total_bytes, received_bytes, state, "
            "started_at, finished_at, error_message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(id) DO UPDATE SET filename=excluded.filename, destination_path=excluded.destination_path, "
            "source_url=excluded.source_url, total_bytes=excluded.total_bytes, "
            "received_bytes=excluded.received_bytes, state=excluded.state, started_at=excluded.started_at, "
            "finished_at=excluded.finished_at, error_message=excluded.error_message");
        // The chained binds fill the placeholders from left to right, so their order must stay
        // that of the column list.
        statement.bind(item.id)
            .bind(item.filename)
            .bind(item.destination.string())
            .bind(item.sourceURL)
            .bind(static_cast<long long>(item.totalBytes))
            .bind(static_cast<long long>(item.receivedBytes))
            .bind(DownloadItem::stateText(item.state))
            .bind(item.startedAt)
            .bind(item.finishedAt)
            .bind(item.errorMessage);
        statement.step();
    });
}

void DownloadsRepository::remove(const Uuid& id) {
    bestEffortWrite(db_, "📥 DownloadsRepository.delete failed: ", [&] {
        auto statement = db_.prepare("DELETE FROM downloads WHERE id = ?");
        statement.bind(id);
        statement.step();
    });
}

void DownloadsRepository::clearInactive() {
    bestEffortWrite(db_, "📥 DownloadsRepository.clearInactive failed: ", [&] {
        // Finished and failed records go alike; the literal has to stay the text stored for a
        // running download.
        auto statement = db_.prepare("DELETE FROM downloads WHERE state != 'downloading'");
        statement.step();
    });
}

}  // namespace ombrel::db
