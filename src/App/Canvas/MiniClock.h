#pragma once

#include "Platform/Date.h"

namespace ombrel {

/// The small clock face on the Begin button while the map is shown at a past date:
/// the hands' angles (degrees clockwise from twelve) for the date's local time of day.
namespace MiniClock {

/// (hour mod 12) × 30 + minute ÷ 2 in whole numbers: one degree per two minutes.
double hourAngle(const Date& date);
/// minute × 6; seconds play no part.
double minuteAngle(const Date& date);

}  // namespace MiniClock

}  // namespace ombrel
