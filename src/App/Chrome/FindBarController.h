#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/WebView.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace ombrel::chrome {

/// Counts a search answer carries.
struct FindCounts {
    int count = 0;
    int current = 0;
};

namespace find_bar {

/// The occurrence after `current` of `total`, wrapping from the last to the first;
/// none when there is nothing to move to.
std::optional<int> nextMatch(int current, int total);
/// The occurrence before `current`, wrapping from the first (or from none) to the last.
std::optional<int> previousMatch(int current, int total);
/// The counter text: "No matches", or "current/total".
std::string counterText(int current, int total);
/// Reads a search answer: a JSON text of an object whose members are all integers.
std::optional<FindCounts> parseAnswer(const nlohmann::json& result);
/// The script that searches for `text` (handed over as a JSON literal).
std::string searchScript(const std::string& text);
/// The script that makes occurrence `index` (0-based) the current one.
std::string selectScript(int index);
/// The script that removes every highlight and restores the page's text nodes.
std::string clearScript();

}  // namespace find_bar

/// The find-in-page bar's state and actions over one web view (none: every page
/// operation is skipped). Main thread only. The bar widget renders this state and
/// forwards the field's edits and keys; `changed` tells it to redraw.
class FindBarController {
public:
    explicit FindBarController(platform::WeakWebViewPtr webView);
    ~FindBarController();
    FindBarController(const FindBarController&) = delete;
    FindBarController& operator=(const FindBarController&) = delete;

    const std::string& searchText() const { return searchText_; }
    int currentMatch() const { return currentMatch_; }
    int totalMatches() const { return totalMatches_; }
    /// A search was started for the present non-empty text: the counter is shown.
    bool hasSearched() const { return hasSearched_; }
    bool canNavigate() const { return totalMatches_ >= 1; }
    std::string counterText() const { return find_bar::counterText(currentMatch_, totalMatches_); }

    /// Every edit of the field: empty text clears the page, other text searches it.
    void setSearchText(const std::string& text);
    void performSearch();
    void findNext();
    void findPrevious();
    /// Removes the highlights, empties the field and asks the owner to hide the bar.
    void close();
    /// The bar left the screen: no highlight outlives it.
    void clearPage();

    std::function<void()> changed;
    /// Run by `close()` once the page is cleared: hide the bar, give the page the keyboard.
    std::function<void()> onClose;

private:
    void navigateToMatch(int n);
    void evaluate(const std::string& script, platform::JavaScriptCallback completion = {});
    void notify();

    platform::WeakWebViewPtr webView_;
    std::string searchText_;
    int currentMatch_ = 0;
    int totalMatches_ = 0;
    bool hasSearched_ = false;
    /// Numbers searches so an answer that arrives after a newer search (or after the
    /// field was emptied) cannot overwrite the newer counts.
    unsigned generation_ = 0;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::chrome
