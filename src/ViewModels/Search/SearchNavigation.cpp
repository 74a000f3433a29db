/*
 * Passes a submitted search straight on to the view model's page loader; it keeps no state and
 * reports no outcome.
 */
#include "ViewModels/Search/SearchNavigation.h"

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageLoader.h"

namespace ombrel::search {

void startSearchNavigation(BrowserViewModel& viewModel, const std::string& url,
                           const std::optional<std::string>& originalQuery) {
    viewModel.loader().loadURL(url, true, originalQuery);
}

}  // namespace ombrel::search
