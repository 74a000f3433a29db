/*
 * Runs find-in-page: it keeps the search text and match counts, and sends scripts to the page to
 * search, select and clear. Answers arrive later in callbacks, so a new search, an emptied text
 * and a close each raise generation_, and an answer that belongs to an older generation is
 * dropped. Match numbers count from 1 here, with 0 for none, while the select script takes an
 * index from 0.
 */
#include "App/Chrome/FindBarController.h"

#include "Platform/JavaScriptResult.h"
#include "App/Chrome/FindBarScripts.h"

#include <nlohmann/json.hpp>

namespace ombrel::chrome {

namespace find_bar {

std::optional<int> nextMatch(int current, int total) {
    if (total < 1) return std::nullopt;
    // With nothing selected (0) this gives the first match; from 5 of 5 it wraps to 1.
    return current < total ? current + 1 : 1;
}

std::optional<int> previousMatch(int current, int total) {
    if (total < 1) return std::nullopt;
    // Both 0 and 1 lead to the last match, so 1 of 5 gives 5.
    return current >= 2 ? current - 1 : total;
}

std::string counterText(int current, int total) {
    if (total < 1) return "No matches";
    return std::to_string(current) + "/" + std::to_string(total);
}

std::optional<FindCounts> parseAnswer(const nlohmann::json& result) {
    if (!result.is_string()) return std::nullopt;
    // The page answers with JSON text inside a string. The false turns exceptions off, so
    // malformed text comes back as a discarded value.
    const auto parsed = nlohmann::json::parse(result.get<std::string>(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    // One value that is not an integer refuses the whole answer, so the reads below cannot throw
    // on a wrong type; a missing key reads as 0.
    for (const auto& [key, value] : parsed.items())
        if (!value.is_number_integer()) return std::nullopt;
    FindCounts counts;
    counts.count = static_cast<int>(parsed.value("count", std::int64_t{0}));
    counts.current = static_cast<int>(parsed.value("current", std::int64_t{0}));
    return counts;
}

std::string searchScript(const std::string& text) {
    // Dumping the text as JSON quotes it, so quotes, backslashes and line breaks stay inside the
    // script's string. Characters beyond ASCII are escaped, and invalid UTF-8 is replaced where
    // the default handler would throw.
    const auto literal = nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return std::string(find_bar_scripts::kLibrary) + "window.__ombrelFind.search(" + literal + ");";
}

std::string selectScript(int index) {
    return std::string(find_bar_scripts::kLibrary) + "window.__ombrelFind.select(" + std::to_string(index) + ");";
}

std::string clearScript() { return std::string(find_bar_scripts::kLibrary) + "window.__ombrelFind.clear(); true;"; }

}  // namespace find_bar

FindBarController::FindBarController(platform::WeakWebViewPtr webView) : webView_(std::move(webView)) {}

FindBarController::~FindBarController() { alive_.reset(); }

// When the web view is gone the script is dropped and the completion is never called.
void FindBarController::evaluate(const std::string& script, platform::JavaScriptCallback completion) {
    if (auto view = webView_.lock())
        view->evaluateJavaScript(script, std::string(find_bar_scripts::kWorldName), std::move(completion));
}

void FindBarController::notify() {
    if (changed) changed();
}

void FindBarController::setSearchText(const std::string& text) {
    if (text == searchText_) return;
    searchText_ = text;
    if (searchText_.empty()) {
        // Makes a search still under way out of date; its answer would otherwise bring counts back
        // for an empty text.
        ++generation_;
        evaluate(find_bar::clearScript());
        hasSearched_ = false;
        currentMatch_ = 0;
        totalMatches_ = 0;
        notify();
        return;
    }
    performSearch();
}

void FindBarController::performSearch() {
    if (searchText_.empty() || webView_.expired()) return;
    hasSearched_ = true;
    const unsigned generation = ++generation_;
    // Listeners hear of the search before its answer, while the counts are still those from
    // before.
    notify();
    evaluate(find_bar::searchScript(searchText_),
             [this, alive = alive_.token(), generation](platform::JavaScriptResult result) {
                 // The token is tested first, because generation_ can be read only while this
                 // object lives.
                 if (alive.expired() || generation != generation_) return;
                 const auto counts = find_bar::parseAnswer(result.value);
                 // An answer that cannot be read leaves the earlier counts standing.
                 if (!counts) return;
                 totalMatches_ = counts->count;
                 currentMatch_ = counts->current;
                 notify();
             });
}

void FindBarController::findNext() {
    if (webView_.expired()) return;
    if (const auto target = find_bar::nextMatch(currentMatch_, totalMatches_)) navigateToMatch(*target);
}

void FindBarController::findPrevious() {
    if (webView_.expired()) return;
    if (const auto target = find_bar::previousMatch(currentMatch_, totalMatches_)) navigateToMatch(*target);
}

void FindBarController::navigateToMatch(int n) {
    // Moving between matches keeps the generation, as it belongs to the current search; a search
    // or close that follows voids the move.
    const unsigned generation = generation_;
    evaluate(find_bar::selectScript(n - 1), [this, alive = alive_.token(), generation, n](auto) {
        if (alive.expired() || generation != generation_) return;
        currentMatch_ = n;
        notify();
    });
}

void FindBarController::clearPage() { evaluate(find_bar::clearScript()); }

void FindBarController::close() {
    ++generation_;
    clearPage();
    searchText_.clear();
    hasSearched_ = false;
    currentMatch_ = 0;
    totalMatches_ = 0;
    notify();
    // Called last, so the owner finds the text and counts already reset.
    if (onClose) onClose();
}

}  // namespace ombrel::chrome
