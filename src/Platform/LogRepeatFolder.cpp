/*
 * Compares each line with the last one written and passes on either the line or, through
 * `writeCount`, the number of repeats.
 */
#include "Platform/LogRepeatFolder.h"

namespace ombrel::platform {

void LogRepeatFolder::write(std::string_view line, Clock::time_point now) {
    if (haveLast_ && line == last_) {
        ++repeats_;
        if (repeats_ >= kMaxFoldedRepeats || now - countedSince_ >= kMaxFoldedSpan) {
            writeCount();
            countedSince_ = now;
        }
        return;
    }
    // The old run's count goes out first, so that it stands right below the line it counts.
    writeCount();
    output_(line);
    last_.assign(line);
    haveLast_ = true;
    countedSince_ = now;
}

void LogRepeatFolder::flush() {
    writeCount();
    haveLast_ = false;
    last_.clear();
}

void LogRepeatFolder::writeCount() {
    if (repeats_ == 0) return;
    const std::string line = "… repeated " + std::to_string(repeats_) + (repeats_ == 1 ? " time" : " times");
    repeats_ = 0;
    output_(line);
}

}  // namespace ombrel::platform
