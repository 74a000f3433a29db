/*
 * Derives the whole look of the card from the summary, the loading flag and the text size, with no
 * state of its own, so equal inputs give equal looks.
 */
#include "App/Chrome/TLDRCardState.h"

#include "ViewModels/Upkeep/TLDRSetupMarker.h"

#include <string_view>

namespace ombrel::chrome::tldr_card {

TLDRCardLook look(const std::optional<std::string>& summary, bool isLoading, double fontSize) {
    TLDRCardLook look;
    look.copyEnabled = !isLoading && summary.has_value();
    look.refreshEnabled = !isLoading;
    look.decreaseEnabled = fontSize > kMinFontSize;
    look.increaseEnabled = fontSize < kMaxFontSize;
    // Loading comes first: a summary already present is left out and the text stays empty.
    if (isLoading) {
        look.content = TLDRContent::progress;
    } else if (!summary) {
        look.content = TLDRContent::none;
    } else if (std::string_view(*summary).substr(0, std::string_view(kSetupMarker).size()) == kSetupMarker) {
        look.content = TLDRContent::setup;
        // A summary that is just the marker gives an empty message, as substr accepts a start
        // equal to the length.
        look.text = summary->substr(std::string_view(kSetupMarker).size());
    } else {
        look.content = TLDRContent::summary;
        look.text = *summary;
    }
    return look;
}

// 14 becomes 13, and 13 stays 13.
double decreased(double fontSize) { return fontSize > kMinFontSize ? fontSize - 1 : fontSize; }

double increased(double fontSize) { return fontSize < kMaxFontSize ? fontSize + 1 : fontSize; }

}  // namespace ombrel::chrome::tldr_card
