#pragma once

#include "Platform/Scheduler.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Platform/ThreadCheck.h"
#include "Platform/Uuid.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ombrel {

namespace db {
class DatabaseManager;
}

/// A folder of HTML documents, one file per id ("<ID>.html"), whose records are rows of
/// the database, both reached on a worker thread of its own: every file and database
/// access runs there, in the order asked, and answers on the main thread. Without a
/// database, records read as none and are not written; the files still work. What the
/// stores of topic summaries and of agents' pages have in common. Main thread only.
class HtmlDocumentFolder {
public:
    /// Creates the folder (a failure shows at the first save); `threadName` names the worker.
    HtmlDocumentFolder(std::filesystem::path directory, db::DatabaseManager* database, std::string threadName);

    /// Writes the document atomically; throws the file system's error.
    platform::Task<void> saveHTML(std::string html, Uuid id);
    /// The stored document; none when missing or unreadable.
    platform::Task<std::optional<std::string>> loadHTML(Uuid id);

    const std::filesystem::path& directory() const { return directory_; }
    /// Blocks until every queued access has run (tests and shutdown).
    void waitUntilIdle() { worker_.waitUntilIdle(); }

protected:
    // `Repository` is the records' repository: `Repository(database).record(id)` reads
    // the record of `id` (none for no record).

    std::filesystem::path fileOf(const Uuid& id) const;

    /// The record of `id`, read on the worker; none without a database.
    template <typename Repository, typename Record>
    platform::Task<std::optional<Record>> readRecord(Uuid id) {
        auto reading = worker_.run<std::optional<Record>>([this, id]() -> std::optional<Record> {
            OMBREL_ASSERT_THREAD(worker_.isWorkerThread(), "a document's record is read on its store's thread");
            if (!database_) return std::nullopt;
            return Repository(*database_).record(id);
        });
        auto result = co_await reading;
        co_return result;
    }

    /// The document `id` and, when there is one, its record, read on the worker and
    /// handed to `done` on the main thread.
    template <typename Repository, typename Record>
    void readWithRecord(const Uuid& id, std::function<void(std::optional<std::string>, std::optional<Record>)> done) {
        worker_.submit([this, id, path = fileOf(id), done = std::move(done)]() mutable {
            auto html = readDocument(path);
            std::optional<Record> record;
            if (html && database_) record = Repository(*database_).record(id);
            platform::Scheduler::main().post(
                [done = std::move(done), html = std::move(html), record = std::move(record)]() mutable {
                    done(std::move(html), std::move(record));
                });
        });
    }

private:
    static std::optional<std::string> readDocument(const std::filesystem::path& path);

    std::filesystem::path directory_;

protected:
    db::DatabaseManager* database_;
    /// Declared last, so that it stops (running what was queued) first.
    platform::SerialWorker worker_;
};

}  // namespace ombrel
