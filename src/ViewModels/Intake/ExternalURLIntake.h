#pragma once

#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Platform/Published.h"
#include "ViewModels/Intake/ExternalURLIntakeHost.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace ombrel {

class MapEditor;
class GraphContents;
class NavigationHistory;
class NavigationStateStore;
class PageCapture;
class PageLoader;
class PinKeeper;
class ProbeNavigator;
class TopicUpkeep;
class WebViewRegistry;

/// The intake of addresses handed in from outside (another application, a second start
/// of the program, the file manager). Each loads in a probe web view and is filed once
/// its page settles: as a further visit of a page the map on screen knows, as an
/// in-place visit of the site on show, or as a new topic. The probe browses in the
/// session of the map on screen, so it is never bound to a page of another map.
/// Intakes run one at a time; an address that comes in meanwhile waits its turn.
/// Calls the parts below it directly; its host is the view model's change notification
/// and lifetime. Main thread only.
class ExternalURLIntake {
public:
    /// What the intake works on and files with; all of it outlives the intake.
    struct Parts {
        /// The map (none when it could not be loaded).
        GraphContents* graph = nullptr;
        WebViewRegistry& registry;
        NavigationStateStore& navigationStates;
        /// The ledger's trail (the visit of a page filed).
        NavigationHistory& history;
        /// The loads (a web view for the probe, its observation and load, the loading
        /// indication) and their records (the visits, pages and site nodes filed).
        PageLoader& loader;
        /// The switch to the map a probe browsed in.
        MapEditor& maps;
        /// A page of a site node pinned.
        PinKeeper& pins;
        /// What the page says of itself read into its record.
        PageCapture& capture;
        /// The pictures of a page just filed.
        ProbeNavigator& probes;
        /// The naming of a topic a new page made.
        TopicUpkeep& topicUpkeep;
    };
    ExternalURLIntake(ExternalURLIntakeHost& host, Parts parts, ExternalURLIntakeViewState state);
    ExternalURLIntake(const ExternalURLIntake&) = delete;
    ExternalURLIntake& operator=(const ExternalURLIntake&) = delete;

    /// Web pages (http, https) and local files are taken from outside; nothing else.
    static bool accepts(const Url& url);
    /// Files an address handed in from outside; one that arrives while another is
    /// being filed waits its turn. Other schemes are refused.
    void open(const Url& url);

    /// An outside address is being filed now.
    Published<bool> isProbing{false};
    /// The site node on show when the intake under way began.
    const std::optional<Uuid>& originPageId() const { return originPageId_; }
    /// Addresses that wait their turn, at most this many (the rest are dropped).
    static constexpr std::size_t kMaxQueued = 64;
    std::size_t queuedCount() const { return pending_.size(); }

private:
    platform::Task<void> runIntakes(Url first);
    /// Loads the address in a probe web view and files it once it settles.
    platform::Task<void> handle(Url url);
    /// An address of the site on show: the probe stays in the foreground until it settles.
    platform::Task<void> waitForSameSiteIntake(platform::WebViewPtr webView);
    /// Returns once the map's topics are in (a background load done), or after a minute.
    platform::Task<void> waitForMapLoad();
    void endIntake(bool keepOrigin);
    /// The map whose session `webView` browses in (none when no map's store is its own).
    std::optional<std::int64_t> mapOfSession(const platform::WebView& webView) const;
    /// Brings back the map an intake's probe browsed in, when the user switched away
    /// meanwhile: the page is filed with the cookies it was loaded with.
    void returnToMapOfProbe(const platform::WebView& probe);
    std::optional<SiteNode> findPageByURL(const Url& url) const;
    void fileIntoExistingPage(const platform::WebViewPtr& webView, const SiteNode& existing, const Url& settled);
    platform::Task<void> fileAsNewTopic(platform::WebViewPtr webView, Url settled, bool timedOut);
    platform::Task<void> fileTimedOutProbe(platform::WebViewPtr webView, Url handedOver);

    ExternalURLIntakeHost& host_;
    Parts parts_;
    ExternalURLIntakeViewState state_;
    std::optional<Uuid> originPageId_;
    std::deque<Url> pending_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
