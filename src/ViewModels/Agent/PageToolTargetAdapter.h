#pragma once

#include "Services/Agent/PageToolTarget.h"
#include "Platform/Published.h"

#include <functional>

namespace ombrel {

class GraphContents;
class HistoryNavigator;
class PageLoader;
class WebViewRegistry;

/// The page tools' view of the browser: the active web view of the pool, the loading
/// state the page pane shows, the page pane's Back, the map's topics and the load entry
/// points (as an automation: web pages only). Whoever owns it keeps it no longer than
/// the parts it is handed (the view model; the executors hold it weakly). Main thread
/// only.
class PageToolTargetAdapter final : public PageToolTarget {
public:
    /// The parts of the browser the page tools reach, all the view model's: the pool,
    /// the map (none while it could not be loaded), the page pane's loading flag and
    /// probe, the history navigator (the pane's Back) and the page loader.
    struct Parts {
        WebViewRegistry& registry;
        std::function<const GraphContents*()> map;
        const Published<bool>& isLoadingPage;
        const Published<platform::WebViewPtr>& probeWebView;
        HistoryNavigator& history;
        PageLoader& loader;
    };
    explicit PageToolTargetAdapter(Parts parts) : parts_(std::move(parts)) {}

    platform::WebViewPtr activeWebView() const override;
    /// Loading a page, or following a navigation in a probe web view.
    bool isBusy() const override;
    bool canGoBack() const override;
    void goBack() override;
    bool hasLiveTopic(const Uuid& topicId) const override;
    void navigate(const Url& url, const std::optional<Uuid>& topicId) override;

private:
    Parts parts_;
};

}  // namespace ombrel
