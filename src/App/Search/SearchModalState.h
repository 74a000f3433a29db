#pragma once

#include "Platform/RgbaColor.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
struct Branch;
enum class SearchProvider;
}  // namespace ombrel

namespace ombrel::search {

struct SemanticMatch;
struct SuggestedSite;

/// The application's brand colour (opaque sRGB 76, 140, 43).
inline constexpr RgbaColor kBrandColor = RgbaColor::rgb(76.0 / 255.0, 140.0 / 255.0, 43.0 / 255.0);

/// One related topic as the modal lists it, with a fresh id and its dot colour.
struct SemanticMatchResult {
    Uuid id;
    Uuid branchId;
    std::string branchName;
    RgbaColor branchColor;
    std::string reason;
};

/// One suggested site as its tile shows it.
struct SuggestedSiteTile {
    Url url;
    std::string title;
    std::string reason;
    std::optional<std::string> heroURL;
    /// The rationale when there is one, else the host, else the address.
    std::string tooltip;

    static SuggestedSiteTile of(const SuggestedSite& site);
};

/// A topic the modal offers to file the search under: its row's name and dot colour.
struct TopicChoice {
    Uuid id;
    std::string name;
    RgbaColor color;
};

/// The provider a modal starts with when its owner names none: Google.
SearchProvider standardSearchProvider();

/// The state and actions of the search modal, where the user types an address or a
/// query ("Where do you want to explore?"), without any toolkit: the widget in
/// src/Views/Search shows it and feeds it events. Everything the modal needs comes
/// in through `Inputs`; the address leaves through `onSearch` or `onSearchInBranch`.
///
/// Lookups while typing (query and history suggestions after 100 ms, related topics
/// after 150 ms) run as coroutine tasks on the main scheduler; each keystroke
/// cancels the previous lookup of its kind, and a cancelled lookup never writes
/// state, so only the last text's results are shown. Main thread only.
class SearchModalState {
public:
    using SearchCallback = std::function<void(const std::string& url, const std::optional<std::string>& originalQuery)>;
    using SearchInBranchCallback =
        std::function<void(const std::string& url, const Uuid& branchId, const std::optional<std::string>& originalQuery)>;

    static constexpr double kSuggestionDelay = 0.1;
    static constexpr double kSemanticMatchDelay = 0.15;
    static constexpr std::size_t kMaxSuggestionRows = 7;
    /// How long a forced refresh of the suggested sites may keep its spinner up.
    static constexpr double kRefreshFallback = 12.0;

    struct Inputs {
        /// Closes the modal (the owner's flag goes false); run before a callback.
        std::function<void()> dismiss;
        SearchCallback onSearch;
        SearchInBranchCallback onSearchInBranch;
        /// The current map's live topics.
        std::vector<Branch> existingBranches;
        /// Related topics of a query (at most 2); absent: no lookup.
        std::function<platform::Task<std::vector<SemanticMatch>>(std::string query)> onFindSemanticMatches;
        /// History addresses that begin with the typed prefix; absent: only the loadable form is offered.
        std::function<platform::Task<std::vector<std::string>>(std::string prefix)> onFetchURLSuggestions;
        /// Suggested next sites of a topic (and subtopic), freshly computed when forced;
        /// absent: the modal shows no suggested sites.
        std::function<platform::Task<std::vector<SuggestedSite>>(Uuid branchId, std::optional<Uuid> subtopicId,
                                                                 bool forceRefresh)>
            onSuggestNextSites;
        /// A suggested site was opened.
        std::function<void(const Url&)> onExploreSuggestion;
        /// The provider's query suggestions (only `google` has any); absent: the shared suggestion service.
        std::function<platform::Task<std::vector<std::string>>(SearchProvider, std::string query)> fetchQuerySuggestions;
        bool isOffline = false;
        std::optional<std::string> errorMessage;
        std::function<void()> onClearError;
        std::optional<Uuid> targetBranchId;
        std::optional<Uuid> targetSubtopicId;
        std::optional<std::string> targetName;
        /// The current map's topic colours.
        std::vector<RgbaColor> palette;
        std::string initialText;
        /// The user's default provider, copied when the modal is shown.
        SearchProvider defaultProvider = standardSearchProvider();
    };

    explicit SearchModalState(Inputs inputs);
    ~SearchModalState();
    SearchModalState(const SearchModalState&) = delete;
    SearchModalState& operator=(const SearchModalState&) = delete;

    // What the modal shows.
    bool isPresented() const { return isPresented_; }
    const std::string& searchText() const { return searchText_; }
    SearchProvider selectedProvider() const { return selectedProvider_; }
    const std::vector<std::string>& searchSuggestions() const { return searchSuggestions_; }
    int selectedSuggestionIndex() const { return selectedSuggestionIndex_; }
    const std::vector<SemanticMatchResult>& semanticMatches() const { return semanticMatches_; }
    bool isSearchingForMatch() const { return isSearchingForMatch_; }
    bool showOtherTopics() const { return showOtherTopics_; }
    const std::vector<SuggestedSite>& suggestedSites() const { return suggestedSites_; }
    bool suggestionsLoading() const { return suggestionsLoading_; }
    /// Whether the suggested-next section shows (scoped, and loading or holding tiles).
    bool showsSuggestedSites() const { return isScoped() && (suggestionsLoading_ || !suggestedSites_.empty()); }
    bool isOffline() const { return inputs_.isOffline; }
    const std::optional<std::string>& errorMessage() const { return inputs_.errorMessage; }
    const std::optional<std::string>& targetName() const { return inputs_.targetName; }
    const std::optional<Uuid>& targetBranchId() const { return inputs_.targetBranchId; }
    const std::vector<RgbaColor>& palette() const { return inputs_.palette; }
    /// Targeted mode for the title: a target topic and its name are both given.
    bool isScoped() const { return inputs_.targetBranchId && inputs_.targetName; }
    /// "Where do you want to explore?", or "Exploring <name>" when scoped.
    std::string title() const;
    /// The live topics not already listed as related.
    std::vector<Branch> otherBranches() const;
    /// Those topics as their rows show them.
    std::vector<TopicChoice> otherTopicChoices() const;
    /// The suggested sites as their tiles show them.
    std::vector<SuggestedSiteTile> suggestedSiteTiles() const;
    /// The providers the menu offers, in order.
    static std::vector<SearchProvider> menuProviders();
    /// A provider's name as the menu shows it ("DuckDuckGo").
    static std::string providerName(SearchProvider provider);
    /// A provider's stored name ("duckduckgo"), unique among them.
    static std::string providerKey(SearchProvider provider);
    /// Whether the other-topics section shows (topics to offer, text typed, not
    /// targeted, and an owner that files pages under a chosen topic).
    bool showsOtherTopicsSection() const;
    /// "Offline", "Add to "<target>"", "Create New Topic" or "Explore".
    std::string primaryButtonTitle() const;
    /// Voice input needs a speech service; this system has none.
    static bool isVoiceInputAvailable();

    /// Emitted after every change of what the modal shows.
    sigc::signal<void()>& changed() { return changed_; }

    // Events.
    /// The modal is shown: copies the default provider and, when scoped, fetches the
    /// suggested sites.
    void appear();
    /// The modal goes away: cancels every lookup.
    void disappear();
    /// The field's text changed (typing, a transcript, a filled suggestion).
    void setSearchText(std::string text);
    void selectProvider(SearchProvider provider);
    void setOffline(bool offline);
    void setErrorMessage(std::optional<std::string> message);
    void arrowUp();
    void arrowDown();
    /// Return in the field: a highlighted suggestion is taken first, then submitted.
    void submitFromField();
    /// A click on a suggestion row: take it and submit it.
    void chooseSuggestion(std::size_t index);
    /// The fill button of a suggestion row: take it without submitting.
    void fillSuggestion(std::size_t index);
    /// The clear button.
    void clear();
    /// The close button or the backdrop.
    void close();
    void toggleOtherTopics();
    /// Fetches the target topic's suggested sites; forced, they are computed afresh and
    /// the loading state stays until the next revision (or 12 s).
    void startSuggestions(bool force);
    /// The suggestion engine published a new revision.
    void suggestionRevisionChanged();
    /// A click on a suggested-site tile: opens it, filed under the target topic.
    void exploreSuggestion(std::size_t index);
    /// Starts or stops dictation; without a speech service only logs why not.
    void toggleSpeechRecognition();

    /// Ordinary submit of the field's text.
    void handleSearch();
    /// Submits the field's text filed under `branchId`.
    void handleSearchInBranch(const Uuid& branchId);

private:
    void triggerSuggestionsFetch(const std::string& text);
    void triggerSemanticMatch(const std::string& text);
    platform::Task<void> runAddressSuggestions(std::string trimmed, std::optional<std::string> navigable,
                                               platform::CancellationToken token);
    platform::Task<void> runQuerySuggestions(std::string trimmed, platform::CancellationToken token);
    platform::Task<void> runSemanticMatch(std::string trimmed, platform::CancellationToken token);
    platform::Task<void> runSuggestSites(bool force, platform::CancellationToken token);
    platform::Task<void> runRefreshFallback(platform::CancellationToken token);
    void cancelSearchTask();
    void cancelSuggestionsTask();
    void notify() { changed_.emit(); }

    Inputs inputs_;
    bool isPresented_ = true;
    std::string searchText_;
    SearchProvider selectedProvider_;
    std::vector<std::string> searchSuggestions_;
    int selectedSuggestionIndex_ = -1;
    std::vector<SemanticMatchResult> semanticMatches_;
    bool isSearchingForMatch_ = false;
    bool showOtherTopics_ = false;
    std::optional<platform::CancellationSource> searchTask_;
    std::optional<platform::CancellationSource> suggestionsTask_;
    std::vector<SuggestedSite> suggestedSites_;
    bool suggestionsLoading_ = false;
    std::optional<platform::CancellationSource> suggestSitesTask_;
    std::optional<platform::CancellationSource> refreshFallbackTask_;
    sigc::signal<void()> changed_;
};

}  // namespace ombrel::search
