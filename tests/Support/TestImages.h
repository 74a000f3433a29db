#pragma once

// Pictures for tests that serve or show images: real PNG bytes made with cairo, and
// their data URLs.

#include <cairo.h>
#include <glib.h>

#include <cstdint>
#include <string>

namespace ombrel::test {

/// A real PNG of `width` × `height`, filled with noise so its size grows with its area,
/// or with one colour (`rgb`, as 0xRRGGBB), small whatever its size.
inline std::string pngBytes(int width, int height, bool noise = true, std::uint32_t rgb = 0x808080) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint32_t seed = static_cast<std::uint32_t>(width * 7919 + height);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) row[x] = noise ? ((seed = seed * 1103515245u + 12345u) >> 8) : rgb;
    }
    cairo_surface_mark_dirty(surface);
    std::string bytes;
    cairo_surface_write_to_png_stream(
        surface,
        +[](void* closure, const unsigned char* chunk, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(chunk), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

/// `bytes` as a base64 data URL of type `mimeType`.
inline std::string dataURL(const std::string& bytes, const std::string& mimeType = "image/png") {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string url = "data:" + mimeType + ";base64," + encoded;
    g_free(encoded);
    return url;
}

}  // namespace ombrel::test
