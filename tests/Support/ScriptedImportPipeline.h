/*
 * Stands in for the import work by recording what each call was given in public fields and
 * answering from values the test controls. A call to `prepare` stores its arguments, then hands
 * its completion to `pendingPrepare` and stays suspended until the test calls that with a
 * preparation. The two build calls store the plan and finish with `buildResult` without waiting.
 */
#pragma once

// An import pipeline for the wizard's tests: its preparation answers when the test says,
// its building at once with a scripted outcome; a plan of two topics to answer with.

#include "Platform/Task.h"
#include "Services/Import/ImportPipeline.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ombrel::test {

/// A pipeline whose preparation and building answer when the test says.
class ScriptedImportPipeline : public ImportPipeline {
public:
    ImportProgress& progress() override { return progress_; }
    platform::Task<ImportPreparation> prepare(std::map<BrowserSource, ImportSourceSelection> selections,
                                              std::vector<DetectedBrowser>, ImportPreparationOptions options,
                                              std::string mapName, std::optional<std::int64_t> target) override {
        // Recorded before the wait below, so a test can check the arguments while the preparation
        // is still pending.
        ++prepares;
        lastLeaveOutUnreachable = options.leaveOutUnreachable;
        lastCheckLinks = options.checkLinks;
        lastSelections = std::move(selections);
        lastMapName = std::move(mapName);
        lastUseAI = options.useAI;
        lastTarget = target;
        // The completion is kept rather than called here; a later `prepare` replaces it, so answer
        // one preparation before starting the next.
        auto waiting = platform::awaitCallback<ImportPreparation>(
            [this](std::function<void(ImportPreparation)> done) { pendingPrepare = std::move(done); });
        co_return co_await waiting;
    }
    platform::Task<std::optional<ImportOutcome>> buildAndPersist(ImportPlan plan, bool aiOrganized) override {
        builtPlan = std::move(plan);
        lastAiOrganized = aiOrganized;
        co_return buildResult;
    }
    platform::Task<std::optional<ImportOutcome>> mergeAndPersist(ImportPlan plan, std::int64_t mapId,
                                                                 bool aiOrganized) override {
        // Same record as `buildAndPersist`, plus the target map: `mergedInto` stays empty as long
        // as only new maps were built.
        builtPlan = std::move(plan);
        mergedInto = mapId;
        lastAiOrganized = aiOrganized;
        co_return buildResult;
    }
    void reanalyzeUnnamedTopics() override { ++reanalyses; }
    void cancel() override { ++cancels; }

    ImportProgress progress_;
    int prepares = 0;
    int reanalyses = 0;
    int cancels = 0;
    std::map<BrowserSource, ImportSourceSelection> lastSelections;
    std::string lastMapName;
    bool lastUseAI = false;
    bool lastLeaveOutUnreachable = false;
    // Starts true, unlike `lastUseAI`, so a false here shows that a `prepare` call passed it.
    bool lastCheckLinks = true;
    std::optional<std::int64_t> lastTarget;
    std::function<void(ImportPreparation)> pendingPrepare;
    std::optional<ImportPlan> builtPlan;
    std::optional<std::int64_t> mergedInto;
    bool lastAiOrganized = true;
    // Shared by building and merging; set it to `std::nullopt` to have both answer with no
    // outcome.
    std::optional<ImportOutcome> buildResult = ImportOutcome{"Imported Mar 5", 2};
};

// "Work" holds two sites of 2 pages under "Tools" and one of 3 directly, 7 pages in all; "Reading"
// holds one site of 1 page. That makes 4 sites and 8 pages, all with the same address.
inline ImportPlan twoTopicPlan() {
    const PlanPage page{*Url::parse("https://p.example/"), "p", std::nullopt, std::nullopt};
    const PlanSiteNode three{"p.example", {page, page, page}, std::nullopt};
    const PlanSiteNode two{"p.example", {page, page}, std::nullopt};
    PlanTopic first{"Work", {PlanSubtopic{"Tools", {}, {two, two}, std::nullopt}}, {three}, false, std::nullopt};
    PlanTopic second{"Reading", {}, {PlanSiteNode{"p.example", {page}, std::nullopt}}, false, std::nullopt};
    return {"Imported Mar 5", {first, second}};
}

}  // namespace ombrel::test
