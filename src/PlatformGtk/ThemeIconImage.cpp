/*
 * Turns a themed icon into a self-contained data address by asking the default display's icon
 * theme for the icon's file, reading it whole and encoding it as base64.
 */
#include "PlatformGtk/ThemeIconImage.h"

#include <gtk/gtk.h>

namespace ombrel::platform::gtk {

std::optional<std::string> themeIconDataAddress(const std::string& iconName, int size) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    // Asked first because the lookup below answers an unknown name with a "missing image" icon
    // rather than null.
    if (!gtk_icon_theme_has_icon(theme, iconName.c_str())) return std::nullopt;
    GtkIconPaintable* icon =
        gtk_icon_theme_lookup_icon(theme, iconName.c_str(), nullptr, size, 1, GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0));
    if (!icon) return std::nullopt;
    // The file comes with its own reference, so the icon can go first; it is null for an icon not
    // loaded from a file.
    GFile* file = gtk_icon_paintable_get_file(icon);
    g_object_unref(icon);
    if (!file) return std::nullopt;
    char* path = g_file_get_path(file);
    char* contents = nullptr;
    gsize length = 0;
    // Icon files are small and local; reading one at start-up costs a millisecond.
    const bool read = g_file_load_contents(file, nullptr, &contents, &length, nullptr, nullptr);
    g_object_unref(file);
    std::optional<std::string> out;
    if (read && length > 0) {
        const std::string name = path ? path : "";
        const char* type = name.ends_with(".svg") ? "image/svg+xml" : "image/png";
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(contents), length);
        // A 300-byte SVG file gives the SVG prefix followed by 400 characters.
        out = std::string("data:") + type + ";base64," + encoded;
        g_free(encoded);
    }
    g_free(contents);
    g_free(path);
    return out;
}

}  // namespace ombrel::platform::gtk
