/*
 * Puts a blank site node on show when there is none, and remembers its id to recognise and remove
 * it later.
 */
#include "ViewModels/Chrome/BrowserPanelPlaceholder.h"

#include "Platform/Url.h"

namespace ombrel {

BrowserPanelPlaceholder::BrowserPanelPlaceholder(Published<std::optional<SiteNode>>& currentSiteNode)
    : currentSiteNode_(currentSiteNode) {}

void BrowserPanelPlaceholder::show() {
    if (currentSiteNode_.get()) return;
    SiteNode placeholder({Page(*Url::parse("about:blank"), "")});
    placeholderId_ = placeholder.id;
    currentSiteNode_ = placeholder;
}

bool BrowserPanelPlaceholder::isShowing() const {
    const auto& current = currentSiteNode_.get();
    return current && placeholderId_ && current->id == *placeholderId_;
}

void BrowserPanelPlaceholder::clear() {
    if (isShowing()) currentSiteNode_ = std::nullopt;
    // The id is dropped even when another node has replaced the placeholder, which then stays on
    // show.
    placeholderId_.reset();
}

}  // namespace ombrel
