// The view model as the host of the choice of AI backend: what the choice reaches of
// the browser (the map, and the topic upkeep told when a backend comes into place).

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/AI/AIBackendSelectorHost.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::AIBackendHost final : public AIBackendSelectorHost {
public:
    explicit AIBackendHost(BrowserViewModel& owner) : owner_(owner) {}

    MindmapGraph* mindmap() const override { return owner_.mindmap(); }
    void aiBackendBecameAvailable() override { owner_.topicUpkeep().queueUnrefinedTopics(); }

private:
    BrowserViewModel& owner_;
};

void BrowserViewModel::setupAIBackendSelector() {
    aiBackendHost_ = std::make_unique<AIBackendHost>(*this);
    aiBackendSelector_ = std::make_unique<AIBackendSelector>(*aiBackendHost_, environment_.aiBackends);
}

}  // namespace ombrel
