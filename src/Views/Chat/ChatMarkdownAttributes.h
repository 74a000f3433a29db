#pragma once

// A block's inline Markdown as a label shows it: the text with the markup consumed and
// the Pango attributes of its styles (emphasis, strong text, code spans, links,
// strikethrough), its size and weight, the fade of its newest characters and the
// streaming caret after it. Main thread (Pango values).

#include "Platform/InlineMarkdown.h"

#include <pangomm/attrlist.h>

#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

struct ChatMarkdownTextStyle {
    /// Pixels.
    double size = 14.5;
    bool semibold = false;
    /// The newest characters fade (the reply's last block while it is being revealed).
    bool faded = false;
    /// The streaming caret follows the text.
    bool caret = false;
};

struct ChatMarkdownStyledText {
    std::string text;
    /// `text` as label markup: escaped, each link an "a" element (the label opens links).
    std::string markup;
    Pango::AttrList attributes;
    /// The links, by byte range of `text`.
    std::vector<inline_markdown::Span> links;
};

/// The label text and attributes of `markdown` in `style`.
ChatMarkdownStyledText styledChatMarkdown(std::string_view markdown, const ChatMarkdownTextStyle& style);

/// A colour component (0 to 1) as Pango's 16-bit one.
guint16 pangoColourComponent(double component);

}  // namespace ombrel
