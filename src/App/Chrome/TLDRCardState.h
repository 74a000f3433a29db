#pragma once

#include <optional>
#include <string>

namespace ombrel::chrome {

/// What the TL;DR card's content area shows.
enum class TLDRContent { progress, none, setup, summary };

/// The TL;DR card as it must be drawn for its inputs.
struct TLDRCardLook {
    TLDRContent content = TLDRContent::none;
    /// The summary text, or the setup message (the text after the marker line).
    std::string text;
    bool copyEnabled = false;
    bool refreshEnabled = false;
    bool decreaseEnabled = false;
    bool increaseEnabled = false;
    bool operator==(const TLDRCardLook&) const = default;
};

namespace tldr_card {

inline constexpr double kMinFontSize = 13;
inline constexpr double kMaxFontSize = 28;
inline constexpr double kDefaultFontSize = 18;
/// The user default holding the summary's text size.
inline constexpr const char* kFontSizeKey = "tldrSummaryFontSize";
inline constexpr double kCopiedSeconds = 1.5;

/// The card for a summary (one starting with the setup marker, `kSetupMarker`, shows the
/// setup message after it).
TLDRCardLook look(const std::optional<std::string>& summary, bool isLoading, double fontSize);
/// One step smaller or larger; a size already at (or past) the limit stays.
double decreased(double fontSize);
double increased(double fontSize);

}  // namespace tldr_card

}  // namespace ombrel::chrome
