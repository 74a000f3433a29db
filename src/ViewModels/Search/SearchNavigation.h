#pragma once

#include <optional>
#include <string>

namespace ombrel {
class BrowserViewModel;
}

namespace ombrel::search {

/// Starts the navigation of a submitted search: the address (and, for a results
/// page, the query it searches) goes to the browser's loader as a new search. Main
/// thread only.
void startSearchNavigation(BrowserViewModel& viewModel, const std::string& url,
                           const std::optional<std::string>& originalQuery);

}  // namespace ombrel::search
