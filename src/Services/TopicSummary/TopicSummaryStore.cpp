#include "Services/TopicSummary/TopicSummaryStore.h"

#include "Database/TopicSummaryRepository.h"
#include "Platform/DataFolders.h"
#include "Platform/Scheduler.h"
#include "Platform/ThreadCheck.h"
#include "Platform/UnicodeText.h"

#include <memory>
#include <system_error>

namespace ombrel {

TopicSummaryStore::TopicSummaryStore(std::filesystem::path directory, db::DatabaseManager* database)
    : directory_(std::move(directory)), database_(database) {
    std::error_code ignored;
    std::filesystem::create_directories(directory_, ignored);
}

std::filesystem::path TopicSummaryStore::fileOf(const Uuid& branchId) const {
    return directory_ / (branchId.toString() + ".html");
}

platform::Task<void> TopicSummaryStore::saveHTML(std::string html, Uuid branchId) {
    auto written = worker_.run<bool>([path = fileOf(branchId), html = std::move(html)] {
        platform::writeFileAtomically(path, html);
        return true;
    });
    co_await written;
}

platform::Task<std::optional<std::string>> TopicSummaryStore::loadHTML(Uuid branchId) {
    auto read = worker_.run<std::optional<std::string>>([path = fileOf(branchId)] { return platform::readFile(path); });
    auto result = co_await read;
    co_return result;
}

platform::Task<std::optional<TopicSummaryRecord>> TopicSummaryStore::record(Uuid branchId) {
    auto read = worker_.run<std::optional<TopicSummaryRecord>>([this, branchId]() -> std::optional<TopicSummaryRecord> {
        OMBREL_ASSERT_THREAD(worker_.isWorkerThread(), "topic summary records are read on the store's thread");
        if (!database_) return std::nullopt;
        return db::TopicSummaryRepository(*database_).record(branchId);
    });
    auto result = co_await read;
    co_return result;
}

void TopicSummaryStore::upsert(TopicSummaryRecord record) {
    worker_.submit([this, record = std::move(record)] {
        OMBREL_ASSERT_THREAD(worker_.isWorkerThread(), "topic summary records are written on the store's thread");
        if (database_) db::TopicSummaryRepository(*database_).upsert(record);
    });
}

void TopicSummaryStore::read(const Uuid& branchId,
                             std::function<void(std::optional<std::string>, std::optional<TopicSummaryRecord>)> done) {
    worker_.submit([this, branchId, path = fileOf(branchId), done = std::move(done)]() mutable {
        auto html = platform::readFile(path);
        std::optional<TopicSummaryRecord> record;
        if (html && database_) record = db::TopicSummaryRepository(*database_).record(branchId);
        platform::Scheduler::main().post(
            [done = std::move(done), html = std::move(html), record = std::move(record)]() mutable {
                done(std::move(html), std::move(record));
            });
    });
}

Url TopicSummaryStore::documentURL(const Uuid& branchId) {
    return *Url::parse("ombrel-doc://topic-summary/" + branchId.toString());
}

std::optional<Uuid> TopicSummaryStore::branchIdFromDocumentURL(const Url& url) {
    if (unicode::lowercased(url.scheme()) != "ombrel-doc") return std::nullopt;
    const auto host = url.host();
    if (!host || unicode::lowercased(*host) != "topic-summary") return std::nullopt;
    std::string path = url.path();
    if (path.starts_with('/')) path.erase(0, 1);
    return Uuid::parse(path);
}

}  // namespace ombrel
