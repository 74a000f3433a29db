#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <optional>

namespace ombrel {

/// What the page tools act on: the browser's page viewer. The program's is a small
/// adapter over the browser view model (`ViewModels/Agent/PageToolTargetAdapter`).
/// Main thread only.
class PageToolTarget {
public:
    virtual ~PageToolTarget() = default;
    /// The live web view of the page on screen; none when no page is open.
    virtual platform::WebViewPtr activeWebView() const = 0;
    /// Whether the viewer is loading or following a navigation (a probe) now.
    virtual bool isBusy() const = 0;
    /// Whether the viewer's Back leads anywhere, and taking it.
    virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;
    /// Whether a topic with this id exists and is not deleted (any map).
    virtual bool hasLiveTopic(const Uuid& topicId) const = 0;
    /// Loads a web page in the viewer, through the browser's own load path (filed into
    /// the map like any navigation): in that topic when one is given, else in the topic
    /// on show.
    virtual void navigate(const Url& url, const std::optional<Uuid>& topicId) = 0;
};

}  // namespace ombrel
