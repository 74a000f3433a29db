/*
 * Renders Markdown as plain text plus a list of styled ranges, keeping to inline styling. `render`
 * passes the source through `inlineOnly`, which asks `blockStartEscape` for each line where a
 * backslash belongs, then has cmark-gfm parse the result and walks the tree by enter and exit
 * events. Text is appended as it is met, and spans record byte offsets into that output, not into
 * the source. When the parser, document or iterator cannot be had, the source comes back unstyled.
 */
#include "Platform/InlineMarkdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <optional>

namespace ombrel::inline_markdown {

namespace {

// The end counts as a space because a bare marker, such as "-" alone on a line, starts a block
// too.
bool isSpaceOrEnd(std::string_view line, std::size_t at) {
    return at >= line.size() || line[at] == ' ' || line[at] == '\t';
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// "<scheme:": an autolink, which stays a link.
bool startsAutolink(std::string_view line, std::size_t at) {
    std::size_t i = at + 1;
    if (i >= line.size() || !isAsciiLetter(line[i])) return false;
    while (i < line.size() && i - at <= 33 &&
           (isAsciiLetter(line[i]) || (line[i] >= '0' && line[i] <= '9') || line[i] == '+' || line[i] == '.' ||
            line[i] == '-'))
        ++i;
    return i < line.size() && line[i] == ':' && i - at >= 3;
}

/// Where a backslash goes so that the line starts no block, if anywhere: the line as
/// inline text only (a list marker, a heading, a quote, a rule, an HTML block or a link
/// definition stay as written).
std::optional<std::size_t> blockStartEscape(std::string_view line) {
    // Markdown lets a block marker be indented by up to three spaces.
    std::size_t at = 0;
    while (at < line.size() && at < 3 && line[at] == ' ') ++at;
    if (at >= line.size()) return std::nullopt;
    const char c = line[at];
    switch (c) {
        case '>':
            return at;
        case '#':
            // "# Title" is escaped while "#tag" is left alone. "##tag" is escaped without need,
            // which does no harm: the parser drops a backslash before punctuation. The end test
            // comes first and guards the index after it.
            return isSpaceOrEnd(line, at + 1) || line[at + 1] == '#' ? std::optional(at) : std::nullopt;
        case '-':
        case '=':
            // A row of "-" or "=" under a line of text would turn that text into a heading.
            return isSpaceOrEnd(line, at + 1) || line[at + 1] == c ? std::optional(at) : std::nullopt;
        case '*':
        case '_':
        case '+':
            // Without a following space these open emphasis, as in "*word*", which must keep
            // working.
            return isSpaceOrEnd(line, at + 1) ? std::optional(at) : std::nullopt;
        case '~':
            // Three tildes open a code fence; two are strikethrough and stay.
            return line.substr(at, 3) == "~~~" ? std::optional(at) : std::nullopt;
        case '<':
            return startsAutolink(line, at) ? std::nullopt : std::optional(at);
        case '[': {
            const auto close = line.find(']', at);
            // The parser takes "[a]: target" as a definition and shows nothing for it;
            // "[a](target)" remains a link.
            return close != std::string_view::npos && close + 1 < line.size() && line[close + 1] == ':'
                       ? std::optional(at)
                       : std::nullopt;
        }
        default:
            break;
    }
    std::size_t digits = at;
    while (digits < line.size() && digits - at < 10 && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits > at && digits < line.size() && (line[digits] == '.' || line[digits] == ')') &&
        isSpaceOrEnd(line, digits + 1))
        return digits;
    return std::nullopt;
}

/// The text with a backslash before whatever would start a block on each line.
std::string inlineOnly(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t start = 0;
    // `<=` lets empty text, and the empty line after a final newline, take one last pass that ends
    // at the break.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto line = text.substr(start, end - start);
        if (const auto escape = blockStartEscape(line)) {
            out.append(line.substr(0, *escape));
            out.push_back('\\');
            out.append(line.substr(*escape));
        } else {
            out.append(line);
        }
        if (end == text.size()) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

cmark_syntax_extension* strikethrough() {
    // Initialised once, on first use; the extensions have to be registered before the lookup can
    // find one. A null result leaves `render` without strikethrough.
    static cmark_syntax_extension* extension = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return cmark_find_syntax_extension("strikethrough");
    }();
    return extension;
}

struct NodeFree {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct ParserFree {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct IterFree {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

}  // namespace

Rendered render(std::string_view markdown) {
    Rendered plain{std::string(markdown), {}};
    const auto source = inlineOnly(markdown);
    // Invalid UTF-8 is replaced by U+FFFD, so the output can differ in length from the source.
    std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(CMARK_OPT_VALIDATE_UTF8));
    if (!parser) return plain;
    // Has to be attached before any text is fed, or the tildes would be parsed as plain text.
    if (auto* extension = strikethrough()) cmark_parser_attach_syntax_extension(parser.get(), extension);
    cmark_parser_feed(parser.get(), source.data(), source.size());
    std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
    if (!document) return plain;
    std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(document.get()));
    if (!iter) return plain;

    Rendered out;
    out.text.reserve(markdown.size());
    // The open styled spans: their index in `out.spans`, in order of nesting.
    std::vector<std::size_t> open;
    bool firstBlock = true;
    for (auto event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter.get())) {
        auto* node = cmark_iter_get_node(iter.get());
        const auto type = cmark_node_get_type(node);
        // Leaf nodes such as text and code give an enter event only, so their literal is appended
        // once.
        const bool entering = event == CMARK_EVENT_ENTER;
        const auto literal = [&] {
            const char* text = cmark_node_get_literal(node);
            if (text) out.text += text;
        };
        // Opens a span on enter and closes the innermost one on exit, which matches because events
        // nest. "**a *b***" gives the text "a b" with strong over 0 to 3 and emphasis over 2 to 3.
        const auto styled = [&](Span::Style style) {
            if (entering) {
                Span span{style, out.text.size(), out.text.size(), {}};
                if (style == Span::Style::link) {
                    const char* url = cmark_node_get_url(node);
                    span.destination = url ? url : "";
                }
                // An index rather than a pointer, as later insertions may move the spans in
                // memory.
                open.push_back(out.spans.size());
                out.spans.push_back(std::move(span));
            } else if (!open.empty()) {
                out.spans[open.back()].end = out.text.size();
                open.pop_back();
            }
        };
        if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING) {
            // One newline separates blocks, however many blank lines the source had, and none
            // comes before the first.
            if (entering && !firstBlock) out.text += '\n';
            if (entering) firstBlock = false;
        } else if (type == CMARK_NODE_TEXT || type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_HTML_BLOCK ||
                   type == CMARK_NODE_CODE_BLOCK) {
            literal();
        } else if (type == CMARK_NODE_CODE) {
            const auto start = out.text.size();
            literal();
            // Code has no child nodes, so its span is complete at once and never enters `open`.
            out.spans.push_back({Span::Style::code, start, out.text.size(), {}});
        } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            out.text += '\n';
        } else if (type == CMARK_NODE_EMPH) {
            styled(Span::Style::emphasis);
        } else if (type == CMARK_NODE_STRONG) {
            styled(Span::Style::strong);
        } else if (type == CMARK_NODE_LINK) {
            styled(Span::Style::link);
        } else if (std::strcmp(cmark_node_get_type_string(node), "strikethrough") == 0) {
            // This node type comes from the extension and is recognised by its name.
            styled(Span::Style::strikethrough);
        }
        // An image shows its description (its children's text); nothing is fetched.
    }
    return out;
}

}  // namespace ombrel::inline_markdown
