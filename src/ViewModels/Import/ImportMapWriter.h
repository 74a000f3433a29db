#pragma once

#include "Models/Branch.h"
#include "Models/ImportPlan.h"
#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Services/Import/ImportPipeline.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace ombrel {

class MindmapGraph;
namespace platform {
class SerialWorker;
}

/// Turns a reviewed import plan into the map's records: a new map the browser then
/// shows, or the new live content of an existing map whose old topics stay as closed
/// history. Each answers only once the rows are written; a map that could not be
/// stored is taken back and answered with none. A new map's records are built on a
/// thread of its own (`import-build`), made on first use. Main thread only.
class ImportMapWriter {
public:
    struct Environment {
        MindmapGraph* graph = nullptr;
        /// The browser follows pages copied under new ids: the history's visits, the web
        /// views bound to them, the node on show.
        std::function<void(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                           const std::unordered_map<Uuid, Uuid>& pageMapping)>
            followCopies;
        std::function<Date()> now = [] { return Date::now(); };
    };

    explicit ImportMapWriter(Environment environment);
    ~ImportMapWriter();
    ImportMapWriter(const ImportMapWriter&) = delete;
    ImportMapWriter& operator=(const ImportMapWriter&) = delete;

    /// A new map named after the plan (made unique among the maps), its topics built
    /// from the plan; once stored it is shown and announced ("mapCreated").
    platform::Task<std::optional<ImportOutcome>> buildNewMap(ImportPlan plan, bool aiOrganized);
    /// The plan becomes the map's live content: the map's live pages are carried over
    /// as copies where the plan names them (and where it does not, since they were
    /// visited after the plan was made), the old topics are closed, and the history
    /// follows the copies. Refused (none, nothing changed) for a map the graph does not
    /// know and for a plan without topics.
    platform::Task<std::optional<ImportOutcome>> merge(ImportPlan plan, std::int64_t mapId, bool aiOrganized);

    /// Marks every topic and subtopic name as just refined (names the AI gave).
    static void stampNamesRefined(std::vector<Branch>& branches, Date now);
    /// Live pages of the map that `plan` does not name, put where their site node's
    /// other pages went, else into the topic of their old topic's name, else into a
    /// new topic of that name. Pages the plan names that are no longer live are left
    /// out (the user closed them since).
    static void carryOverUnplannedPages(ImportPlan& plan, const std::vector<Branch>& branches, std::int64_t mapId);

private:
    platform::Task<std::optional<std::string>> saveNow();

    Environment env_;
    std::unique_ptr<platform::SerialWorker> builder_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
