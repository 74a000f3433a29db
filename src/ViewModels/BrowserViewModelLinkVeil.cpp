// The view model as the link veil's host: the web view pool and its navigation states
// and the web view on screen.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/WebViews/LiveWebViews.h"
#include "ViewModels/PagePane/LinkVeilHost.h"

namespace ombrel {

class BrowserViewModel::VeilHost final : public HostOf<LinkVeilHost> {
public:
    using HostOf::HostOf;

    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }
    platform::WebViewPtr visibleWebView() const override { return vm_.visibleWebView(); }
};

void BrowserViewModel::setupLinkVeil() {
    veilHost_ = std::make_unique<VeilHost>(*this);
    linkVeil_ = std::make_unique<LinkVeil>(*veilHost_, LinkVeil::Parts{*loader_, liveWebViews_->isHotRestoring});
}

}  // namespace ombrel
