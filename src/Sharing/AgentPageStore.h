#pragma once

#include "Models/AgentPageRecord.h"
#include "Services/HtmlDocumentFolder.h"

namespace ombrel {

/// What the program keeps of each page an agent wrote, beyond the page in the map: its
/// HTML as one file per page ("<PAGE-ID>.html" in its folder, exactly as written) and
/// its `generated_pages` row. Owns the thread "agent-pages": every file and database
/// access runs there, in the order asked, and answers on the main thread. Without a
/// database, records read as none and are not written; the files still work. Main
/// thread only.
class AgentPageStore : public HtmlDocumentFolder {
public:
    /// The largest page kept; an agent's longer text is refused before it is stored.
    static constexpr std::size_t kMaxHTMLBytes = 4 * 1024 * 1024;

    /// Creates the folder (a failure shows at the first save).
    AgentPageStore(std::filesystem::path directory, db::DatabaseManager* database);

    // `saveHTML` and `loadHTML` take the page's id; the HTML is kept exactly as written.
    platform::Task<std::optional<AgentPageRecord>> record(Uuid pageId);
    /// Writes the record's row (an existing row keeps its creation time); resumes once
    /// it was written or its failure logged.
    platform::Task<void> upsert(AgentPageRecord record);
    /// Removes the page's file (a missing one is no error) and then its row.
    platform::Task<void> remove(Uuid pageId);
    /// The HTML and the record together, read on the worker and handed to `done` on the
    /// main thread.
    void read(const Uuid& pageId, std::function<void(std::optional<std::string>, std::optional<AgentPageRecord>)> done);
};

}  // namespace ombrel
