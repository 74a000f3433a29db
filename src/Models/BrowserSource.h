#pragma once

#include "Platform/RawValueEnum.h"

#include <string_view>

namespace ombrel {

/// Where imported links come from: another browser, or the current map taken as a
/// source (which has no browser files). The order is the order detection walks them in.
/// Chrome, Chromium and Brave keep their data alike, each in a folder of its own.
enum class BrowserSource { safari, chrome, chromium, brave, firefox, existingMap };

inline constexpr auto kBrowserSources =
    rawValuesInOrder<BrowserSource>("safari", "chrome", "chromium", "brave", "firefox", "existingMap");

inline constexpr RawValueOf<kBrowserSources> browserSourceRaw{};
inline constexpr CaseFromRaw<kBrowserSources> browserSourceFromRaw{};
/// Chrome, Chromium and Brave, whose open tabs are not read.
inline constexpr bool isChromium(BrowserSource v) {
    return v == BrowserSource::chrome || v == BrowserSource::chromium || v == BrowserSource::brave;
}

/// The name a card of the import wizard shows.
inline constexpr std::string_view browserSourceDisplayName(BrowserSource v) {
    switch (v) {
        case BrowserSource::safari: return "Safari";
        case BrowserSource::chrome: return "Chrome";
        case BrowserSource::chromium: return "Chromium";
        case BrowserSource::brave: return "Brave";
        case BrowserSource::firefox: return "Firefox";
        case BrowserSource::existingMap: return "This Map";
    }
    return "";
}

}  // namespace ombrel
