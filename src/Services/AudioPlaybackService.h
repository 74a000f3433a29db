#pragma once

#include <map>
#include <set>
#include <string>

#include "Platform/NotificationCenter.h"
#include "Platform/Uuid.h"

namespace ombrel {

/// Which frames of which web views play sound: web views that have at least one
/// playing frame play.
struct AudioObservationState {
    enum class Transition { started, stopped, unchanged };

    std::map<Uuid, std::set<std::string>> playingFrames;

    /// One frame's report; what it did to its web view.
    Transition apply(const Uuid& webViewId, const std::string& frameKey, bool playing);
};

/// Which web views and which site nodes play sound. Web views report through the
/// engine (a whole view, frame key "engine") or through page scripts (per frame);
/// the browser view model tells which site node each web view belongs to. A change
/// of a site node's state is announced as "AudioPlaybackServiceSiteNodePlayingChanged"
/// with the user info {"siteNodeId": its id as text}. Main thread only.
class AudioPlaybackService {
public:
    static constexpr const char* siteNodePlayingChangedNotification = "AudioPlaybackServiceSiteNodePlayingChanged";
    static constexpr const char* kEngineFrame = "engine";

    static AudioPlaybackService& shared();
    static void setSharedForTesting(AudioPlaybackService* service);

    /// The web view belongs to the site node (from now on).
    void observeWebView(const Uuid& webViewId, const Uuid& siteNodeId) { updateSiteNodeId(siteNodeId, webViewId); }
    void updateSiteNodeId(const Uuid& siteNodeId, const Uuid& webViewId);
    /// Forgets a web view that goes away.
    void stopObserving(const Uuid& webViewId);
    void applyScriptReport(const Uuid& webViewId, const std::string& frameKey, bool playing);
    /// The engine's word on a whole web view.
    void applyEngineReport(const Uuid& webViewId, bool playing) { applyScriptReport(webViewId, kEngineFrame, playing); }
    /// A web view starts a new page: none of its frames plays any more.
    void clearFrames(const Uuid& webViewId);

    bool isPlaying(const Uuid& siteNodeId) const { return playingSiteNodeIds_.count(siteNodeId) > 0; }
    bool isWebViewPlaying(const Uuid& webViewId) const { return currentlyPlayingWebViewIds_.count(webViewId) > 0; }
    const std::set<Uuid>& playingSiteNodeIds() const { return playingSiteNodeIds_; }
    const std::set<Uuid>& currentlyPlayingWebViewIds() const { return currentlyPlayingWebViewIds_; }

    /// The page script that reports, per frame, whether the frame plays audible media
    /// ("audioState": {playing, frame}); the program's own world, every frame.
    static const std::string& observerScript();

    /// Whether an announcement concerns the site node.
    static bool notificationAffects(const platform::Notification& notification, const Uuid& siteNodeId);

private:
    void publish(AudioObservationState::Transition transition, const Uuid& webViewId);
    void updateSiteNodePlayingState(const Uuid& siteNodeId);

    std::set<Uuid> playingSiteNodeIds_;
    std::set<Uuid> currentlyPlayingWebViewIds_;
    std::map<Uuid, Uuid> webViewToSiteNodeId_;
    AudioObservationState observation_;
};

}  // namespace ombrel
