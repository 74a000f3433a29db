/*
 * Answers which site nodes play sound and reports changes, passing each question on to the shared
 * playback service and keeping no state of its own.
 */
#include "App/SiteNodeSound.h"

#include "Services/AudioPlaybackService.h"

namespace ombrel::app::site_node_sound {

bool isPlaying(const Uuid& siteNodeId) { return AudioPlaybackService::shared().isPlaying(siteNodeId); }

const std::set<Uuid>& playing() { return AudioPlaybackService::shared().playingSiteNodeIds(); }

// The notification itself is dropped, so the callback has to ask isPlaying or playing for the new
// state.
platform::ObserverToken observe(std::function<void()> changed) {
    return platform::NotificationCenter::defaultCenter().addObserver(
        AudioPlaybackService::siteNodePlayingChangedNotification,
        [changed = std::move(changed)](const platform::Notification&) { changed(); });
}

}  // namespace ombrel::app::site_node_sound
