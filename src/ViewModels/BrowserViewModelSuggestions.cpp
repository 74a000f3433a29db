// The view model as the host of the topics' suggestions: what they reach of the
// browser (the map, the AI backend, the database and the chosen search provider).

#include "ViewModels/BrowserViewModel.h"

#include "Database/DatabaseManager.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "ViewModels/Suggestions/TopicSuggestionsHost.h"

namespace ombrel {

class BrowserViewModel::SuggestionsHost final : public TopicSuggestionsHost {
public:
    explicit SuggestionsHost(BrowserViewModel& owner) : owner_(owner) {}

    MindmapGraph* mindmap() const override { return owner_.mindmap(); }
    std::shared_ptr<AIBackend> aiBackend() const override { return owner_.aiBackendSelector().current(); }
    db::DatabaseManager& database() const override { return db::DatabaseManager::shared(); }
    SearchProvider searchProvider() const override { return SettingsManager::shared().defaultSearchProvider.get(); }
    std::optional<Uuid> currentSiteNodeId() const override {
        const auto& node = owner_.currentSiteNode.get();
        return node ? std::optional<Uuid>(node->id) : std::nullopt;
    }

private:
    BrowserViewModel& owner_;
};

void BrowserViewModel::setupSuggestions() {
    suggestionsHost_ = std::make_unique<SuggestionsHost>(*this);
    suggestions_ = std::make_unique<TopicSuggestions>(*suggestionsHost_);
}

}  // namespace ombrel
