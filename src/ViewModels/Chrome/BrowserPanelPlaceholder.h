#pragma once

#include "Models/SiteNode.h"
#include "Platform/Uuid.h"
#include "Platform/Published.h"

#include <optional>

namespace ombrel {

/// The placeholder site node (one about:blank page, in no topic) the page side shows
/// while it hosts a pane of its own (the chat console) with no site node on show. It
/// moves the site node on show (`currentSiteNode`, its owner's) and knows its own
/// placeholder from a site node of the map at about:blank. Main thread only.
class BrowserPanelPlaceholder {
public:
    explicit BrowserPanelPlaceholder(Published<std::optional<SiteNode>>& currentSiteNode);
    BrowserPanelPlaceholder(const BrowserPanelPlaceholder&) = delete;
    BrowserPanelPlaceholder& operator=(const BrowserPanelPlaceholder&) = delete;

    /// With no site node current, makes a new placeholder current so the page side can
    /// host a pane; otherwise changes nothing.
    void show();
    /// Takes the placeholder down again when it is still the current site node. Only the
    /// placeholder counts: a site node of the map whose address is about:blank stays.
    void clear();
    /// Whether the site node on show is the placeholder.
    bool isShowing() const;

private:
    Published<std::optional<SiteNode>>& currentSiteNode_;
    std::optional<Uuid> placeholderId_;
};

}  // namespace ombrel
