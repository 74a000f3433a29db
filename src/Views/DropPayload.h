#pragma once

#include "Platform/Uuid.h"

#include <gdkmm/drop.h>
#include <gtkmm/dragsource.h>

#include <functional>
#include <optional>
#include <string>

namespace ombrel::views {

/// Reads one bounded payload of `mime` from a drop (at most `drag::maxPayloadBytes()`: a
/// larger offer counts as unreadable), then hands its text on, or nothing for a failed
/// read, on the main thread. The drop may come from any application.
void readDropPayload(const Glib::RefPtr<Gdk::Drop>& drop, const std::string& mime,
                     std::function<void(std::optional<std::string>)> done);

/// A drag source (a move) whose drag carries the page `pageId` of the site node
/// `siteNodeId`, as a dragged page; the caller adds what its own drag shows.
Glib::RefPtr<Gtk::DragSource> pageDragSource(const Uuid& pageId, const Uuid& siteNodeId);

}  // namespace ombrel::views
