#include "Sharing/AgentPageStore.h"

#include "Database/AgentPageRepository.h"
#include "Platform/DataFolders.h"
#include "Platform/Scheduler.h"
#include "Platform/ThreadCheck.h"

#include <system_error>

namespace ombrel {

AgentPageStore::AgentPageStore(std::filesystem::path directory, db::DatabaseManager* database)
    : directory_(std::move(directory)), database_(database) {
    std::error_code ignored;
    std::filesystem::create_directories(directory_, ignored);
}

std::filesystem::path AgentPageStore::fileOf(const Uuid& pageId) const {
    return directory_ / (pageId.toString() + ".html");
}

platform::Task<void> AgentPageStore::saveHTML(std::string html, Uuid pageId) {
    auto written = worker_.run<bool>([path = fileOf(pageId), html = std::move(html)] {
        platform::writeFileAtomically(path, html);
        return true;
    });
    co_await written;
}

platform::Task<std::optional<std::string>> AgentPageStore::loadHTML(Uuid pageId) {
    auto read = worker_.run<std::optional<std::string>>([path = fileOf(pageId)] { return platform::readFile(path); });
    auto result = co_await read;
    co_return result;
}

platform::Task<std::optional<AgentPageRecord>> AgentPageStore::record(Uuid pageId) {
    auto read = worker_.run<std::optional<AgentPageRecord>>([this, pageId]() -> std::optional<AgentPageRecord> {
        OMBREL_ASSERT_THREAD(worker_.isWorkerThread(), "agent page records are read on the store's thread");
        if (!database_) return std::nullopt;
        return db::AgentPageRepository(*database_).record(pageId);
    });
    auto result = co_await read;
    co_return result;
}

platform::Task<void> AgentPageStore::upsert(AgentPageRecord record) {
    auto written = worker_.run<bool>([this, record = std::move(record)] {
        OMBREL_ASSERT_THREAD(worker_.isWorkerThread(), "agent page records are written on the store's thread");
        if (database_) db::AgentPageRepository(*database_).upsert(record);
        return true;
    });
    co_await written;
}

platform::Task<void> AgentPageStore::remove(Uuid pageId) {
    auto removed = worker_.run<bool>([this, pageId, path = fileOf(pageId)] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        if (database_) db::AgentPageRepository(*database_).remove(pageId);
        return true;
    });
    co_await removed;
}

void AgentPageStore::read(const Uuid& pageId,
                          std::function<void(std::optional<std::string>, std::optional<AgentPageRecord>)> done) {
    worker_.submit([this, pageId, path = fileOf(pageId), done = std::move(done)]() mutable {
        auto html = platform::readFile(path);
        std::optional<AgentPageRecord> record;
        if (html && database_) record = db::AgentPageRepository(*database_).record(pageId);
        platform::Scheduler::main().post(
            [done = std::move(done), html = std::move(html), record = std::move(record)]() mutable {
                done(std::move(html), std::move(record));
            });
    });
}

}  // namespace ombrel
