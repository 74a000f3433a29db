/*
 * Holds a GDK texture and gives its size and PNG encoding; it takes over the caller's reference
 * and drops it on destruction.
 */
#include "Platform/Gtk/GtkWebViewImage.h"

#include <gdk/gdk.h>

namespace ombrel::platform::gtk {

GtkWebViewImage::GtkWebViewImage(GdkTexture* texture) : texture_(texture) {}
GtkWebViewImage::~GtkWebViewImage() { g_object_unref(texture_); }
int GtkWebViewImage::width() const { return gdk_texture_get_width(texture_); }
int GtkWebViewImage::height() const { return gdk_texture_get_height(texture_); }

std::string GtkWebViewImage::pngData() const {
    GBytes* bytes = gdk_texture_save_to_png_bytes(texture_);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Built with an explicit length, because PNG data contains zero bytes.
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

}  // namespace ombrel::platform::gtk
