/*
 * Turns the emblem and font data compiled into the program into strings ready to be put in a page.
 * Each string is built on the first call and kept in a function-local static, so later calls cost
 * nothing and the returned references stay valid while the program runs.
 */
#include "Services/TopicSummary/BrandAssets.h"

#include "Platform/Crypto.h"

namespace ombrel::BrandAssets {

namespace {

const char* const kEmblemSVG =
#include "data/brand/OmbrelEmblem.svg.inc"
    ;

const char* const kBrandFontWOFF2Base64 =
#include "data/brand/BrandFont.woff2.b64.inc"
    ;

}  // namespace

const std::string& emblemSVG() {
    static const std::string svg(kEmblemSVG);
    return svg;
}

const std::string& emblemDataURL() {
    static const std::string url = "data:image/svg+xml;base64," + crypto::encodeBase64(emblemSVG());
    return url;
}

const std::string& brandFontFace() {
    static const std::string rule = std::string("@font-face { font-family: '") + kBrandFontFamily +
                                    "'; src: url(data:font/woff2;base64," + kBrandFontWOFF2Base64 +
                                    ") format('woff2'); font-weight: 400; font-style: normal; }";
    return rule;
}

}  // namespace ombrel::BrandAssets
