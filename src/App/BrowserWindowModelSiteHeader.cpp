// The site header beside the page: going to the site's front page, reusing the site's
// link for a new search, and opening a page of the trough's history. Also the
// placeholder site node that lets the page side host a pane while no page is open.

#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/Chrome/BrowserPanelPlaceholder.h"
#include "ViewModels/Loading/PageActivator.h"

namespace ombrel::app {

std::optional<Url> siteRootURL(const SiteNode& node) {
    const Url url = node.url();
    const auto host = url.host();
    if (!host || host->empty()) return std::nullopt;
    // The front page of the same site: its scheme and port are kept, so a site served
    // over http or on its own port is not sent somewhere else.
    const std::string scheme = url.scheme();
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const bool ipv6 = host->find(':') != std::string::npos && host->front() != '[';
    std::string text = scheme + "://" + (ipv6 ? "[" + *host + "]" : *host);
    if (const auto port = url.port()) text += ":" + std::to_string(*port);
    return Url::parse(text + "/");
}

Url siteLink(const SiteNode& node) {
    if (const auto last = node.lastViewedPage()) return last->url;
    return node.url();
}

void BrowserWindowModel::navigateToSiteRootAction(const SiteNode& node) {
    const auto root = siteRootURL(node);
    if (!root) return;
    viewModel_.activation().roamActiveWebViewToURL(*root, node);
}

void BrowserWindowModel::editSiteLinkAction(const SiteNode& node) {
    state_.beginPrefillText = siteLink(node).absoluteString();
    notify();
    triggerBeginHere();
}

void BrowserWindowModel::selectTroughHistoryPageAction(const Page& page, const SiteNode& node) {
    viewModel_.activation().activateExistingNode(page.url, node, page.id);
    state_.scrollToSiteNodeTrigger = node.id;
    notify();
    later(0.1, [this] {
        if (auto view = viewModel_.webViewRegistry().getActiveWebView(); view && environment_.focusWebView)
            environment_.focusWebView(*view);
    });
}

void BrowserWindowModel::openChatConsole() {
    state_.webViewWasHiddenBeforeConsole = state_.isWebViewHidden;
    viewModel_.browserPanelPlaceholder().show();
    state_.isShowingChatConsole = true;
    setWebViewHidden(false);
    notify();
}

}  // namespace ombrel::app
