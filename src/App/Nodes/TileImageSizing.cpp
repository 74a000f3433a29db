/*
 * Works out the pixel size tile images need and how far a picture can shrink while still covering
 * it.
 */
#include <algorithm>
#include <cmath>

#include "App/Nodes/TileImageCache.h"

namespace ombrel::TileImageSizing {

PixelSize targetPixelSize(std::optional<double> largestScreenScale) {
    double f = 4;
    if (largestScreenScale && std::isfinite(*largestScreenScale) && *largestScreenScale > 0)
        f = 2 * std::min(*largestScreenScale, 8.0);
    return {static_cast<int>(140 * f), static_cast<int>(110 * f)};
}

std::optional<PixelSize> reducedSize(PixelSize source, PixelSize target) {
    if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return std::nullopt;
    // The larger ratio makes both sides cover: 1120 × 1000 for a 560 × 440 target gives 0.5, so
    // 560 × 500.
    const double s = std::max(static_cast<double>(target.width) / source.width,
                              static_cast<double>(target.height) / source.height);
    if (s >= 1) return std::nullopt;
    return PixelSize{std::max(static_cast<int>(s * source.width), 1), std::max(static_cast<int>(s * source.height), 1)};
}

}  // namespace ombrel::TileImageSizing
