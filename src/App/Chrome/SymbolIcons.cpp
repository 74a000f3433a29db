/*
 * Turns a symbol name into an icon theme name by searching a fixed table built into the function.
 * It keeps no state between calls, and an unknown name gets a visible fallback icon instead of an
 * error.
 */
#include "App/Chrome/SymbolIcons.h"

#include <array>
#include <utility>

namespace ombrel::chrome {

std::string iconNameForSymbol(std::string_view symbol) {
    // The size must equal the number of rows, now 38, so raise it with each row added. Too small
    // does not compile; too large compiles but leaves empty pairs at the end, and an empty symbol
    // would then match one and return an empty icon name.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 38> kTable{{
        {"book", "sidebar-show-symbolic"},
        {"chevron.left", "go-previous-symbolic"},
        {"sidebar.right", "sidebar-show-right-symbolic"},
        {"square.3.layers.3d.top.filled", "view-list-symbolic"},
        {"chevron.right", "go-next-symbolic"},
        {"chevron.up", "go-up-symbolic"},
        {"chevron.down", "go-down-symbolic"},
        {"xmark", "process-stop-symbolic"},
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"pin", "view-pin-symbolic"},
        {"pin.fill", "view-pin-symbolic"},
        {"sparkles", "starred-symbolic"},
        {"printer", "printer-symbolic"},
        {"arrow.left.and.right", "view-fullscreen-symbolic"},
        {"square.and.arrow.up", "send-to-symbolic"},
        {"arrow.down.circle", "folder-download-symbolic"},
        {"checkmark.circle", "object-select-symbolic"},
        {"exclamationmark.triangle", "dialog-warning-symbolic"},
        {"gearshape", "emblem-system-symbolic"},
        {"laurel", "user-available-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"shield", "security-low-symbolic"},
        {"shield.fill", "security-high-symbolic"},
        {"checkmark.shield", "security-medium-symbolic"},
        {"globe", "web-browser-symbolic"},
        {"doc.on.doc", "edit-copy-symbolic"},
        {"scope", "find-location-symbolic"},
        {"location.fill", "find-location-symbolic"},
        {"bell.badge", "preferences-system-notifications-symbolic"},
        {"hand.raised.fill", "changes-prevent-symbolic"},
        {"speaker.wave.2.fill", "audio-volume-high-symbolic"},
        {"shippingbox", "package-x-generic-symbolic"},
        {"shippingbox.fill", "package-x-generic-symbolic"},
        {"tray.and.arrow.down", "document-save-symbolic"},
        {"doc", "text-x-generic-symbolic"},
        {"xmark.circle", "window-close-symbolic"},
        {"xmark.circle.fill", "window-close-symbolic"},
        {"hourglass", "content-loading-symbolic"},
    }};
    // Names are compared whole, so "pin" never matches the "pin.fill" row and the order of the
    // rows is free. If a name were listed twice, the earlier row would win.
    for (const auto& [name, icon] : kTable)
        if (name == symbol) return std::string(icon);
    // Reached for an empty symbol too, since no row has an empty name.
    return "image-missing-symbolic";
}

}  // namespace ombrel::chrome
