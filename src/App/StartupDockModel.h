#pragma once

#include "Platform/Uuid.h"
#include "App/Startup/PreloadedPinsDockModel.h"

#include <sigc++/sigc++.h>

#include <optional>
#include <vector>

namespace ombrel {
class BrowserViewModel;
struct Page;
}

namespace ombrel::app {

class BrowserWindowModel;

/// The dock of start-up tiles over the stack list, without its widgets: its tiles
/// (`changed` whenever the map, the web views or an address change) and where its
/// clicks and drops go. A tile opens its page as every opening from the map does: in
/// the past through the historical prompt. Main thread only.
class StartupDockModel {
public:
    StartupDockModel(BrowserViewModel& viewModel, BrowserWindowModel& window);
    ~StartupDockModel();
    StartupDockModel(const StartupDockModel&) = delete;
    StartupDockModel& operator=(const StartupDockModel&) = delete;

    /// The tiles in display order (none without a map).
    std::vector<pins_dock::Entry> entries() const;
    /// Whether a tile's page is a live pin (drawn live).
    bool isLive(const Page& page) const;
    sigc::signal<void()>& changed() { return changed_; }

    void open(const Uuid& pageId);
    void remove(const Uuid& pageId, const Uuid& siteNodeId);
    void addCurrentPage();
    void dropPage(const Uuid& pageId, const Uuid& siteNodeId, std::optional<long long> slot);
    void dropSiteNode(const Uuid& siteNodeId, std::optional<long long> slot);
    void reorder(const std::vector<Uuid>& pageIds);

private:
    BrowserViewModel& viewModel_;
    BrowserWindowModel& window_;
    sigc::signal<void()> changed_;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::app
