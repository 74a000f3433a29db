// The choice of AI backend as the view model makes it: it reads the map's topics when a
// page is analysed; topic upkeep listens for a backend coming into place.

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/AI/AIBackendSelector.h"

namespace ombrel {

void BrowserViewModel::setupAIBackendSelector() {
    aiBackendSelector_ =
        std::make_unique<AIBackendSelector>([this] { return mindmapContents(); }, environment_.aiBackends);
}

}  // namespace ombrel
