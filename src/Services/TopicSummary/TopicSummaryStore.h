#pragma once

#include "Models/TopicSummaryRecord.h"
#include "Platform/Url.h"
#include "Services/HtmlDocumentFolder.h"

namespace ombrel {

/// What the program keeps of each topic's summary: the rendered document as one HTML
/// file per topic ("<TOPIC-ID>.html" in its folder) and the topic's `topic_summaries`
/// row. Owns the thread "topic-summary": every file and database access runs there, in
/// the order asked, and answers on the main thread. Without a database, records read
/// as none and are not written; the files still work. Main thread only.
class TopicSummaryStore : public HtmlDocumentFolder {
public:
    /// Creates the folder (a failure shows at the first save).
    TopicSummaryStore(std::filesystem::path directory, db::DatabaseManager* database);

    // `saveHTML` and `loadHTML` take the topic's id.
    platform::Task<std::optional<TopicSummaryRecord>> record(Uuid branchId);
    /// Queues the record's row.
    void upsert(TopicSummaryRecord record);
    /// The document and the record together, read on the worker and handed to `done`
    /// on the main thread.
    void read(const Uuid& branchId,
              std::function<void(std::optional<std::string> html, std::optional<TopicSummaryRecord>)> done);

    /// "ombrel-doc://topic-summary/<TOPIC-ID>".
    static Url documentURL(const Uuid& branchId);
    /// The topic of a summary document's address (scheme and host in any case, the id
    /// alone as its path); none for any other address.
    static std::optional<Uuid> branchIdFromDocumentURL(const Url& url);
};

}  // namespace ombrel
