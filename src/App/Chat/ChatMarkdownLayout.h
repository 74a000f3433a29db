#pragma once

// How an assistant reply's blocks are drawn, as rules a test reads without a window:
// where the streaming caret goes, how the newest characters fade while they are being
// revealed, the list markers and the type sizes. The widget (Views/Chat/
// AssistantMessageView) draws what these say. Pure; any thread.

#include "App/Chat/ChatMarkdown.h"
#include "Platform/RgbaColor.h"
#include "Platform/Url.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace ombrel::chat_markdown_layout {

/// Type sizes, in pixels.
inline constexpr double kBodySize = 14.5;
inline constexpr double kCodeSize = 12.5;
inline constexpr double kTableSize = 13.0;
/// Space between blocks, a heading's space above, a list level's indent, the marker
/// column's width and the gap after it, a code block's or table's padding.
inline constexpr int kBlockSpacing = 6;
inline constexpr int kHeadingTopPadding = 3;
inline constexpr int kListIndentPerLevel = 14;
inline constexpr int kListMarkerWidth = 18;
inline constexpr int kListMarkerGap = 6;
inline constexpr int kBoxPadding = 8;
inline constexpr int kQuotePadding = 11;
inline constexpr int kTableColumnSpacing = 16;
inline constexpr int kTableRowSpacing = 6;
/// The streaming caret (U+258D, left three-eighths block), in the brand colour.
inline constexpr const char* kCaret = "\u258D";
RgbaColor caretColour();
/// The newest characters that fade while being revealed, and the last one's fade.
inline constexpr std::size_t kFadedCharacters = 16;
inline constexpr double kMaxFade = 0.82;

enum class CaretPlacement {
    /// Not streaming: no caret.
    none,
    /// Right after the last block's text (a paragraph or list item), wrapping with it.
    afterLastBlock,
    /// On a line of its own under the blocks (none yet, or the last is another kind).
    ownLine,
};
CaretPlacement caretPlacement(const std::vector<ChatMarkdownBlock>& blocks, bool streaming);

/// Whether block `index` of `count` is drawn faded: the last block, with the caret
/// after it, while the reveal runs.
bool fadesBlock(std::size_t index, std::size_t count, CaretPlacement caret, bool activelyRevealing);

/// The opacities of the last characters of a text of `characterCount` characters (as
/// shown, markup consumed), first faded character first: the first fully opaque, falling
/// linearly to 0.18 at the last; a text of one character is drawn at 0.18.
std::vector<double> fadeOpacities(std::size_t characterCount);

/// A list item's marker: its number and "." (1 without one), or a bullet.
std::string listMarker(const ChatMarkdownBlock& item);

/// A heading's size by level: 19, 17, then 15.5.
double headingSize(int level);

/// The web address a link of a reply opens, when it opens one: http and https only. A
/// link to anything else (a script, a file, data, mail, the program's own pages) is
/// drawn as its text.
std::optional<Url> openableLink(std::string_view destination);

}  // namespace ombrel::chat_markdown_layout
