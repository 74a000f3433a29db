#pragma once

// Inline Markdown (emphasis, strong text, code spans, links, strikethrough) read with
// cmark-gfm into plain text and the styled spans over it. Only inline syntax is read:
// what would start a block (a heading's "#", a list marker, a quote's ">", an HTML
// block) stays as written, as do line breaks and runs of spaces; raw HTML shows as its
// text and an image as its description (nothing is fetched). Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::inline_markdown {

struct Span {
    enum class Style { emphasis, strong, code, link, strikethrough };
    Style style = Style::emphasis;
    /// Byte offsets into the plain text, start included, end not.
    std::size_t start = 0;
    std::size_t end = 0;
    /// A link's destination as written (not checked: the caller decides what opens).
    std::string destination;
    bool operator==(const Span&) const = default;
};

struct Rendered {
    /// The text as shown, the markup consumed.
    std::string text;
    /// In the order their starts come; nested spans overlap.
    std::vector<Span> spans;
};

/// The inline reading of `markdown`; its own text, unstyled, if the reader fails.
Rendered render(std::string_view markdown);

}  // namespace ombrel::inline_markdown
