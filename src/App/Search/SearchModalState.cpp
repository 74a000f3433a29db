/*
 * Holds the state of the search modal and turns its text and chosen provider into an address for
 * the owner's callbacks. A text change starts two independent delayed lookups, one for matching
 * topics and one for suggestion rows; with a target topic the first is skipped, and suggested
 * sites are loaded as well. Each kind of background work has its own cancellation source, and its
 * coroutine checks the token after waiting, before it writes state. Submitting marks the modal as
 * no longer presented, dismisses it and then passes on the address.
 */
#include "App/Search/SearchModalState.h"

#include "Models/Branch.h"
#include "Models/SearchProvider.h"
#include "Models/SuggestedSite.h"
#include "Services/DictationService.h"

#include "Platform/ColorPalette.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Platform/Url.h"
#include "Services/Search/SearchURLRules.h"
#include "Services/SearchSuggestionService.h"

#include <algorithm>
#include <unordered_set>

namespace ombrel::search {

using platform::logLine;

// searchText_ and selectedProvider_ are read from inputs_ after the move, so inputs_ has to be
// declared before both of them in the class.
SearchModalState::SearchModalState(Inputs inputs)
    : inputs_(std::move(inputs)), searchText_(inputs_.initialText), selectedProvider_(inputs_.defaultProvider) {}

SearchModalState::~SearchModalState() { disappear(); }

std::string SearchModalState::title() const {
    // Relies on isScoped() being true only when a target name is set.
    if (isScoped()) return "Exploring " + *inputs_.targetName;
    return "Where do you want to explore?";
}

SuggestedSiteTile SuggestedSiteTile::of(const SuggestedSite& site) {
    SuggestedSiteTile tile{site.url, site.title, site.reason, site.heroURL, {}};
    // The rationale when there is one, even empty; the suggestions' records keep an
    // absent rationale as empty text, so an empty one falls back to the host.
    if (!site.rationale.empty())
        tile.tooltip = site.rationale;
    else if (const auto host = site.url.host(); host && !host->empty())
        tile.tooltip = *host;
    else
        tile.tooltip = site.url.absoluteString();
    return tile;
}

SearchProvider standardSearchProvider() { return SearchProvider::google; }

std::vector<TopicChoice> SearchModalState::otherTopicChoices() const {
    std::vector<TopicChoice> choices;
    for (const auto& branch : otherBranches()) choices.push_back({branch.id, branch.name, branch.color(palette())});
    return choices;
}

std::vector<SuggestedSiteTile> SearchModalState::suggestedSiteTiles() const {
    std::vector<SuggestedSiteTile> tiles;
    tiles.reserve(suggestedSites_.size());
    for (const auto& site : suggestedSites_) tiles.push_back(SuggestedSiteTile::of(site));
    return tiles;
}

std::vector<SearchProvider> SearchModalState::menuProviders() {
    return {SearchProvider::google,    SearchProvider::duckDuckGo, SearchProvider::bing,
            SearchProvider::wikipedia, SearchProvider::chatGPT,    SearchProvider::perplexity};
}

std::string SearchModalState::providerName(SearchProvider provider) {
    return std::string(searchProviderDisplayName(provider));
}

std::string SearchModalState::providerKey(SearchProvider provider) { return std::string(searchProviderRaw(provider)); }

// Leaves out closed topics and those already listed as semantic matches, so that no topic is
// offered twice. The result holds copies, built anew at each call.
std::vector<Branch> SearchModalState::otherBranches() const {
    std::unordered_set<Uuid> matched;
    for (const auto& match : semanticMatches_) matched.insert(match.branchId);
    std::vector<Branch> others;
    for (const auto& branch : inputs_.existingBranches)
        if (!branch.deletedAt && !matched.count(branch.id)) others.push_back(branch);
    return others;
}

bool SearchModalState::showsOtherTopicsSection() const {
    // Offering "Add to" a topic needs an owner that can file the page there.
    if (!inputs_.onSearchInBranch) return false;
    return !searchText_.empty() && !inputs_.targetBranchId && !otherBranches().empty();
}

// The order sets the priority: offline hides the other titles, a target name wins over semantic
// matches, and "Explore" remains when nothing else applies.
std::string SearchModalState::primaryButtonTitle() const {
    if (inputs_.isOffline) return "Offline";
    if (inputs_.targetName) return "Add to \"" + *inputs_.targetName + "\"";
    if (!semanticMatches_.empty()) return "Create New Topic";
    return "Explore";
}

void SearchModalState::appear() {
    // A provider picked earlier does not survive a new appearance.
    selectedProvider_ = inputs_.defaultProvider;
    if (isScoped()) startSuggestions(false);
    notify();
}

// Ends all four kinds of background work. The destructor calls it too, and a repeated call is
// harmless because each source is reset after its cancel.
void SearchModalState::disappear() {
    cancelSearchTask();
    cancelSuggestionsTask();
    for (auto* task : {&suggestSitesTask_, &refreshFallbackTask_}) {
        if (*task) (*task)->cancel();
        task->reset();
    }
}

// Loads the suggested sites for the target topic. A forced load shows the spinner even over an
// existing list and stops a running fallback timer; an unforced one leaves the spinner as it is
// when sites are already shown, and replaces them when the answer arrives.
void SearchModalState::startSuggestions(bool force) {
    if (!inputs_.targetBranchId || !inputs_.onSuggestNextSites) return;
    if (suggestSitesTask_) suggestSitesTask_->cancel();
    if (force && refreshFallbackTask_) {
        refreshFallbackTask_->cancel();
        refreshFallbackTask_.reset();
    }
    if (suggestedSites_.empty() || force) suggestionsLoading_ = true;
    suggestSitesTask_.emplace();
    platform::spawn(runSuggestSites(force, suggestSitesTask_->token()));
    notify();
}

platform::Task<void> SearchModalState::runSuggestSites(bool force, platform::CancellationToken token) {
    // startSuggestions has checked that the callback and the target topic exist. The copy keeps
    // the callback alive in this frame during the wait.
    auto callback = inputs_.onSuggestNextSites;
    auto fetch = callback(*inputs_.targetBranchId, inputs_.targetSubtopicId, force);
    auto sites = co_await fetch;
    if (token.isCancelled()) co_return;
    suggestedSites_ = std::move(sites);
    if (!force) {
        suggestionsLoading_ = false;
    } else {
        // The refreshed list arrives with the engine's next revision; the spinner stays until then.
        refreshFallbackTask_.emplace();
        platform::spawn(runRefreshFallback(refreshFallbackTask_->token()));
    }
    notify();
}

// Limits how long the spinner can stay after a forced load when no new revision arrives;
// suggestionRevisionChanged cancels this timer.
platform::Task<void> SearchModalState::runRefreshFallback(platform::CancellationToken token) {
    auto wait = platform::sleepFor(kRefreshFallback, token);
    co_await wait;
    if (token.isCancelled()) co_return;
    suggestionsLoading_ = false;
    notify();
}

// Completes a forced refresh: the timer is stopped and an unforced load follows, whose answer
// replaces the list and turns the spinner off.
void SearchModalState::suggestionRevisionChanged() {
    if (!isScoped()) return;
    if (refreshFallbackTask_) {
        refreshFallbackTask_->cancel();
        refreshFallbackTask_.reset();
    }
    startSuggestions(false);
}

void SearchModalState::exploreSuggestion(std::size_t index) {
    if (index >= suggestedSites_.size()) return;
    // A copy, since the callback below may lead to a change of suggestedSites_. The object is
    // still used after onExplore, so that callback must not destroy it.
    const auto url = suggestedSites_[index].url;
    if (auto onExplore = inputs_.onExploreSuggestion) onExplore(url);
    setSearchText(url.absoluteString());
    // Goes through the same submission as typed text, which is why the address is put in the field
    // first. Without a target topic the field is only filled.
    if (inputs_.targetBranchId) handleSearchInBranch(*inputs_.targetBranchId);
}

void SearchModalState::setSearchText(std::string text) {
    if (text == searchText_) return;
    searchText_ = std::move(text);
    // Only tells the owner that the error is out of date; errorMessage itself changes through
    // setErrorMessage.
    if (inputs_.errorMessage && inputs_.onClearError) inputs_.onClearError();
    // The highlight belongs to the list of the old text; -1 means no row is highlighted and the
    // typed text counts.
    selectedSuggestionIndex_ = -1;
    triggerSemanticMatch(searchText_);
    triggerSuggestionsFetch(searchText_);
    notify();
}

void SearchModalState::selectProvider(SearchProvider provider) {
    selectedProvider_ = provider;
    // Query suggestions exist for one provider only, so a switch may have to fetch or empty the
    // list. Semantic matches do not depend on the provider and stay.
    triggerSuggestionsFetch(searchText_);
    notify();
}

void SearchModalState::setOffline(bool offline) {
    if (inputs_.isOffline == offline) return;
    inputs_.isOffline = offline;
    notify();
}

void SearchModalState::setErrorMessage(std::optional<std::string> message) {
    inputs_.errorMessage = std::move(message);
    notify();
}

void SearchModalState::arrowUp() {
    if (searchSuggestions_.empty()) return;
    // Going up from row 0 gives -1, which returns to the typed text; further presses stay there.
    selectedSuggestionIndex_ = std::max(selectedSuggestionIndex_ - 1, -1);
    notify();
}

void SearchModalState::arrowDown() {
    if (searchSuggestions_.empty()) return;
    // Stops at the last row without wrapping: with three rows the index runs -1, 0, 1, 2 and then
    // stays at 2.
    selectedSuggestionIndex_ = std::min(selectedSuggestionIndex_ + 1, static_cast<int>(searchSuggestions_.size()) - 1);
    notify();
}

void SearchModalState::submitFromField() {
    // The upper bound matters because selectProvider can empty the list without resetting the
    // index: with index 2 and no rows, the typed text is submitted.
    if (selectedSuggestionIndex_ >= 0 && selectedSuggestionIndex_ < static_cast<int>(searchSuggestions_.size())) {
        auto chosen = searchSuggestions_[static_cast<std::size_t>(selectedSuggestionIndex_)];
        setSearchText(std::move(chosen));
        // setSearchText has just started a fetch for the chosen text; it must not refill the list.
        cancelSuggestionsTask();
        searchSuggestions_.clear();
        selectedSuggestionIndex_ = -1;
    }
    handleSearch();
}

void SearchModalState::chooseSuggestion(std::size_t index) {
    // Checked here as well as in fillSuggestion, which returns silently on a bad index;
    // handleSearch would then submit the typed text instead.
    if (index >= searchSuggestions_.size()) return;
    fillSuggestion(index);
    handleSearch();
}

void SearchModalState::fillSuggestion(std::size_t index) {
    if (index >= searchSuggestions_.size()) return;
    // Copied out because the text change can empty the list it comes from.
    auto chosen = searchSuggestions_[index];
    setSearchText(std::move(chosen));
    // Taking a suggestion ends the list; the text change must not bring a new one.
    cancelSuggestionsTask();
    searchSuggestions_.clear();
    selectedSuggestionIndex_ = -1;
    notify();
}

void SearchModalState::clear() {
    // Does nothing when the text is already empty, and leaves semantic matches alone when there is
    // a target topic, so the steps below run regardless.
    setSearchText("");
    semanticMatches_.clear();
    if (inputs_.onClearError) inputs_.onClearError();
    notify();
}

void SearchModalState::close() {
    cancelSearchTask();
    // Set before dismiss, so that handleSearch ignores a submit that arrives during or after the
    // dismissal.
    isPresented_ = false;
    if (inputs_.dismiss) inputs_.dismiss();
}

void SearchModalState::toggleOtherTopics() {
    showOtherTopics_ = !showOtherTopics_;
    notify();
}

bool SearchModalState::isVoiceInputAvailable() { return DictationService::isAvailable(); }

void SearchModalState::toggleSpeechRecognition() {
    auto& dictation = DictationService::shared();
    if (dictation.isRecording()) return dictation.stopRecording();
    // A failed start is only logged; the modal's own state is not changed.
    try {
        dictation.startRecording();
    } catch (const DictationService::Failure& failure) {
        logLine(std::string("🎤 Speech recognition error: ") + failure.what());
    }
}

void SearchModalState::handleSearch() {
    // Empty text is accepted with a target topic, because handleSearchInBranch then searches for
    // the topic's name.
    if (searchText_.empty() && !inputs_.targetBranchId) return;
    // A second submit of a modal already dismissed is ignored.
    if (!isPresented_) return;
    cancelSearchTask();
    cancelSuggestionsTask();
    searchSuggestions_.clear();

    const auto submission = submissionFor(trimmedSearchText(searchText_), selectedProvider_);
    if (inputs_.targetBranchId) {
        handleSearchInBranch(*inputs_.targetBranchId);
        return;
    }
    // Set before the callbacks run, so a submit triggered from within them is ignored.
    isPresented_ = false;
    // The callbacks may end this object: copy what is still needed first.
    auto dismiss = inputs_.dismiss;
    auto onSearch = inputs_.onSearch;
    if (dismiss) dismiss();
    if (onSearch) onSearch(submission.url, submission.originalQuery);
}

void SearchModalState::handleSearchInBranch(const Uuid& branchId) {
    cancelSearchTask();
    const auto trimmed = trimmedSearchText(searchText_);
    SearchSubmission submission;
    // Blank text falls back to the target's name: with the name "Birds" and only spaces typed, the
    // provider's results for "Birds" are opened and "Birds" is passed on as the original query.
    // Without a name, the results address is built from empty text and no original query is
    // passed.
    if (!trimmed.empty()) {
        submission = submissionFor(trimmed, selectedProvider_);
    } else {
        submission = {resultsURL(selectedProvider_, inputs_.targetName.value_or("")), inputs_.targetName};
    }
    isPresented_ = false;
    auto dismiss = inputs_.dismiss;
    auto onSearchInBranch = inputs_.onSearchInBranch;
    auto onSearch = inputs_.onSearch;
    if (dismiss) dismiss();
    // Without a callback for topics the page goes to the general one, and the topic id is not
    // passed on.
    if (onSearchInBranch)
        onSearchInBranch(submission.url, branchId, submission.originalQuery);
    else if (onSearch)
        onSearch(submission.url, submission.originalQuery);
}

// searchTask_ belongs to the semantic topic lookup started in triggerSemanticMatch, not to a
// submitted search.
void SearchModalState::cancelSearchTask() {
    if (searchTask_) searchTask_->cancel();
    searchTask_.reset();
}

// Address and query suggestions share this one source, so starting either kind ends the other.
void SearchModalState::cancelSuggestionsTask() {
    if (suggestionsTask_) suggestionsTask_->cancel();
    suggestionsTask_.reset();
}

// Cancels the previous fetch in every case, then picks a source by the trimmed text. Under two
// characters the list is emptied at once; when a fetch starts, the old rows stay until its answer
// replaces them.
void SearchModalState::triggerSuggestionsFetch(const std::string& text) {
    cancelSuggestionsTask();
    const auto trimmed = trimmedSearchText(text);
    if (unicode::characterCount(trimmed) < 2) {
        searchSuggestions_.clear();
        return;
    }
    // Tested before the provider, so text that looks like an address gets address suggestions
    // whichever provider is selected.
    if (isURLLike(trimmed)) {
        suggestionsTask_.emplace();
        platform::spawn(runAddressSuggestions(trimmed, navigableURLString(trimmed), suggestionsTask_->token()));
    } else if (selectedProvider_ == SearchProvider::google) {
        suggestionsTask_.emplace();
        platform::spawn(runQuerySuggestions(trimmed, suggestionsTask_->token()));
    } else {
        searchSuggestions_.clear();
    }
}

platform::Task<void> SearchModalState::runAddressSuggestions(std::string trimmed, std::optional<std::string> navigable,
                                                             platform::CancellationToken token) {
    auto wait = platform::sleepFor(kSuggestionDelay, token);
    co_await wait;
    if (token.isCancelled()) co_return;
    std::vector<std::string> fetched;
    if (auto callback = inputs_.onFetchURLSuggestions) {
        // The copy keeps the callback alive in this frame whatever becomes of the modal.
        auto fetch = callback(trimmed);
        fetched = co_await fetch;
        if (token.isCancelled()) co_return;
    }
    std::vector<std::string> list;
    // The address made from the typed text comes first and is dropped from the fetched ones: with
    // N typed and A, N, B fetched, the list is N, A, B. Being first, it also survives the cut to
    // kMaxSuggestionRows.
    if (navigable) list.push_back(*navigable);
    for (auto& address : fetched)
        if (!navigable || address != *navigable) list.push_back(std::move(address));
    if (list.size() > kMaxSuggestionRows) list.resize(kMaxSuggestionRows);
    searchSuggestions_ = std::move(list);
    selectedSuggestionIndex_ = -1;
    notify();
}

platform::Task<void> SearchModalState::runQuerySuggestions(std::string trimmed, platform::CancellationToken token) {
    auto wait = platform::sleepFor(kSuggestionDelay, token);
    co_await wait;
    if (token.isCancelled()) co_return;
    auto callback = inputs_.fetchQuerySuggestions;
    const auto provider = selectedProvider_;
    std::vector<std::string> suggestions;
    // A callback given by the owner takes precedence over the shared service. The cancellation
    // check after the branches covers both waits.
    if (callback) {
        auto fetch = callback(provider, trimmed);
        suggestions = co_await fetch;
    } else {
        auto fetch = SearchSuggestionService::shared().fetchSuggestions(provider, trimmed);
        suggestions = co_await fetch;
    }
    if (token.isCancelled()) co_return;
    searchSuggestions_ = std::move(suggestions);
    selectedSuggestionIndex_ = -1;
    notify();
}

// Looks for existing topics that fit the text, unless a target topic is already set. It needs
// three characters, at least one topic that has its name, and a callback; otherwise old matches
// are removed at once. While a new lookup is pending they stay.
void SearchModalState::triggerSemanticMatch(const std::string& text) {
    if (inputs_.targetBranchId) return;
    cancelSearchTask();
    const auto trimmed = trimmedSearchText(text);
    const bool hasNamedTopic = std::any_of(inputs_.existingBranches.begin(), inputs_.existingBranches.end(),
                                           [](const Branch& branch) { return !branch.awaitsName(); });
    if (unicode::characterCount(trimmed) < 3 || !hasNamedTopic || !inputs_.onFindSemanticMatches) {
        semanticMatches_.clear();
        isSearchingForMatch_ = false;
        return;
    }
    searchTask_.emplace();
    platform::spawn(runSemanticMatch(trimmed, searchTask_->token()));
}

platform::Task<void> SearchModalState::runSemanticMatch(std::string trimmed, platform::CancellationToken token) {
    auto wait = platform::sleepFor(kSemanticMatchDelay, token);
    co_await wait;
    if (token.isCancelled()) co_return;
    // Set only after the delay, so keystrokes that follow each other faster than that do not each
    // turn the indicator on.
    isSearchingForMatch_ = true;
    notify();
    // Colours come from the topics held when the lookup started.
    const auto branches = inputs_.existingBranches;
    auto callback = inputs_.onFindSemanticMatches;
    auto lookup = callback(trimmed);
    auto matches = co_await lookup;
    if (token.isCancelled()) co_return;
    const auto& palette = colors(ColorPalette::defaultPalette);
    std::vector<SemanticMatchResult> results;
    for (auto& match : matches) {
        // A match whose topic is not among the copied ones is kept and shown in the brand colour.
        const auto branch = std::find_if(branches.begin(), branches.end(),
                                         [&](const Branch& b) { return b.id == match.branchId; });
        results.push_back({Uuid::random(), match.branchId, std::move(match.branchName),
                           branch == branches.end() ? kBrandColor : branch->color(palette), std::move(match.reason)});
    }
    semanticMatches_ = std::move(results);
    isSearchingForMatch_ = false;
    notify();
}

}  // namespace ombrel::search
