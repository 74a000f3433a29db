/*
 * Checks inline_markdown::render, which returns plain text plus spans holding a start, an end and
 * a style. The marked helper folds both into one bracketed string, so a table row can compare
 * text, styles, link destinations and nesting in a single equality. A second test feeds malformed
 * and deeply nested input and checks only that the text survives.
 */
#include "Platform/InlineMarkdown.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrel;
using InlineStyle = inline_markdown::Span::Style;

namespace {

/// The rendered text with each span written around what it covers: [e:..], [s:..],
/// [c:..], [l(dest):..], [x:..].
std::string marked(const inline_markdown::Rendered& rendered) {
    std::vector<std::pair<std::size_t, std::string>> marks;
    for (const auto& span : rendered.spans) {
        std::string open = "[";
        switch (span.style) {
            case InlineStyle::emphasis: open += "e"; break;
            case InlineStyle::strong: open += "s"; break;
            case InlineStyle::code: open += "c"; break;
            case InlineStyle::link: open += "l(" + span.destination + ")"; break;
            case InlineStyle::strikethrough: open += "x"; break;
        }
        // Doubled offsets put a close (even) ahead of an open (odd) at the same place: a span over
        // 0 to 4 gets keys 1 and 8, and one starting at 4 gets 9. An empty span would therefore
        // show its "]" first.
        marks.emplace_back(span.start * 2 + 1, open + ":");
        marks.emplace_back(span.end * 2, "]");
    }
    // Stability keeps spans with the same start in the order render listed them, which
    // "[e:[s:both]]" relies on.
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    std::size_t next = 0;
    // Runs one step past the last byte so that spans ending with the text still get their "]".
    for (std::size_t i = 0; i <= rendered.text.size(); ++i) {
        while (next < marks.size() && marks[next].first <= i * 2 + 1) out += marks[next++].second;
        if (i < rendered.text.size()) out += rendered.text[i];
    }
    return out;
}

}  // namespace

TEST(InlineMarkdown, ReadsInlineMarkupAndLeavesBlockSyntaxAsWritten) {
    const struct {
        std::string markdown;
        std::string shown;
    } cases[] = {
        {"plain", "plain"},
        {"**bold** and *it* and _it_", "[s:bold] and [e:it] and [e:it]"},
        {"a `co*de*` b", "a [c:co*de*] b"},
        {"see [the map](https://example.org/a?b=1) now", "see [l(https://example.org/a?b=1):the map] now"},
        {"~~gone~~ here", "[x:gone] here"},
        {"***both***", "[e:[s:both]]"},
        {"<https://example.org>", "[l(https://example.org):https://example.org]"},
        // block syntax stays text
        {"# not a heading", "# not a heading"},
        {"- not a list", "- not a list"},
        {"1. not a list", "1. not a list"},
        {"> not a quote", "> not a quote"},
        {"<div>raw</div>", "<div>raw</div>"},
        {"a <b>raw</b> c", "a <b>raw</b> c"},
        {"[ref]: https://example.org", "[ref]: https://example.org"},
        {"* not a bullet", "* not a bullet"},
        // white space as written
        {"two  spaces", "two  spaces"},
        {"line\nbreak", "line\nbreak"},
        // images show their description only
        {"![a cat](https://example.org/cat.png)", "a cat"},
        {"5 * 3 * 2", "5 * 3 * 2"},
        {"&amp; &lt;", "& <"},
    };
    for (const auto& c : cases) EXPECT_EQ(marked(inline_markdown::render(c.markdown)), c.shown) << c.markdown;
}

TEST(InlineMarkdown, InvalidUtf8AndHugeInputStayBounded) {
    // The space after \xfe also ends the hex escape, which would otherwise swallow the "b".
    const auto broken = inline_markdown::render("bad \xff\xfe bytes **x**");
    EXPECT_NE(broken.text.find("bytes"), std::string::npos);
    std::string deep(20000, '[');
    deep += "x";
    const auto nested = inline_markdown::render(deep + std::string(20000, ']'));
    // The input leaves 40001 bytes if nothing is dropped: 20000 brackets each side and the "x".
    EXPECT_GE(nested.text.size(), 40000u) << "brackets that make no link stay as text";
}
