// The view model as the host of the topics' suggestions: what they reach of the
// browser (the map, the database, the chosen search provider and the site node on show);
// the AI backend is the choice's own.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Database/DatabaseManager.h"
#include "Models/SettingsManager.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "ViewModels/Suggestions/TopicSuggestionsHost.h"

namespace ombrel {

class BrowserViewModel::SuggestionsHost final : public HostOf<TopicSuggestionsHost> {
public:
    using HostOf::HostOf;

    GraphContents* mindmap() const override { return vm_.mindmapContents(); }
    db::DatabaseManager& database() const override { return db::DatabaseManager::shared(); }
    SearchProvider searchProvider() const override { return SettingsManager::shared().defaultSearchProvider.get(); }
    std::optional<Uuid> currentSiteNodeId() const override {
        const auto& node = vm_.currentSiteNode.get();
        return node ? std::optional<Uuid>(node->id) : std::nullopt;
    }
};

void BrowserViewModel::setupSuggestions() {
    suggestionsHost_ = std::make_unique<SuggestionsHost>(*this);
    suggestions_ = std::make_unique<TopicSuggestions>(*suggestionsHost_, *aiBackendSelector_);
}

}  // namespace ombrel
