/*
 * Passes the instant straight on to the shared position cache service and keeps no state.
 */
#include "App/Timeline/TimelinePositionPrefetch.h"

#include "Services/CMPositionCacheService.h"

namespace ombrel::app::timeline_position_prefetch {

void around(const Date& date) { CMPositionCacheService::shared().onTimelineNavigated(date); }

}  // namespace ombrel::app::timeline_position_prefetch
