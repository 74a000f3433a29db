// The view model as the link veil's host: what the veil reaches of the browser (the web
// view pool and its navigation states, the web view on screen, the hot restore's still
// image and the fresh load of a page left blank).

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/PagePane/LinkVeilHost.h"

namespace ombrel {

class BrowserViewModel::VeilHost final : public LinkVeilHost {
public:
    explicit VeilHost(BrowserViewModel& owner) : vm_(owner) {}

    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }
    platform::WebViewPtr visibleWebView() const override { return vm_.visibleWebView(); }
    bool isHotRestoring() const override { return vm_.liveWebViews().isHotRestoring.get(); }
    void loadAfresh(platform::WebView& webView, const Url& url) override {
        vm_.loader().loadAfresh(webView, url);
    }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupLinkVeil() {
    veilHost_ = std::make_unique<VeilHost>(*this);
    linkVeil_ = std::make_unique<LinkVeil>(*veilHost_);
}

}  // namespace ombrel
