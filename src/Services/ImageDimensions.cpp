/*
 * Tells an image's format from its first bytes, then takes the pixel size from the place that
 * format keeps it. formatOf is the gate for both public functions: its length checks are what let
 * the later fixed-offset reads stay inside the buffer.
 */
#include "Services/ImageDimensions.h"

#include <cstdint>

namespace ombrel::image_dimensions {

namespace {

// Going through unsigned char stops a byte such as 0xFF from sign-extending to 0xFFFFFFFF. There
// is no bounds check, so callers test the length first.
std::uint32_t byteAt(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t bigEndian16(std::string_view b, std::size_t i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }
std::uint32_t littleEndian16(std::string_view b, std::size_t i) { return byteAt(b, i) | byteAt(b, i + 1) << 8; }
std::uint32_t bigEndian32(std::string_view b, std::size_t i) { return bigEndian16(b, i) << 16 | bigEndian16(b, i + 2); }
std::uint32_t littleEndian24(std::string_view b, std::size_t i) { return littleEndian16(b, i) | byteAt(b, i + 2) << 16; }

// Zero counts as no size, and the limit of 2^30 makes the casts to int lossless.
std::optional<PixelSize> sized(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > 1u << 30 || height > 1u << 30) return std::nullopt;
    return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

// Walks the segments after the two-byte start marker until a frame header turns up. The loop bound
// covers the furthest read, the width's low byte at at + 8.
std::optional<PixelSize> jpeg(std::string_view b) {
    std::size_t at = 2;
    while (at + 9 < b.size()) {
        if (byteAt(b, at) != 0xFF) return std::nullopt;
        const std::uint32_t marker = byteAt(b, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone with no length field, so only their two bytes are skipped.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const std::uint32_t length = bigEndian16(b, at + 2);
        if (length < 2) return std::nullopt;
        // Start-of-frame markers (all but DHT, JPG and DAC) carry the size.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return sized(bigEndian16(b, at + 7), bigEndian16(b, at + 5));
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<PixelSize> webp(std::string_view b) {
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8 " && b.size() >= 30) return sized(littleEndian16(b, 26) & 0x3FFF, littleEndian16(b, 28) & 0x3FFF);
    if (chunk == "VP8L" && b.size() >= 25 && byteAt(b, 20) == 0x2F) {
        // Two 14-bit fields, each stored minus one: 0x95C31F holds 799 and 599, giving 800 by 600.
        const std::uint32_t bits = byteAt(b, 21) | byteAt(b, 22) << 8 | byteAt(b, 23) << 16 | byteAt(b, 24) << 24;
        return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8X") {
        if (b.size() < 30) return std::nullopt;
        return sized(littleEndian24(b, 24) + 1, littleEndian24(b, 27) + 1);
    }
    return std::nullopt;
}

enum class ImageFormat { png, gif, jpeg, webp };

std::optional<ImageFormat> formatOf(std::string_view b) {
    if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) && b.substr(12, 4) == "IHDR")
        return ImageFormat::png;
    if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return ImageFormat::gif;
    if (b.size() >= 4 && byteAt(b, 0) == 0xFF && byteAt(b, 1) == 0xD8) return ImageFormat::jpeg;
    if (b.size() >= 16 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return ImageFormat::webp;
    return std::nullopt;
}

}  // namespace

std::optional<PixelSize> read(std::string_view b) {
    const auto format = formatOf(b);
    if (!format) return std::nullopt;
    switch (*format) {
        case ImageFormat::png: return sized(bigEndian32(b, 16), bigEndian32(b, 20));
        case ImageFormat::gif: return sized(littleEndian16(b, 6), littleEndian16(b, 8));
        case ImageFormat::jpeg: return jpeg(b);
        case ImageFormat::webp: return webp(b);
    }
    return std::nullopt;
}

// Needs only the signature, so a JPEG cut off before its frame header still gets a type here while
// read gives none.
std::optional<std::string> mimeType(std::string_view b) {
    const auto format = formatOf(b);
    if (!format) return std::nullopt;
    switch (*format) {
        case ImageFormat::png: return "image/png";
        case ImageFormat::gif: return "image/gif";
        case ImageFormat::jpeg: return "image/jpeg";
        case ImageFormat::webp: return "image/webp";
    }
    return std::nullopt;
}

}  // namespace ombrel::image_dimensions
