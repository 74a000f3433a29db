#pragma once

#include "Models/Branch.h"
#include "Models/ImportPlan.h"
#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Services/Import/ImportMapBuilder.h"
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
/// shows, or what an existing map gains (new topics, and pages filed into the topics
/// the plan's topics stand for; nothing the map held is moved, closed or copied). Each
/// answers only once the rows are written; what could not be stored is taken back and
/// answered with none. The records are built on a thread of their own (`import-build`,
/// made on first use), and the save copies only the topics the import touched, so a map
/// of any size costs the main loop no more than the import. Main thread only.
class ImportMapWriter {
public:
    struct Environment {
        MindmapGraph* graph = nullptr;
        std::function<Date()> now = [] { return Date::now(); };
    };

    explicit ImportMapWriter(Environment environment);
    ~ImportMapWriter();
    ImportMapWriter(const ImportMapWriter&) = delete;
    ImportMapWriter& operator=(const ImportMapWriter&) = delete;

    /// A new map named after the plan (made unique among the maps), its topics built
    /// from the plan; once stored it is shown and announced ("mapCreated").
    platform::Task<std::optional<ImportOutcome>> buildNewMap(ImportPlan plan, bool aiOrganized);
    /// The plan is added to the map: a plan topic that stands for a live topic of the
    /// map (`sourceBranchId`) files its subtopics and site nodes into it, the others
    /// become new topics placed on the map's wheel. Refused (none, nothing changed) for
    /// a map the graph does not know and for a plan without topics.
    platform::Task<std::optional<ImportOutcome>> merge(ImportPlan plan, std::int64_t mapId, bool aiOrganized);

    /// Marks every topic and subtopic name as just refined (names the AI gave).
    static void stampNamesRefined(std::vector<Branch>& branches, Date now);

private:
    platform::Task<std::optional<std::string>> saveNow();
    platform::Task<ImportBuild> buildOffTheMainLoop(ImportPlan plan, std::int64_t mapId, Date now, bool aiOrganized);

    Environment env_;
    std::unique_ptr<platform::SerialWorker> builder_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
