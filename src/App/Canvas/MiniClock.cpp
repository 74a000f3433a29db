/*
 * Breaks a date into local time and derives each hand's angle from it independently.
 */
#include "App/Canvas/MiniClock.h"

#include <cmath>
#include <ctime>

namespace ombrel::MiniClock {

namespace {
std::tm localParts(const Date& date) {
    // Rounds down, so fractions before 1970 also fall into the second they belong to.
    const auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}
}  // namespace

double hourAngle(const Date& date) {
    const std::tm t = localParts(date);
    return static_cast<double>((t.tm_hour % 12) * 30 + t.tm_min / 2);
}

double minuteAngle(const Date& date) { return static_cast<double>(localParts(date).tm_min * 6); }

}  // namespace ombrel::MiniClock
