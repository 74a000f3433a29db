/*
 * Converts colours between hexadecimal text and channels from 0 to 1. Reading trims the text,
 * scans it into one integer and lets the character count decide how the bits are split.
 */
#include "Platform/RgbaColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Platform/UnicodeText.h"

namespace ombrel {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads hexadecimal digits from the start ("0x" prefix allowed, as a string scanner
// reads them); stops at the first other character. No digits leaves the value 0; too
// many digits saturate.
std::uint64_t scanHex(std::string_view text) {
    std::size_t pos = 0;
    // The prefix is skipped only when a digit follows; "0xg" is read as a plain 0.
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigit(text[2]) >= 0) pos = 2;
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int d = hexDigit(text[pos]);
        if (d < 0) break;
        // Another shift would push out the top four bits, so the value saturates here.
        if (value > (UINT64_MAX >> 4)) return UINT64_MAX;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return value;
}

}  // namespace

RgbaColor RgbaColor::fromHex(std::string_view text) {
    const std::string trimmed = unicode::trimNonAlphanumerics(text);
    const std::uint64_t value = scanHex(trimmed);
    std::uint64_t a = 255, r = 0, g = 0, b = 0;
    // Counts all characters left after trimming, not just digits: "12z" has length 3 and value
    // 0x12, giving channels 0, 17 and 34.
    switch (unicode::characterCount(trimmed)) {
        case 3:
            // Times 17 doubles a hex digit: 0x8 becomes 136, which is 0x88.
            r = (value >> 8) * 17;
            g = ((value >> 4) & 0xF) * 17;
            b = (value & 0xF) * 17;
            break;
        case 6:
            r = value >> 16;
            g = (value >> 8) & 0xFF;
            b = value & 0xFF;
            break;
        case 8:
            a = (value >> 24) & 0xFF;
            r = (value >> 16) & 0xFF;
            g = (value >> 8) & 0xFF;
            b = value & 0xFF;
            break;
        default:
            break;
    }
    return RgbaColor{static_cast<double>(r) / 255.0, static_cast<double>(g) / 255.0, static_cast<double>(b) / 255.0,
                     static_cast<double>(a) / 255.0};
}

std::string RgbaColor::toHex() const {
    // NaN and infinities become 0. 0.5 gives 127.5, rounded to 128, so "80".
    auto byte = [](double v) { return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)) : 0; };
    // Exactly "#", six digits and the closing zero; the clamp above keeps each channel to two
    // digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(red), byte(green), byte(blue));
    return text;
}

}  // namespace ombrel
