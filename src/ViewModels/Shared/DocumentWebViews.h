#pragma once

// The web views that show one of the program's own documents (an agent page, a topic's
// summary), brought up to date after the document changed.

#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Shared/DocumentAction.h"

#include <optional>

namespace ombrel {

class WebViewRegistry;

/// Reloads the active web view when `showsDocumentOf` says it shows the document of `id`;
/// the web view reloaded, if any.
platform::WebViewPtr reloadActiveDocument(const WebViewRegistry& registry, const Uuid& id,
                                          const ShowsDocumentOf& showsDocumentOf);

/// Reloads the web view bound to the document's page, unless it is `reloaded` already.
void reloadBoundDocument(const WebViewRegistry& registry, const std::optional<Uuid>& boundWebViewId,
                         const platform::WebViewPtr& reloaded);

}  // namespace ombrel
