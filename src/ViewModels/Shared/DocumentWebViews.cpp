/*
 * Refreshes the web views of a changed document, the active one and the one bound to it. The
 * result of the first function is meant for the second as `reloaded`, so that a view which is both
 * reloads once.
 */
#include "ViewModels/Shared/DocumentWebViews.h"

#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel {

platform::WebViewPtr reloadActiveDocument(const WebViewRegistry& registry, const Uuid& id,
                                          const ShowsDocumentOf& showsDocumentOf) {
    auto active = registry.getActiveWebView();
    if (!active) return nullptr;
    const auto address = active->url();
    if (!address || !showsDocumentOf(*address, id)) return nullptr;
    active->reload();
    return active;
}

void reloadBoundDocument(const WebViewRegistry& registry, const std::optional<Uuid>& boundWebViewId,
                         const platform::WebViewPtr& reloaded) {
    if (!boundWebViewId) return;
    auto bound = registry.getWebView(*boundWebViewId);
    // When nothing was reloaded before, `reloaded` is null and a bound view that is found always
    // reloads.
    if (bound && bound != reloaded) bound->reload();
}

}  // namespace ombrel
