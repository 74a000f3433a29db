#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/Uuid.h"

#include <functional>
#include <set>

namespace ombrel::app::site_node_sound {

// Which site nodes play sound, as the map's views show it (the speaker marks of the map
// picker, the rings and badge of a card), read from the program's audio playback
// service. Main thread only.

/// Whether a web view of the site node plays sound now.
bool isPlaying(const Uuid& siteNodeId);
/// Every site node that plays sound now.
const std::set<Uuid>& playing();
/// Calls `changed` after each time a site node starts or stops playing sound, for as long
/// as the token is kept.
[[nodiscard]] platform::ObserverToken observe(std::function<void()> changed);

}  // namespace ombrel::app::site_node_sound
