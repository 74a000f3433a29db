/*
 * Translates symbol names into icon-theme names by searching one constant table from the front,
 * with a fixed icon for names it does not hold.
 */
#include "Views/Nodes/NodeSymbols.h"

#include <array>
#include <utility>

namespace ombrel::views {

// The result is never null for a name in the table or an unknown one, and points to a string
// literal: it stays valid while the program runs and must not be freed.
const char* symbolIconName(std::string_view symbol) {
    // The count is part of the type, so a new row needs it raised. Too small a count does not
    // compile; too large a one leaves blank rows whose icon is null, which an empty `symbol` would
    // match.
    static constexpr std::array<std::pair<std::string_view, const char*>, 35> table{{
        {"arrow.uturn.backward", "edit-undo-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"shippingbox.fill", "package-x-generic-symbolic"},
        {"shippingbox", "package-x-generic-symbolic"},
        {"square.and.arrow.up", "send-to-symbolic"},
        {"doc.text.magnifyingglass", "edit-find-symbolic"},
        {"sparkles", "starred-symbolic"},
        {"pin", "view-pin-symbolic"},
        {"pin.fill", "view-pin-symbolic"},
        {"pin.slash", "view-pin-symbolic"},
        {"eye.slash", "view-conceal-symbolic"},
        {"arrow.triangle.merge", "media-playlist-shuffle-symbolic"},
        {"arrow.right.square", "go-next-symbolic"},
        {"arrow.right.circle", "go-next-symbolic"},
        {"map", "view-app-grid-symbolic"},
        {"xmark", "window-close-symbolic"},
        {"xmark.circle", "window-close-symbolic"},
        {"xmark.circle.fill", "process-stop-symbolic"},
        {"rectangle", "view-continuous-symbolic"},
        {"seal", "emblem-default-symbolic"},
        {"water.waves", "format-justify-fill-symbolic"},
        {"cloud", "weather-overcast-symbolic"},
        {"scribble", "document-edit-symbolic"},
        {"minus", "list-remove-symbolic"},
        {"branchstyle.stripy", "view-grid-symbolic"},
        {"branchstyle.furry", "view-more-symbolic"},
        {"waveform.path.ecg", "media-playlist-repeat-symbolic"},
        {"circles.hexagongrid.fill", "view-app-grid-symbolic"},
        {"circle.fill", "media-record-symbolic"},
        {"folder.badge.plus", "folder-new-symbolic"},
        {"plus.rectangle.on.rectangle", "tab-new-symbolic"},
        {"speaker.wave.2.fill", "audio-volume-high-symbolic"},
        {"minus.circle", "list-remove-symbolic"},
        {"trash", "user-trash-symbolic"},
        {"arrow.up.forward.square", "go-up-symbolic"},
    }};
    // Whole names are compared, case included, with no fallback to a shorter name: "pin.fill" is
    // found through its own row, not through "pin".
    for (const auto& [name, icon] : table)
        if (name == symbol) return icon;
    return "image-missing-symbolic";
}

}  // namespace ombrel::views
