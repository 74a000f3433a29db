/*
 * Keeps the record side of agent pages: reads go through the base folder's shared templates, while
 * writes and removals are jobs queued on its worker. The repository is created inside the job that
 * uses it, so the database is touched on that thread.
 */
#include "Sharing/AgentPageStore.h"

#include "Database/AgentPageRepository.h"
#include "Platform/ThreadCheck.h"

#include <system_error>

namespace ombrel {

AgentPageStore::AgentPageStore(std::filesystem::path directory, db::DatabaseManager* database)
    : HtmlDocumentFolder(std::move(directory), database, "agent-pages") {}

platform::Task<std::optional<AgentPageRecord>> AgentPageStore::record(Uuid pageId) {
    return readRecord<db::AgentPageRepository, AgentPageRecord>(pageId);
}

platform::Task<void> AgentPageStore::upsert(AgentPageRecord record) {
    auto written = worker_.run<bool>([this, record = std::move(record)] {
        OMBREL_ASSERT_THREAD(worker_.isWorkerThread(), "agent page records are written on the store's thread");
        // Without a database the job still runs and completes, so the awaiting caller resumes as
        // usual.
        if (database_) db::AgentPageRepository(*database_).upsert(record);
        return true;
    });
    co_await written;
}

platform::Task<void> AgentPageStore::remove(Uuid pageId) {
    // The path is worked out here, before the job is queued, and travels with it by value.
    auto removed = worker_.run<bool>([this, pageId, path = fileOf(pageId)] {
        std::error_code ignored;
        // The error-code form does not throw on a file system error, so a missing or locked file
        // does not stop the row from being removed.
        std::filesystem::remove(path, ignored);
        if (database_) db::AgentPageRepository(*database_).remove(pageId);
        return true;
    });
    co_await removed;
}

void AgentPageStore::read(const Uuid& pageId,
                          std::function<void(std::optional<std::string>, std::optional<AgentPageRecord>)> done) {
    readWithRecord<db::AgentPageRepository, AgentPageRecord>(pageId, std::move(done));
}

}  // namespace ombrel
