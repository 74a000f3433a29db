#pragma once

#include "Platform/Task.h"
#include "Models/DetectedBrowser.h"
#include "Models/ImportPlan.h"
#include "Models/ImportPreparation.h"
#include "Models/ImportProgress.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {

/// The steps that turn the links the wizard chose into a map: reading the selected
/// sources, checking the links and organising them into a plan, then building the plan
/// into a new map or merging it into one. The wizard reaches them only through this
/// interface; every call is made and answered on the main thread.
class ImportPipeline {
public:
    virtual ~ImportPipeline() = default;

    virtual ImportProgress& progress() = 0;
    /// Never throws: an empty result and a refusal of access come back as its fields.
    /// With `targetMapId` the plan holds only what the map does not hold yet, its topics
    /// named after the map's own ones standing for them (`PlanTopic::sourceBranchId`).
    virtual platform::Task<ImportPreparation> prepare(std::map<BrowserSource, ImportSourceSelection> selections,
                                                      std::vector<DetectedBrowser> detected,
                                                      ImportPreparationOptions options, std::string mapName,
                                                      std::optional<std::int64_t> targetMapId) = 0;
    /// None when the map could not be stored (the pipeline logs why).
    virtual platform::Task<std::optional<ImportOutcome>> buildAndPersist(ImportPlan plan, bool aiOrganized) = 0;
    /// Adds the plan to the map: its topics that stand for topics of the map are filed
    /// into them, the others are added; nothing the map held is moved or closed.
    virtual platform::Task<std::optional<ImportOutcome>> mergeAndPersist(ImportPlan plan, std::int64_t mapId,
                                                                         bool aiOrganized) = 0;
    /// Queues the topics still carrying placeholder names for naming.
    virtual void reanalyzeUnnamedTopics() = 0;
    /// Stops the preparation under way: its fetches and AI requests end, and it answers
    /// with no plan.
    virtual void cancel() {}
};

}  // namespace ombrel
