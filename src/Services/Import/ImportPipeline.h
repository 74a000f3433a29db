#pragma once

#include "Platform/Task.h"
#include "Services/Import/DetectedBrowser.h"
#include "Models/ImportPlan.h"
#include "Services/Import/ImportedItem.h"
#include "Services/Import/ImportProgress.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {

/// One source's choice in the import wizard: which kinds of links, whether at all, and
/// for the Chromium family the profile (its folder's name).
struct ImportSourceSelection {
    bool includeBookmarks = true;
    bool includeTabs = true;
    bool enabled = true;
    std::optional<std::string> profileDirectory;
    bool operator==(const ImportSourceSelection&) const = default;
};

/// What preparing an import gave: the plan (none when no link was left to import) and
/// whether reading a selected source was refused.
struct ImportPreparation {
    std::optional<ImportPlan> plan;
    bool accessDenied = false;
    /// Another import was under way: nothing was read (one import runs at a time).
    bool refusedWhileBusy = false;
    /// The links whose site could not be found (their host did not resolve), in the order
    /// they were read, for the review to list: kept in the plan, or left out of it when
    /// the user asked and the network was seen working (`unreachableLeftOut`).
    std::vector<ImportedItem> unreachable;
    bool unreachableLeftOut = false;
};

/// The map an import made or filled: its name and its number of topics.
struct ImportOutcome {
    std::string mapName;
    int topicCount = 0;
};

/// The steps that turn the links the wizard chose into a map: reading the selected
/// sources, checking the links and organising them into a plan, then building the plan
/// into a new map or merging it into one. The wizard reaches them only through this
/// interface; every call is made and answered on the main thread.
class ImportPipeline {
public:
    virtual ~ImportPipeline() = default;

    virtual ImportProgress& progress() = 0;
    /// Never throws: an empty result and a refusal of access come back as its fields.
    /// `leaveOutUnreachable`: links whose site cannot be found are left out (else kept).
    virtual platform::Task<ImportPreparation> prepare(std::map<BrowserSource, ImportSourceSelection> selections,
                                                      std::vector<DetectedBrowser> detected, bool useAI,
                                                      bool leaveOutUnreachable, std::string mapName,
                                                      std::optional<std::int64_t> targetMapId) = 0;
    /// None when the map could not be stored (the pipeline logs why).
    virtual platform::Task<std::optional<ImportOutcome>> buildAndPersist(ImportPlan plan, bool aiOrganized) = 0;
    virtual platform::Task<std::optional<ImportOutcome>> mergeAndPersist(ImportPlan plan, std::int64_t mapId,
                                                                         bool aiOrganized) = 0;
    /// Queues the topics still carrying placeholder names for naming.
    virtual void reanalyzeUnnamedTopics() = 0;
    /// Stops the preparation under way: its fetches and AI requests end, and it answers
    /// with no plan.
    virtual void cancel() {}
};

}  // namespace ombrel
