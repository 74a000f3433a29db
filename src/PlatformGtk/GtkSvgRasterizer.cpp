/*
 * Feeds the whole document to an SVG pixbuf loader, which asks for its drawing size while it
 * parses, then encodes the resulting pixbuf as PNG. The size handler therefore has to be connected
 * before the first write.
 */
#include "PlatformGtk/GtkSvgRasterizer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace ombrel::platform::gtk {

namespace {

void fitInside(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    const int side = GPOINTER_TO_INT(data);
    // A document without a usable size is drawn as a full square.
    if (width <= 0 || height <= 0) {
        gdk_pixbuf_loader_set_size(loader, side, side);
        return;
    }
    // The smaller ratio keeps both sides within the limit: 256x128 with side 64 scales by 0.25 to
    // 64x32. A 1024x1 drawing would get height 0, so each side is at least 1.
    const double scale = std::min(static_cast<double>(side) / width, static_cast<double>(side) / height);
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale)),
                               std::max(1, static_cast<int>(height * scale)));
}

}  // namespace

std::optional<std::string> rasterizeSvg(const std::string& svg, int side) {
    if (svg.empty() || side <= 0) return std::nullopt;
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", &error);
    if (!loader) {
        g_clear_error(&error);
        return std::nullopt;
    }
    g_signal_connect(loader, "size-prepared", G_CALLBACK(fitInside), GINT_TO_POINTER(side));
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), &error);
    g_clear_error(&error);
    // Closed even after a failed write, since a loader must not be released open.
    const bool closed = gdk_pixbuf_loader_close(loader, &error);
    g_clear_error(&error);
    std::optional<std::string> png;
    // The loader owns this pixbuf, so only the loader is released.
    if (GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
        gchar* buffer = nullptr;
        gsize length = 0;
        if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, nullptr))
            png = std::string(buffer, length);
        g_clear_error(&error);
        g_free(buffer);
    }
    g_object_unref(loader);
    return png;
}

}  // namespace ombrel::platform::gtk
