// What the window's views are made over: the chat's models, the map sheets' form, the
// import wizard's pipeline and the migration prompt's folders, each from the view
// model's part it belongs to.

#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/AI/AIBackendSelector.h"
#include "App/Chat/ChatPanelEnvironment.h"
#include "ViewModels/Import/BrowserImportPipeline.h"
#include "ViewModels/Organise/OrganiseFlow.h"
#include "App/Suggestions/ChatPanelSuggestions.h"
#include "Services/AI/AIBackend.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"

namespace ombrel::app {

// Each call builds a separate model, owned by the caller, with its environment drawn from
// viewModel_.
std::unique_ptr<chat::ChatPanelViewModel> BrowserWindowModel::makeChatModel() const {
    return std::make_unique<chat::ChatPanelViewModel>(chat::ChatPanelViewModel::environmentFor(viewModel_));
}

// Passes the address of currentSiteNode, not its present value, so the pointer holds good only as
// long as viewModel_ lives.
std::unique_ptr<ChatPanelSuggestions> BrowserWindowModel::makeChatSuggestions() const {
    return std::make_unique<ChatPanelSuggestions>(viewModel_.suggestions(), &viewModel_.currentSiteNode);
}

OrganiseApprovalCoordinator& BrowserWindowModel::chatOrganiseCoordinator() const {
    return viewModel_.organise().coordinator();
}

// Returns null when there is no graph, and onDismiss is then dropped without being called, so
// callers must check the result.
std::shared_ptr<MapSheetForm> BrowserWindowModel::makeMapSheetForm(MapSheetForm::Kind kind,
                                                                   std::function<void()> onDismiss) const {
    auto* graph = viewModel_.mindmap();
    if (!graph) return nullptr;
    return std::make_shared<MapSheetForm>(kind, *graph, viewModel_, std::move(onDismiss));
}

// Hands out a reference to the view model's own pipeline; nothing is created here, unlike in the
// make methods above.
ImportPipeline& BrowserWindowModel::importPipeline() const { return viewModel_.importPipeline(); }

// False both when no backend is chosen and when the chosen one offers less than full capability.
bool BrowserWindowModel::hasFullAIBackend() const {
    const auto& backend = viewModel_.aiBackendSelector().current();
    return backend && backend->capability() == AIBackendCapability::full;
}

const SandboxMigrationPaths& BrowserWindowModel::sandboxPaths() const { return viewModel_.sandboxPaths(); }

}  // namespace ombrel::app
