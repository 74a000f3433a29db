#include "PlatformGtk/GtkWebViewImage.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::platform::gtk {

GtkWebViewImage::GtkWebViewImage(GdkTexture* texture) : texture_(texture) {}
GtkWebViewImage::~GtkWebViewImage() { g_object_unref(texture_); }
int GtkWebViewImage::width() const { return gdk_texture_get_width(texture_); }
int GtkWebViewImage::height() const { return gdk_texture_get_height(texture_); }

std::string GtkWebViewImage::pngData() const {
    GBytes* bytes = gdk_texture_save_to_png_bytes(texture_);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

namespace {

/// B, G, R, A bytes (premultiplied; pages are opaque) to a JPEG file's bytes.
std::optional<std::string> encodeJpeg(const guchar* pixels, int w, int h, gsize stride, int quality) {
    std::vector<guchar> rgb(static_cast<std::size_t>(w) * 3 * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const guchar* from = pixels + static_cast<std::size_t>(y) * stride;
        guchar* to = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3;
        for (int x = 0; x < w; ++x, from += 4, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    GdkPixbuf* image =
        gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, w, h, w * 3, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    const std::string qualityText = std::to_string(quality);
    const gboolean saved =
        gdk_pixbuf_save_to_buffer(image, &buffer, &size, "jpeg", nullptr, "quality", qualityText.c_str(), nullptr);
    g_object_unref(image);
    if (!saved) return std::nullopt;
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

}  // namespace

WebViewImage::JpegEncoder GtkWebViewImage::jpegEncoder(int quality) const {
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) return {};
    const int q = std::clamp(quality, 1, 100);
    const gsize stride = static_cast<gsize>(w) * 4;
    if (GDK_IS_MEMORY_TEXTURE(texture_)) {
        // Pixels in memory (the software renderer's snapshots): an immutable texture
        // whose copy the encoder makes on its own thread, sparing the main thread a
        // page-sized copy per snapshot. The last reference is let go on the main
        // thread, where the toolkit keeps whatever it hung on the texture.
        std::shared_ptr<GdkTexture> texture(GDK_TEXTURE(g_object_ref(texture_)), [](GdkTexture* t) {
            g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE,
                [](gpointer data) {
                    g_object_unref(data);
                    return G_SOURCE_REMOVE;
                },
                t, nullptr);
        });
        return [texture, w, h, stride, q]() -> std::optional<std::string> {
            std::vector<guchar> pixels(stride * static_cast<gsize>(h));
            gdk_texture_download(texture.get(), pixels.data(), stride);
            return encodeJpeg(pixels.data(), w, h, stride, q);
        };
    }
    // Read on the calling (main) thread: the texture may live on the GPU. What the
    // encoder takes away is plain memory, in GDK's default layout (B, G, R, A bytes,
    // premultiplied; pages are opaque).
    auto pixels = std::make_shared<std::vector<guchar>>(stride * static_cast<gsize>(h));
    gdk_texture_download(texture_, pixels->data(), stride);
    return [pixels, w, h, stride, q]() -> std::optional<std::string> {
        return encodeJpeg(pixels->data(), w, h, stride, q);
    };
}

WebViewImage::PngEncoder GtkWebViewImage::pngEncoder() const {
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) return {};
    // The pixels are read here (the texture may live on the GPU); the encoder makes a
    // texture of plain memory of its own on its thread and writes the file from it.
    const gsize stride = static_cast<gsize>(w) * 4;
    auto pixels = std::make_shared<std::vector<guchar>>(stride * static_cast<gsize>(h));
    gdk_texture_download(texture_, pixels->data(), stride);
    return [pixels, w, h, stride]() -> std::optional<std::string> {
        GBytes* bytes = g_bytes_new(pixels->data(), pixels->size());
        GdkTexture* copy = gdk_memory_texture_new(w, h, GDK_MEMORY_DEFAULT, bytes, stride);
        g_bytes_unref(bytes);
        GBytes* png = gdk_texture_save_to_png_bytes(copy);
        g_object_unref(copy);
        if (!png) return std::nullopt;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
        std::optional<std::string> out;
        if (data && size > 0) out.emplace(data, size);
        g_bytes_unref(png);
        return out;
    };
}

}  // namespace ombrel::platform::gtk
