#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::image_dimensions {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

/// The pixel size a PNG, GIF, JPEG or WebP file declares in its header, read without
/// decoding the picture; none for another format or a header cut short.
std::optional<PixelSize> read(std::string_view bytes);

/// The media type of a PNG, GIF, JPEG or WebP file by its signature ("image/png", …);
/// none for another format.
std::optional<std::string> mimeType(std::string_view bytes);

}  // namespace ombrel::image_dimensions
