/*
 * Gives the window a narrow set of operations on the web views' delegate. Calls are forwarded to
 * the shared delegate, which holds the cookie flags and receives the handlers; nothing is cached
 * here, so the flags are read afresh at each request.
 */
#include "App/WindowWebViews.h"

#include "Services/Webviews/BrowserWebViewDelegate.h"

#include <utility>

namespace ombrel::app {

// The delegate must not be null: the methods use it without a check.
WindowWebViews::WindowWebViews(std::shared_ptr<BrowserWebViewDelegate> webViews) : webViews_(std::move(webViews)) {}

WindowWebViews::~WindowWebViews() = default;

void WindowWebViews::presentPopupsWith(std::function<void(const platform::WebViewPtr&)> show,
                                       std::function<void(const platform::WebView&)> closed) {
    webViews_->setPopupPresenter(std::move(show), std::move(closed));
}

void WindowWebViews::followFullscreenWith(std::function<void(bool)> setFullscreen) {
    webViews_->setWindowFullscreenHandler(std::move(setFullscreen));
}

chrome::CookieShieldFlags WindowWebViews::cookieShieldFlags() const {
    // The values are positional: rejection disabled for the site, rejected automatically, handled
    // previously.
    return chrome::CookieShieldFlags{webViews_->cookieRejectionDisabledForSite.get(),
                                     webViews_->cookiesAutoRejected.get(), webViews_->cookiesPreviouslyHandled.get()};
}

void WindowWebViews::toggleCookieRejection() { webViews_->toggleCookieRejection(); }

void WindowWebViews::onCookieShieldChange(std::function<void()> changed) {
    // The three connections share one callback, so state it carries is not copied per flag. It
    // must not be empty, since calling an empty std::function throws.
    auto shared = std::make_shared<std::function<void()>>(std::move(changed));
    for (auto* flag : {&webViews_->cookiesAutoRejected, &webViews_->cookiesPreviouslyHandled,
                       &webViews_->cookieRejectionDisabledForSite})
        flag->changed().connect([shared](bool) { (*shared)(); });
}

void WindowWebViews::setDownloadPageIcons(DownloadPageIcons icons) {
    webViews_->setDownloadPageIcons(
        {std::move(icons.downloading), std::move(icons.complete), std::move(icons.failed)});
}

}  // namespace ombrel::app
