#include "ViewModels/Search/SearchNavigation.h"

#include "Platform/Log.h"
#include "Platform/Url.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageLoader.h"

namespace ombrel::search {

void startSearchNavigation(BrowserViewModel& viewModel, const std::string& url,
                           const std::optional<std::string>& originalQuery) {
    const auto parsed = Url::parse(url);
    platform::logLine("🎬 ContentView: onSearch callback triggered with URL: " +
                      (parsed ? parsed->redactedForLog() : std::string("(not an address)")) +
                      ", query: " + (originalQuery ? "(given)" : "(none)"));
    viewModel.loader().loadURL(url, true, originalQuery);
}

}  // namespace ombrel::search
