/*
 * Keeps each topic's summary page and its database row, and maps topic ids to and from the
 * addresses of their pages. File handling and the worker thread come from the base class; the
 * methods here only bind its record helpers to the topic summary repository and record types.
 * Reads and writes go through that base.
 */
#include "Services/TopicSummary/TopicSummaryStore.h"

#include "Database/TopicSummaryRepository.h"
#include "Models/OmbrelDocURL.h"
#include "Platform/ThreadCheck.h"

#include <memory>
#include <system_error>

namespace ombrel {

TopicSummaryStore::TopicSummaryStore(std::filesystem::path directory, db::DatabaseManager* database)
    : HtmlDocumentFolder(std::move(directory), database, "topic-summary") {}

platform::Task<std::optional<TopicSummaryRecord>> TopicSummaryStore::record(Uuid branchId) {
    return readRecord<db::TopicSummaryRepository, TopicSummaryRecord>(branchId);
}

void TopicSummaryStore::upsert(TopicSummaryRecord record) {
    // The record moves into the job, so the caller's own may be gone before the worker writes the
    // row.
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
    // Dereferenced unchecked: a fixed prefix followed by an id is expected to parse every time.
    return *Url::parse("ombrel-doc://topic-summary/" + branchId.toString());
}

std::optional<Uuid> TopicSummaryStore::branchIdFromDocumentURL(const Url& url) {
    const auto document = OmbrelDocURL::parse(url);
    if (!document || document->kind != OmbrelDocURL::Kind::topicSummary) return std::nullopt;
    return document->id;
}

}  // namespace ombrel
