#pragma once

#include "Services/Agent/PageToolTarget.h"

namespace ombrel {

class BrowserViewModel;

/// The page tools' view of the browser: the active web view of the pool, the loading
/// state the page pane shows, the page pane's Back, the map's topics and the load entry
/// points (as an automation: web pages only). Holds the view model by reference: whoever
/// owns it keeps it no longer than the view model (the executors hold it weakly).
/// Main thread only.
class PageToolTargetAdapter final : public PageToolTarget {
public:
    explicit PageToolTargetAdapter(BrowserViewModel& browser) : browser_(browser) {}

    platform::WebViewPtr activeWebView() const override;
    /// Loading a page, or following a navigation in a probe web view.
    bool isBusy() const override;
    bool canGoBack() const override;
    void goBack() override;
    bool hasLiveTopic(const Uuid& topicId) const override;
    void navigate(const Url& url, const std::optional<Uuid>& topicId) override;

private:
    BrowserViewModel& browser_;
};

}  // namespace ombrel
