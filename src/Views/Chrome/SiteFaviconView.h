#pragma once

#include "Platform/NotificationCenter.h"
#include "App/Pictures/SiteIcons.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>

#include <string>

namespace ombrel {

/// The favicon of one website, by host: the icon the favicon cache holds, a globe
/// while it holds none, a document for local files ("filesystem"). It never fetches
/// while drawing: each time it comes on screen without an icon it asks the cache
/// once, and it redraws when the cache announces its host. A host known to have no
/// icon is answered by the cache at once, so the view settles on the globe. Main
/// thread only.
class SiteFaviconView final : public Gtk::Box {
public:
    /// `pointSize`: the icon's side; `globePointSize`: the fallback symbols' size.
    SiteFaviconView(int pointSize, int globePointSize, SiteIcons icons = SiteIcons::shared());
    ~SiteFaviconView() override;

    void setHost(std::string host);
    const std::string& host() const { return host_; }

    /// Raised on every announcement for this host (for tests).
    int revision() const { return revision_; }
    /// Whether the site's icon is drawn (else a symbol).
    bool showsIcon() const { return showsIcon_; }

protected:
    void on_map() override;

private:
    void render();
    void appeared();

    SiteIcons icons_;
    int pointSize_;
    int globePointSize_;
    std::string host_;
    int revision_ = 0;
    bool showsIcon_ = false;
    Gtk::Image image_;
    platform::ObserverToken updates_;
};

}  // namespace ombrel
