#pragma once

#include "Platform/Date.h"

namespace ombrel::app::timeline_position_prefetch {

/// Has the stored canvas positions of the days around the instant fetched ahead, off the
/// main thread, so the map drawn as of an instant near it finds them at hand (the
/// timeline calls it as its needle moves). Main thread.
void around(const Date& date);

}  // namespace ombrel::app::timeline_position_prefetch
