#include "Services/TopicSummary/TopicSummaryStore.h"

#include "Database/TopicSummaryRepository.h"
#include "Platform/ThreadCheck.h"
#include "Platform/UnicodeText.h"

#include <memory>
#include <system_error>

namespace ombrel {

TopicSummaryStore::TopicSummaryStore(std::filesystem::path directory, db::DatabaseManager* database)
    : HtmlDocumentFolder(std::move(directory), database, "topic-summary") {}

platform::Task<std::optional<TopicSummaryRecord>> TopicSummaryStore::record(Uuid branchId) {
    return readRecord<db::TopicSummaryRepository, TopicSummaryRecord>(branchId);
}

void TopicSummaryStore::upsert(TopicSummaryRecord record) {
    worker_.submit([this, record = std::move(record)] {
        OMBREL_ASSERT_THREAD(worker_.isWorkerThread(), "topic summary records are written on the store's thread");
        if (database_) db::TopicSummaryRepository(*database_).upsert(record);
    });
}

void TopicSummaryStore::read(const Uuid& branchId,
                             std::function<void(std::optional<std::string>, std::optional<TopicSummaryRecord>)> done) {
    readWithRecord<db::TopicSummaryRepository, TopicSummaryRecord>(branchId, std::move(done));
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
