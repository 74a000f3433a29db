/*
 * Keeps one process-wide std::function, empty until assigned through the returned reference.
 */
#include "Platform/SvgRasterizer.h"

namespace ombrel::platform {

SvgRasterizer& svgRasterizer() {
    static SvgRasterizer rasterizer;
    return rasterizer;
}

}  // namespace ombrel::platform
