/*
 * Computes where each pixel of a distorted box is sampled from, and resamples an image
 * accordingly. bulge() and flagBend() map a drawn point back to its source point, so their offsets
 * run opposite to the visible movement; remap() applies any such mapping to every pixel.
 */
#include "App/Nodes/NodeDistortion.h"

#include <algorithm>
#include <cmath>

namespace ombrel::NodeDistortion {

namespace {

/// How strongly the middle of a packed-up box swells: the middle is drawn 1 / (1 − k)
/// times larger at full strength.
constexpr double kSwell = 0.3;
/// max over ρ of ρ (1 − ρ²)², reached at ρ = 1/√5.
const double kPeak = (1 / std::sqrt(5.0)) * (16.0 / 25.0);

double clampAbs(double v, double bound) { return std::clamp(v, -bound, bound); }

}  // namespace

// With a 100 by 100 box, a middle centre and full strength, the point (75, 50) has r2 = 0.25 and a
// falloff of 0.5625, so it samples x ≈ 70.8, about 4.2 nearer the middle, if maxOffset allows
// that. The falloff reaches 0 at the rim, so the swelling meets the unmoved area without a step.
// The negated comparisons also return p for NaN input.
Point bulge(Point p, Size size, Point centre, double strength, double maxOffset) {
    if (!(strength > 0) || !(maxOffset > 0) || !(size.width > 0) || !(size.height > 0)) return p;
    const double k = kSwell * std::min(strength, 1.0);
    const double cx = centre.x * size.width, cy = centre.y * size.height;
    const double dx = p.x - cx, dy = p.y - cy;
    const double nx = dx / (size.width / 2), ny = dy / (size.height / 2);
    const double r2 = nx * nx + ny * ny;
    if (!(r2 < 1)) return p;
    const double falloff = (1 - r2) * (1 - r2);
    // Sampled nearer the middle than drawn: the middle swells.
    return {p.x - clampAbs(dx * k * falloff, maxOffset), p.y - clampAbs(dy * k * falloff, maxOffset)};
}

double bulgeReach(Size size, double strength) {
    if (!(strength > 0)) return 0;
    // The longer half side gives the larger offset: 100 points at full strength reach 50 * 0.3 *
    // 0.286, about 4.3.
    return std::max(size.width, size.height) / 2 * kSwell * std::min(strength, 1.0) * kPeak;
}

Point flagBend(Point p, Size size, double amplitude, double cycles, double phase) {
    if (amplitude == 0 || !std::isfinite(amplitude)) return p;
    const double u = p.x / std::max(size.width, 1.0);
    // The outline is bent down by the wave at this x; the content follows it.
    return {p.x, p.y - amplitude * std::sin(2 * M_PI * u * cycles + phase)};
}

void remap(const std::uint8_t* in, std::uint8_t* out, int width, int height, int stride, double pixelScale,
           const SourceOf& sourceOf) {
    if (width <= 0 || height <= 0 || !(pixelScale > 0)) return;
    auto texel = [&](int x, int y, int c) -> double {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return in[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4 + c];
    };
    // Whole-pixel positions stay exact, so an unmoved pixel keeps its bytes.
    auto split = [](double v, int& whole, double& frac) {
        // Rounding in the scale and its inverse can leave 2.9999999999 where 3 is meant; snapping
        // it gives weight 1 to a single pixel.
        double f = std::floor(v);
        double r = v - f;
        if (r < 1e-7) r = 0;
        else if (r > 1 - 1e-7) f += 1, r = 0;
        whole = static_cast<int>(f);
        frac = r;
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const Point at{(x + 0.5) / pixelScale, (y + 0.5) / pixelScale};
            const Point from = sourceOf(at);
            std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;
            const double sx = from.x * pixelScale - 0.5, sy = from.y * pixelScale - 0.5;
            // In this range no source pixel would contribute. The finite test must also come
            // before split(), since converting NaN or infinity to int is undefined.
            if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= -1 || sy <= -1 || sx >= width || sy >= height) {
                px[0] = px[1] = px[2] = px[3] = 0;
                continue;
            }
            int x0 = 0, y0 = 0;
            double fx = 0, fy = 0;
            split(sx, x0, fx);
            split(sy, y0, fy);
            for (int c = 0; c < 4; ++c) {
                // Neighbours outside the image count as clear, so edges fade out instead of
                // repeating the border pixel.
                double v = texel(x0, y0, c) * (1 - fx) * (1 - fy);
                if (fx > 0) v += texel(x0 + 1, y0, c) * fx * (1 - fy);
                if (fy > 0) v += texel(x0, y0 + 1, c) * (1 - fx) * fy;
                if (fx > 0 && fy > 0) v += texel(x0 + 1, y0 + 1, c) * fx * fy;
                px[c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
}

}  // namespace ombrel::NodeDistortion
