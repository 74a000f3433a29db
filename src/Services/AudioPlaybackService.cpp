/*
 * Folds reports about single frames into two levels of state: which web views play and which site
 * nodes play. A report passes through the observation state, which tells whether the view as a
 * whole started or stopped. Only such a change makes publish update the set of playing views and
 * recompute the view's node. A node's state is derived from that set and the view-to-node map, so
 * both must be up to date before the recompute, which posts a notification only when the node
 * itself flips.
 */
#include "Services/AudioPlaybackService.h"

#include <optional>

#include "Platform/Notification.h"

namespace ombrel {

namespace {
// Not owned: whoever sets it keeps the object alive until it is replaced or set back to null.
AudioPlaybackService* sharedAudioOverride = nullptr;

// Media events do not bubble: they are heard in the capture phase. A state that flips
// and flips back within 200 ms is never posted.
constexpr const char* kAudioObserverScript = R"JS((function() {
  if (window.__ombrelAudioObserver) return;
  window.__ombrelAudioObserver = true;
  var frame = window.top === window ? 'main' : Math.random().toString(36).slice(2);
  var playing = new Set(), reported = false, timer = null;
  function audible(m) { return !!m && !m.paused && !m.ended && !m.muted && m.volume > 0; }
  function post(state) {
    try { window.webkit.messageHandlers.audioState.postMessage({playing: state, frame: frame}); } catch (e) {}
  }
  function changed(event) {
    var m = event.target;
    if (!(m instanceof HTMLMediaElement)) return;
    if (audible(m)) playing.add(m); else playing.delete(m);
    var now = playing.size > 0;
    if (now === reported) return;
    clearTimeout(timer);
    timer = setTimeout(function() {
      var state = playing.size > 0;
      if (state === reported) return;
      reported = state;
      post(state);
    }, 200);
  }
  ['play', 'playing', 'pause', 'ended', 'volumechange', 'emptied'].forEach(function(type) {
    document.addEventListener(type, changed, true);
  });
  window.addEventListener('pagehide', function() {
    playing.clear();
    clearTimeout(timer);
    if (reported) { reported = false; post(false); }
  });
})();)JS";
}  // namespace

const std::string& AudioPlaybackService::observerScript() {
    static const std::string source = kAudioObserverScript;
    return source;
}

// Compares the view before and after the report. With frame a playing, a start from b is
// unchanged, a's stop is unchanged because b still plays, and b's stop then gives stopped.
AudioObservationState::Transition AudioObservationState::apply(const Uuid& webViewId, const std::string& frameKey,
                                                               bool playing) {
    auto it = playingFrames.find(webViewId);
    const bool was = it != playingFrames.end() && !it->second.empty();
    if (playing) {
        playingFrames[webViewId].insert(frameKey);
    } else if (it != playingFrames.end()) {
        it->second.erase(frameKey);
        if (it->second.empty()) playingFrames.erase(it);
    }
    // Looked up again, because the branches above may have created the entry or erased the one
    // `it` pointed to.
    const auto now = playingFrames.find(webViewId);
    const bool is = now != playingFrames.end() && !now->second.empty();
    if (is && !was) return Transition::started;
    if (was && !is) return Transition::stopped;
    return Transition::unchanged;
}

AudioPlaybackService& AudioPlaybackService::shared() {
    if (sharedAudioOverride) return *sharedAudioOverride;
    static AudioPlaybackService service;
    return service;
}

void AudioPlaybackService::setSharedForTesting(AudioPlaybackService* service) { sharedAudioOverride = service; }

void AudioPlaybackService::updateSiteNodeId(const Uuid& siteNodeId, const Uuid& webViewId) {
    const auto previous = webViewToSiteNodeId_.find(webViewId);
    // Copied before the entry is overwritten below, since `previous` would then show the new node.
    // None for a new view or one that stays in its node.
    const std::optional<Uuid> former =
        previous != webViewToSiteNodeId_.end() && previous->second != siteNodeId ? std::optional(previous->second)
                                                                                 : std::nullopt;
    webViewToSiteNodeId_[webViewId] = siteNodeId;
    updateSiteNodePlayingState(siteNodeId);
    // A view that moved on no longer sounds in the node it left.
    if (former) updateSiteNodePlayingState(*former);
}

// Removes the view from all three records before the recompute, so it no longer counts; the node
// stays playing if another of its views does.
void AudioPlaybackService::stopObserving(const Uuid& webViewId) {
    observation_.playingFrames.erase(webViewId);
    currentlyPlayingWebViewIds_.erase(webViewId);
    const auto it = webViewToSiteNodeId_.find(webViewId);
    if (it == webViewToSiteNodeId_.end()) return;
    const Uuid siteNodeId = it->second;
    webViewToSiteNodeId_.erase(it);
    updateSiteNodePlayingState(siteNodeId);
}

void AudioPlaybackService::applyScriptReport(const Uuid& webViewId, const std::string& frameKey, bool playing) {
    publish(observation_.apply(webViewId, frameKey, playing), webViewId);
}

void AudioPlaybackService::clearFrames(const Uuid& webViewId) {
    const auto it = observation_.playingFrames.find(webViewId);
    // Read before the erase, so that a view that was already silent gives unchanged and posts
    // nothing.
    const bool had = it != observation_.playingFrames.end() && !it->second.empty();
    if (it != observation_.playingFrames.end()) observation_.playingFrames.erase(it);
    publish(had ? AudioObservationState::Transition::stopped : AudioObservationState::Transition::unchanged, webViewId);
}

void AudioPlaybackService::publish(AudioObservationState::Transition transition, const Uuid& webViewId) {
    if (transition == AudioObservationState::Transition::unchanged) return;
    const bool started = transition == AudioObservationState::Transition::started;
    if (started) currentlyPlayingWebViewIds_.insert(webViewId);
    else currentlyPlayingWebViewIds_.erase(webViewId);
    const auto it = webViewToSiteNodeId_.find(webViewId);
    // A view may play before it has a node. It stays in the playing set, and updateSiteNodeId
    // counts it once the mapping arrives.
    if (it == webViewToSiteNodeId_.end()) return;
    const Uuid siteNodeId = it->second;
    updateSiteNodePlayingState(siteNodeId);
}

void AudioPlaybackService::updateSiteNodePlayingState(const Uuid& siteNodeId) {
    bool plays = false;
    for (const auto& [webView, node] : webViewToSiteNodeId_)
        if (node == siteNodeId && currentlyPlayingWebViewIds_.count(webView)) {
            plays = true;
            break;
        }
    // With two playing views in a node, the stop of one ends here without a notification.
    if (plays == isPlaying(siteNodeId)) return;
    if (plays) playingSiteNodeIds_.insert(siteNodeId);
    else playingSiteNodeIds_.erase(siteNodeId);
    // Posted after the set has changed, so a listener that calls isPlaying gets the new state.
    platform::NotificationCenter::defaultCenter().post(siteNodePlayingChangedNotification,
                                                       nlohmann::json{{"siteNodeId", siteNodeId.toString()}});
}

// A missing, non-text or unreadable id concerns no node.
bool AudioPlaybackService::notificationAffects(const platform::Notification& notification, const Uuid& siteNodeId) {
    const auto it = notification.userInfo.find("siteNodeId");
    if (it == notification.userInfo.end() || !it->is_string()) return false;
    const auto id = Uuid::parse(it->get<std::string>());
    return id && *id == siteNodeId;
}

}  // namespace ombrel
