/*
 * Checks that the reader takes a picture's pixel size from its leading header bytes alone. Small
 * builders assemble JPEG and WebP headers with no image data behind them, and one table runs
 * these, a PNG, a GIF and several unusable inputs through the reader, which must answer nullopt
 * for the unusable ones.
 */
#include "Services/ImageDimensions.h"

#include "Support/ImageHeaders.h"

#include <gtest/gtest.h>

#include <string>

using namespace ombrel;
using image_dimensions::PixelSize;

namespace {

using test::bytes;
using test::pngHeader;

/// A JPEG's start: the image marker, a JFIF segment, then a baseline frame header.
std::string jpegHeader(int width, int height) {
    // These 20 bytes are the two-byte image marker and one whole segment, whose length of 16
    // leaves out its own marker. The table cuts the string at offset 20 and relies on this.
    return bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}) +
           bytes({0xFF, 0xC0, 0, 17, 8, (height >> 8) & 0xFF, height & 0xFF, (width >> 8) & 0xFF, width & 0xFF, 3, 1,
                  0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
}

std::string webpExtendedHeader(int width, int height) {
    // Both WebP forms store each side less one. Here a side takes three bytes, low byte first: 300
    // becomes 299, written 2B 01 00.
    const int w = width - 1, h = height - 1;
    return std::string("RIFF") + bytes({0, 0, 0, 0}) + "WEBPVP8X" + bytes({10, 0, 0, 0, 0, 0, 0, 0}) +
           bytes({w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF});
}

std::string webpLosslessHeader(int width, int height) {
    // Two 14-bit fields share one word, width in the low bits: 16 by 16 gives 15 | 15 << 14 =
    // 0x3C00F, written 0F C0 03 00.
    const unsigned bits = static_cast<unsigned>(width - 1) | static_cast<unsigned>(height - 1) << 14;
    return std::string("RIFF") + bytes({0, 0, 0, 0}) + "WEBPVP8L" + bytes({5, 0, 0, 0, 0x2F}) +
           bytes({static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                  static_cast<int>((bits >> 16) & 0xFF), static_cast<int>((bits >> 24) & 0xFF)});
}

}  // namespace

TEST(ImageDimensions, ReadsTheSizeEachFormatDeclaresAndNothingElse) {
    struct Case {
        const char* name;
        std::string data;
        std::optional<PixelSize> expected;
    };
    const std::string png = pngHeader(1200, 630);
    const std::string jpeg = jpegHeader(640, 360);
    // GIF sides are low byte first, so 0x90 0x01 is 400. The JPEG cut at 22 keeps only the two
    // marker bytes of its frame header.
    const Case cases[] = {
        {"png", png, PixelSize{1200, 630}},
        {"gif", std::string("GIF89a") + bytes({0x90, 0x01, 0xC8, 0x00}), PixelSize{400, 200}},
        {"jpeg", jpeg, PixelSize{640, 360}},
        {"jpeg with fill bytes before the frame", jpeg.substr(0, 20) + bytes({0xFF}) + jpeg.substr(20),
         PixelSize{640, 360}},
        {"webp extended", webpExtendedHeader(300, 150), PixelSize{300, 150}},
        {"webp lossless", webpLosslessHeader(16, 16), PixelSize{16, 16}},
        {"png cut short", png.substr(0, 20), std::nullopt},
        {"jpeg cut before its frame", jpeg.substr(0, 22), std::nullopt},
        {"png of zero width", pngHeader(0, 10), std::nullopt},
        {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='500' height='500'/>", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(image_dimensions::read(c.data), c.expected) << c.name;
}
