#pragma once

#include <gdkmm/drop.h>

#include <functional>
#include <optional>
#include <string>

namespace ombrel::views {

/// Reads one bounded payload of `mime` from a drop (at most `kMaxDragPayloadBytes`: a
/// larger offer counts as unreadable), then hands its text on, or nothing for a failed
/// read, on the main thread. The drop may come from any application.
void readDropPayload(const Glib::RefPtr<Gdk::Drop>& drop, const std::string& mime,
                     std::function<void(std::optional<std::string>)> done);

}  // namespace ombrel::views
