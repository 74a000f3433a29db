#pragma once

#include "App/PageTroughModel.h"
#include "App/PageViewerFrame.h"
#include "Platform/RgbaColor.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class BrowserViewModel;
struct Page;
struct SiteNode;
}  // namespace ombrel

namespace ombrel::app {

class BrowserWindowModel;

/// What the column beside the page shows, worked out from the window's state and the
/// view model: which column it is, the site node's current copy (as the header shows
/// it), its tiles, the page on screen, the probing look, the topic's colour and the
/// header's pin.
struct TroughColumnContents {
    page_viewer_frame::SideColumn column = page_viewer_frame::SideColumn::none;
    std::optional<trough::Site> siteNode;
    std::vector<trough::Item> items;
    std::optional<Uuid> activePageId;
    bool probing = false;
    std::optional<RgbaColor> topicColor;
    bool headerPinned = false;
    /// The address pins are compared with (`trough::referenceUrl`).
    std::optional<Url> reference;
};

/// How a pinned tile looks.
struct TroughPinLook {
    bool isActivePage = false;
    bool isLive = false;
    bool isPendingPin = false;
    bool isPlayingAudio = false;
    bool isLoadOnStartup = false;
    bool canLoad = false;
    bool operator==(const TroughPinLook&) const = default;
};

/// The site header and trough beside the page, without their widgets: what they show
/// (`contents`, and `changed` whenever any of it may have changed) and where their
/// clicks go. Each command acts on the site node on show; with none it does nothing.
/// Main thread only.
class TroughColumnModel {
public:
    TroughColumnModel(BrowserViewModel& viewModel, BrowserWindowModel& window);
    ~TroughColumnModel();
    TroughColumnModel(const TroughColumnModel&) = delete;
    TroughColumnModel& operator=(const TroughColumnModel&) = delete;

    TroughColumnContents contents() const;
    TroughPinLook pinLook(const Page& page, const std::optional<Url>& reference) const;
    sigc::signal<void()>& changed() { return changed_; }

    void navigateToSiteRoot();
    /// The address the header's "Copy Link" puts on the clipboard.
    std::optional<std::string> linkToCopy() const;
    void editLink();
    void showAllPages();
    void selectPage(const Page& page);
    void selectRecentPage(const Page& page, const SiteNode& site);
    void toggleHeaderPin();
    void togglePin(const Uuid& pageId);
    void unpinOthers(const Uuid& pageId);
    void loadPinnedPage(const Page& page);
    void toggleLoadOnStartup(const Page& page);
    void reorderPins(const std::vector<Uuid>& order);
    /// The control bar's pin button: the page on screen at the click is the one pinned
    /// or unpinned, also when the pin lands only once the trough has opened.
    void pinButtonClicked();

private:
    BrowserViewModel& viewModel_;
    BrowserWindowModel& window_;
    sigc::signal<void()> changed_;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
