/*
 * Turns a reply's blocks and its streaming state into drawing decisions. The caret's place is
 * settled first, and the fade takes it as input, so only a last block that the caret directly
 * follows can fade.
 */
#include "App/Chat/ChatMarkdownLayout.h"

#include "App/BrowserWindowModel.h"

#include <algorithm>

namespace ombrel::chat_markdown_layout {

using Kind = ChatMarkdownBlock::Kind;

RgbaColor caretColour() { return app::BrowserWindowModel::ombrelBrand; }

CaretPlacement caretPlacement(const std::vector<ChatMarkdownBlock>& blocks, bool streaming) {
    if (!streaming) return CaretPlacement::none;
    if (!blocks.empty() && (blocks.back().kind == Kind::paragraph || blocks.back().kind == Kind::listItem))
        return CaretPlacement::afterLastBlock;
    return CaretPlacement::ownLine;
}

bool fadesBlock(std::size_t index, std::size_t count, CaretPlacement caret, bool activelyRevealing) {
    return activelyRevealing && caret == CaretPlacement::afterLastBlock && index + 1 == count;
}

std::vector<double> fadeOpacities(std::size_t characterCount) {
    if (characterCount < 1) return {};
    // Handled apart because the division below would be by n - 1 = 0.
    if (characterCount == 1) return {1.0 - kMaxFade};
    const std::size_t n = std::min(characterCount, kFadedCharacters);
    std::vector<double> opacities;
    opacities.reserve(n);
    // With 16 characters or more, k runs from 0 (1.0) to 15 (0.18); with two, the values are 1.0
    // and 0.18.
    for (std::size_t k = 0; k < n; ++k)
        opacities.push_back(1.0 - static_cast<double>(k) / static_cast<double>(n - 1) * kMaxFade);
    return opacities;
}

std::string listMarker(const ChatMarkdownBlock& item) {
    if (!item.ordered) return "\u2022";
    // The number is absent when it was written in digits other than ASCII.
    return std::to_string(item.index.value_or(1)) + ".";
}

double headingSize(int level) {
    if (level == 1) return 19.0;
    if (level == 2) return 17.0;
    return 15.5;
}

std::optional<Url> openableLink(std::string_view destination) {
    auto url = Url::parse(std::string(destination));
    // The parse result is tested first, since the other tests read through it.
    if (!url || !url->isHttpOrHttps() || !url->host() || url->host()->empty()) return std::nullopt;
    return url;
}

}  // namespace ombrel::chat_markdown_layout
