#pragma once

#include "PlatformGtk/WebViewHostWidget.h"
#include "Platform/LifetimeGuard.h"
#include "App/Webviews/WebViewContainerController.h"

#include <gtkmm/picture.h>

#include <memory>

namespace ombrel {

/// The page viewer's container: shows one web view at a time, parks the views it
/// lets go, covers a returning view with its last still image, shows a still image
/// while blocked, keeps the view's size while the pane is collapsed, and makes the
/// window cover the screen while a page shows an element fullscreen. Its decisions
/// are `WebViewContainerController`'s.
class WebViewContainer final : public platform::gtk::WebViewHostWidget, public WebViewContainerSurface {
public:
    explicit WebViewContainer(const platform::WebViewPtr& webView);
    ~WebViewContainer() override;

    void setWebView(const platform::WebViewPtr& webView) { controller_->setWebView(webView); }
    void setBlocked(bool blocked) { controller_->setBlocked(blocked); }
    WebViewContainerController& controller() { return *controller_; }

    // WebViewContainerSurface
    platform::WebViewHost& viewHost() override { return *this; }
    Size boundsSize() const override { return size_; }
    void showBlockedImage(std::shared_ptr<platform::WebViewImage> image) override;
    void showBridgeOverlay(std::shared_ptr<platform::WebViewImage> image) override;
    void fadeOutBridgeOverlay(double seconds) override;
    void removeBridgeOverlay() override;
    void setArrowCursor() override;
    void setFrozenSize(std::optional<Size> size) override;
    std::optional<WindowPlacement> coverScreenWithWindow() override;
    void restoreWindow(const std::optional<WindowPlacement>& placement) override;

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void root_vfunc() override;
    void unroot_vfunc() override;
    void releaseChildren() override;

private:
    GtkWindow* gtkWindow() const;

    std::unique_ptr<WebViewContainerController> controller_;
    Gtk::Picture blockedPicture_;
    Gtk::Picture bridgePicture_;
    Size size_;
    guint fadeTick_ = 0;
    bool evacuationPending_ = false;
    bool released_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
