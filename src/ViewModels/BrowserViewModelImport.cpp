// The view model's import: the pipeline the import wizard runs, over the map, the AI
// backend in use and the topic upkeep's naming.

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Import/BrowserImportPipeline.h"
#include "ViewModels/Import/ProgramImportSteps.h"
#include "ViewModels/Upkeep/TopicRefiner.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

void BrowserViewModel::makeImportPipeline() {
    importSteps_ = std::make_unique<ProgramImportSteps>(ProgramImportSteps::Environment{
        [this] { return aiBackendSelector_->current(); }, nullptr});
    BrowserImportPipeline::Environment environment;
    environment.graph = mindmapContents();
    environment.steps = importSteps_.get();
    environment.setPreparingImport = [this](bool preparing) {
        topicUpkeep_->refiner().isPreparingImport = preparing;
        if (!preparing) topicUpkeep_->refiner().processQueuedRefinements();
    };
    environment.reanalyzeUnnamedTopics = [this] { topicUpkeep_->queueUnrefinedTopics(); };
    environment.writer.graph = mindmap_.get();
    importPipeline_ = std::make_unique<BrowserImportPipeline>(std::move(environment));
    importSteps_->setProgress(&importPipeline_->progress());
}

}  // namespace ombrel
