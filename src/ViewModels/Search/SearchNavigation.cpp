#include "ViewModels/Search/SearchNavigation.h"

#include "App/AppNotifications.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Url.h"

namespace ombrel::search {

void startSearchNavigation(const std::string& url, const std::optional<std::string>& originalQuery) {
    const auto parsed = Url::parse(url);
    platform::logLine("🎬 ContentView: onSearch callback triggered with URL: " +
                      (parsed ? parsed->redactedForLog() : std::string("(not an address)")) +
                      ", query: " + (originalQuery ? "(given)" : "(none)"));
    // The window loads "OpenURL" addresses in its page viewer.
    platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", url}});
}

}  // namespace ombrel::search
